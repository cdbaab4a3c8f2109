// The scheduler's side of the commands: start, stop, status, and applying a fetched job list.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "scheduler/cron_scheduler.hpp"
#include "scheduler/records.hpp"
#include "scheduler/state.hpp"

namespace velmora::scheduler {

// Creates and starts a new cron scheduler and stores it; a scheduler stored before is shut
// down, so that it never keeps firing.
boost::asio::awaitable<std::expected<void, SchedulerError>> start_scheduler(
    SchedulerState& state, boost::asio::any_io_executor executor, CronOptions options = {});

// Shuts the stored scheduler down (if any) and empties the slot.
boost::asio::awaitable<void> stop_scheduler(SchedulerState& state);

boost::asio::awaitable<SchedulerStatus> scheduler_status(SchedulerState& state);

// Stores the credentials; every trailing "/" of the base is removed.
boost::asio::awaitable<void> store_credentials(SchedulerState& state, std::string api_base_url,
                                               std::string access_token);

// A job-table row from the service's record; the schedule's defaults apply together.
ScheduledJob job_row(const ApiBackupJob& job);

// Replaces the job table's content by `rows` (service order) and gives every enabled, non-draft
// row a cron job in the stored scheduler. Answers the number of cron jobs added.
boost::asio::awaitable<std::expected<std::uint32_t, SchedulerError>> apply_job_list(
    SchedulerState& state, std::vector<ScheduledJob> rows);

}  // namespace velmora::scheduler
