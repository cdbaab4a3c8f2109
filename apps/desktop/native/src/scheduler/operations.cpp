/*
 * Glues the backup job list received from the service to the jobs table and the cron scheduler in
 * a SchedulerState. The state keeps three separately locked parts: the scheduler slot, holding the
 * running CronScheduler and a map from job id to cron job id, the table of job rows, and the API
 * credentials. start_scheduler and stop_scheduler swap the slot's content; apply_job_list removes
 * stale rows and adds or replaces a JobTick cron job for each enabled non-draft row.
 */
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

// Takes the jobs' cron jobs out of the stored scheduler. Cron jobs of a scheduler since
// replaced went with it.
boost::asio::awaitable<void> remove_cron_jobs(SchedulerState& state,
                                              std::vector<std::string> job_ids) {
  // An empty list returns at once, without awaiting the slot's lock.
  if (job_ids.empty()) co_return;
  auto slot = co_await state.scheduler->lock();
  if (!*slot) co_return;
  for (const auto& job_id : job_ids) {
    auto it = slot->cron_jobs.find(job_id);
    if (it == slot->cron_jobs.end()) continue;
    (void)co_await slot->scheduler->remove(it->second);
    slot->cron_jobs.erase(it);
  }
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
  // The new scheduler is created and started before the slot is touched, so a failure leaves any
  // running scheduler in place.
  if (auto started = co_await scheduler->start(); !started) {
    co_return std::unexpected(
        SchedulerError::start_failed(std::string(failure_name(started.error()))));
  }
  {
    auto slot = co_await state.scheduler->lock();
    auto previous = std::exchange(*slot, SchedulerSlot{scheduler, {}});
    // The replaced scheduler is shut down while the slot is still held, so no other operation sees
    // it in between.
    if (previous) (void)co_await previous.scheduler->shutdown();
  }
  log::info(kTarget, "backup-jobs scheduler started");
  co_return std::expected<void, SchedulerError>{};
}

boost::asio::awaitable<void> stop_scheduler(SchedulerState& state) {
  auto slot = co_await state.scheduler->lock();
  auto stored = std::exchange(*slot, SchedulerSlot{});
  if (stored) {
    (void)co_await stored.scheduler->shutdown();
    log::info(kTarget, "backup-jobs scheduler stopped");
  }
}

boost::asio::awaitable<SchedulerStatus> scheduler_status(SchedulerState& state) {
  SchedulerStatus status;
  {
    auto slot = co_await state.scheduler->lock();
    // Running means only that a scheduler is stored in the slot; the status is read under two
    // separate holds, not as one atomic snapshot.
    status.running = static_cast<bool>(*slot);
  }
  {
    auto table = co_await state.jobs->lock();
    status.job_count = table->size();
    status.job_ids.reserve(table->size());
    for (const auto& [id, row] : *table) status.job_ids.push_back(id);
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
  // An unreadable schedule falls back to the default cron and timezone instead of failing the row.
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
    for (const auto& [id, row] : *table) snapshot.push_back(id);
  }
  std::unordered_set<std::string> new_ids;
  for (const auto& row : rows) new_ids.insert(row.id);

  // Stale rows: gone from the service's list, so gone from the table and from the scheduler.
  std::vector<std::string> stale;
  {
    // The table is locked a second time, so a row added between the two holds is neither in the
    // snapshot nor removed.
    auto table = co_await state.jobs->lock();
    for (const auto& id : snapshot) {
      if (new_ids.contains(id)) continue;
      table->erase(id);
      log_removed(id);
      stale.push_back(id);
    }
  }
  co_await remove_cron_jobs(state, std::move(stale));

  std::uint32_t added = 0;
  for (auto& row : rows) {
    if (!row.enabled || row.status == "draft") {
      // The id is copied because the row is moved into the table before its cron job is removed.
      const std::string id = row.id;
      {
        auto table = co_await state.jobs->lock();
        (*table)[id] = std::move(row);
      }
      co_await remove_cron_jobs(state, std::vector<std::string>(1, id));
      continue;
    }

    auto cron_job = CronJob::build(row.cron, JobTick{row.id, row.name, state.event_tx});
    if (!cron_job) {
      // A parse failure ends the whole sync; rows already applied, and stale rows already removed,
      // stay as they are.
      co_return std::unexpected(
          SchedulerError::cron_parse(row.id + ": " + std::string(failure_name(cron_job.error()))));
    }
    {
      auto slot = co_await state.scheduler->lock();
      if (!*slot) co_return std::unexpected(SchedulerError::not_started());
      // The job's earlier cron job (from an earlier sync, or one running now) is read and
      // replaced under this one hold.
      auto earlier = slot->cron_jobs.find(row.id);
      std::expected<CronJobId, CronFailure> id;
      if (earlier == slot->cron_jobs.end()) {
        id = co_await slot->scheduler->add(std::move(*cron_job));
      } else {
        // replace keeps the earlier cron job's last firing, so rerunning a sync cannot fire an
        // already fired second again.
        id = co_await slot->scheduler->replace(earlier->second, std::move(*cron_job));
      }
      if (!id) {
        co_return std::unexpected(SchedulerError::internal(std::string(failure_name(id.error()))));
      }
      slot->cron_jobs[row.id] = std::move(*id);
    }
    {
      auto table = co_await state.jobs->lock();
      (*table)[row.id] = std::move(row);
    }
    ++added;
  }
  // Counts only enabled non-draft rows that got a cron job; disabled and draft rows are stored but
  // not counted.
  co_return added;
}

}  // namespace velmora::scheduler
