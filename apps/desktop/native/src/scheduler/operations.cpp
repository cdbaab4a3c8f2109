#include "scheduler/operations.hpp"

#include <algorithm>
#include <unordered_set>

#include "log/log.hpp"

namespace velmora::scheduler {

namespace {

constexpr const char* kTarget = "velmora_desktop_lib::scheduler";

// Log calls with fields stay out of coroutine bodies (g++ 12 mishandles the braced lists there).
void log_removed(const std::string& id) {
  log::info(kTarget, "removed from scheduler", {{"job_id", id}});
}

// Takes a cron job out of the stored scheduler; one from a scheduler since replaced is gone
// already, which is fine.
boost::asio::awaitable<void> remove_cron_jobs(SchedulerState& state, std::vector<CronJobId> ids) {
  if (ids.empty()) co_return;
  auto slot = co_await state.scheduler->lock();
  if (!*slot) co_return;
  for (const auto& id : ids) (void)co_await (*slot)->remove(id);
}

}  // namespace

boost::asio::awaitable<std::expected<void, SchedulerError>> start_scheduler(
    SchedulerState& state, boost::asio::any_io_executor executor, CronOptions options) {
  auto created = CronScheduler::create(std::move(executor), std::move(options));
  if (!created) {
    co_return std::unexpected(
        SchedulerError::start_failed(std::string(failure_name(created.error()))));
  }
  auto scheduler = std::move(*created);
  if (auto started = co_await scheduler->start(); !started) {
    co_return std::unexpected(
        SchedulerError::start_failed(std::string(failure_name(started.error()))));
  }
  {
    auto slot = co_await state.scheduler->lock();
    auto previous = std::exchange(*slot, scheduler);
    if (previous) (void)co_await previous->shutdown();
  }
  log::info(kTarget, "backup-jobs scheduler started");
  co_return std::expected<void, SchedulerError>{};
}

boost::asio::awaitable<void> stop_scheduler(SchedulerState& state) {
  auto slot = co_await state.scheduler->lock();
  auto stored = std::exchange(*slot, nullptr);
  if (stored) {
    (void)co_await stored->shutdown();
    log::info(kTarget, "backup-jobs scheduler stopped");
  }
}

boost::asio::awaitable<SchedulerStatus> scheduler_status(SchedulerState& state) {
  SchedulerStatus status;
  {
    auto slot = co_await state.scheduler->lock();
    status.running = static_cast<bool>(*slot);
  }
  {
    auto table = co_await state.jobs->lock();
    status.job_count = table->size();
    status.job_ids.reserve(table->size());
    for (const auto& [id, entry] : *table) status.job_ids.push_back(id);
  }
  co_return status;
}

boost::asio::awaitable<void> store_credentials(SchedulerState& state, std::string api_base_url,
                                               std::string access_token) {
  while (!api_base_url.empty() && api_base_url.back() == '/') api_base_url.pop_back();
  auto slot = co_await state.credentials->lock();
  *slot = ApiCredentials{std::move(api_base_url), std::move(access_token)};
}

ScheduledJob job_row(const ApiBackupJob& job) {
  auto schedule = read_schedule_config(job.schedule);
  if (!schedule) schedule = ScheduleConfig{kDefaultCron, kDefaultTimezone};
  return ScheduledJob{
      job.id,     job.name,   job.type, std::move(schedule->cron), std::move(schedule->timezone),
      job.status, job.enabled};
}

boost::asio::awaitable<std::expected<std::uint32_t, SchedulerError>> apply_job_list(
    SchedulerState& state, std::vector<ScheduledJob> rows) {
  // Snapshot of the table's keys.
  std::vector<std::string> snapshot;
  {
    auto table = co_await state.jobs->lock();
    snapshot.reserve(table->size());
    for (const auto& [id, entry] : *table) snapshot.push_back(id);
  }
  std::unordered_set<std::string> new_ids;
  for (const auto& row : rows) new_ids.insert(row.id);

  // Stale rows: gone from the service's list, so gone from the table and from the scheduler.
  std::vector<CronJobId> stale_cron_jobs;
  {
    auto table = co_await state.jobs->lock();
    for (const auto& id : snapshot) {
      if (new_ids.contains(id)) continue;
      if (auto it = table->find(id); it != table->end()) {
        if (it->second.cron_job) stale_cron_jobs.push_back(*it->second.cron_job);
        table->erase(it);
      }
      log_removed(id);
    }
  }
  co_await remove_cron_jobs(state, stale_cron_jobs);

  std::uint32_t added = 0;
  for (auto& row : rows) {
    if (!row.enabled || row.status == "draft") {
      std::optional<CronJobId> replaced;
      {
        auto table = co_await state.jobs->lock();
        auto& entry = (*table)[row.id];
        replaced = std::exchange(entry.cron_job, std::nullopt);
        entry.job = std::move(row);
      }
      if (replaced) co_await remove_cron_jobs(state, std::vector<CronJobId>(1, *replaced));
      continue;
    }

    auto cron_job = CronJob::build(row.cron, JobTick{row.id, row.name, state.event_tx});
    if (!cron_job) {
      co_return std::unexpected(
          SchedulerError::cron_parse(row.id + ": " + std::string(failure_name(cron_job.error()))));
    }

    // The cron job that an earlier sync added for this job, to be replaced by the new one.
    std::optional<CronJobId> earlier;
    {
      auto table = co_await state.jobs->lock();
      if (auto it = table->find(row.id); it != table->end()) earlier = it->second.cron_job;
    }

    CronJobId cron_id;
    {
      auto slot = co_await state.scheduler->lock();
      if (!*slot) co_return std::unexpected(SchedulerError::not_started());
      // Remove first, then add, under one hold of the lock: the job never fires twice.
      if (earlier) (void)co_await (*slot)->remove(*earlier);
      auto id = co_await (*slot)->add(std::move(*cron_job));
      if (!id) {
        co_return std::unexpected(SchedulerError::internal(std::string(failure_name(id.error()))));
      }
      cron_id = std::move(*id);
    }

    std::optional<CronJobId> leftover;
    {
      auto table = co_await state.jobs->lock();
      auto& entry = (*table)[row.id];
      leftover = std::exchange(entry.cron_job, cron_id);
      if (leftover == earlier) leftover.reset();
      entry.job = std::move(row);
    }
    // Another sync replaced the row in between: its cron job goes as well.
    if (leftover) co_await remove_cron_jobs(state, std::vector<CronJobId>(1, *leftover));
    ++added;
  }
  co_return added;
}

}  // namespace velmora::scheduler
