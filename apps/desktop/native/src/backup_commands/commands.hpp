// The four scheduler commands of the host's command bridge and their dispatcher.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "host/ipc/types.hpp"
#include "scheduler/cron_scheduler.hpp"
#include "scheduler/records.hpp"
#include "scheduler/state.hpp"

namespace velmora::backup_commands {

struct CommandOptions {
  boost::asio::any_io_executor executor;           // where every command runs
  std::chrono::milliseconds sync_timeout{15'000};  // total time-out of the job-list request
  scheduler::CronOptions cron;                     // for schedulers that scheduler_start creates
};

inline constexpr const char* kJobListPath = "/v1/backup-jobs?enabled=true&limit=200";

// Spawns the named command as a detached task and returns true, or returns false at once for
// any other name (the caller then answers "Command <name> not found"). `state` may be null
// when nothing is registered; the commands then answer the host's missing-state text.
bool dispatch_command(const std::shared_ptr<scheduler::SchedulerState>& state,
                      const std::string& name, nlohmann::json args, host::Responder respond,
                      const CommandOptions& options);

// The handler the host registers: unknown names are answered "Command <name> not found".
host::CommandHandler command_handler(std::shared_ptr<scheduler::SchedulerState> state,
                                     CommandOptions options);

// The job-list request of a sync: the error is the sync's whole error text.
boost::asio::awaitable<std::expected<scheduler::ApiBackupJobsResponse, std::string>>
fetch_backup_jobs(std::string base_url, std::string access_token,
                  std::chrono::milliseconds timeout);

}  // namespace velmora::backup_commands
