// The scheduler's shared state, its rows and values, and its error type.
#pragma once

#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "scheduler/async_mutex.hpp"
#include "scheduler/cron_scheduler.hpp"
#include "scheduler/event.hpp"

namespace velmora::scheduler {

inline constexpr const char* kDefaultCron = "0 0 22 * * *";
inline constexpr const char* kDefaultTimezone = "Europe/Istanbul";

struct ScheduledJob {
  std::string id;
  std::string name;
  std::string job_type;
  std::string cron;
  std::string timezone;  // stored, never applied: patterns run on UTC
  std::string status;
  bool enabled = false;

  bool operator==(const ScheduledJob&) const = default;
};

using JobTable = std::map<std::string, ScheduledJob>;

// The stored cron scheduler and, per job id, the cron job that fires that job. Both sit behind
// the one scheduler lock, so a sync reads a job's earlier cron job and replaces it in the same
// hold: two syncs at once can neither double a job nor lose it.
struct SchedulerSlot {
  std::shared_ptr<CronScheduler> scheduler;
  std::map<std::string, CronJobId> cron_jobs;

  explicit operator bool() const { return static_cast<bool>(scheduler); }
};

struct ApiCredentials {
  std::string api_base_url;  // service root, no "/v1", no trailing "/"
  std::string access_token;
};

struct SchedulerState {
  explicit SchedulerState(EventSender sender) : event_tx(std::move(sender)) {}

  std::shared_ptr<Locked<SchedulerSlot>> scheduler = std::make_shared<Locked<SchedulerSlot>>();
  std::shared_ptr<Locked<JobTable>> jobs = std::make_shared<Locked<JobTable>>();
  EventSender event_tx;
  std::shared_ptr<Locked<std::optional<ApiCredentials>>> credentials =
      std::make_shared<Locked<std::optional<ApiCredentials>>>();
};

struct SchedulerStatus {
  bool running = false;
  std::size_t job_count = 0;
  std::vector<std::string> job_ids;

  nlohmann::ordered_json to_json() const;
};

struct SchedulerError {
  enum class Kind { CronParse, StartFailed, NotStarted, Internal };
  Kind kind;
  std::string detail;

  static SchedulerError cron_parse(std::string text) { return {Kind::CronParse, std::move(text)}; }
  static SchedulerError start_failed(std::string text) {
    return {Kind::StartFailed, std::move(text)};
  }
  static SchedulerError not_started() { return {Kind::NotStarted, {}}; }
  static SchedulerError internal(std::string text) { return {Kind::Internal, std::move(text)}; }

  // The display text, the one error string of a command.
  std::string text() const;
};

}  // namespace velmora::scheduler
