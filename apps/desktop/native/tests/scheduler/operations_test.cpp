#include "scheduler/operations.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <future>
#include <map>

#include "test_limit.hpp"
#include "test_log.hpp"
#include "test_runtime.hpp"

namespace velmora::scheduler {
namespace {

using namespace std::chrono;
using testing::LogCapture;
using testing::run_on;

ScheduledJob row(std::string id, std::string cron = "* * * * * *", std::string status = "active",
                 bool enabled = true) {
  return ScheduledJob{
      id, "name " + id, "folder", std::move(cron), kDefaultTimezone, std::move(status), enabled};
}

class OperationsTest : public ::testing::Test {
 protected:
  OperationsTest() {
    auto [tx, receiver] = make_event_channel();
    rx.emplace(std::move(receiver));
    state = std::make_shared<SchedulerState>(std::move(tx));
  }
  ~OperationsTest() override { run_on(pool, stop_scheduler(*state)); }

  // The wake loop wakes once at start and then not for an hour: the test makes the wakes that
  // matter itself (fire_next_second), so what fired is exact.
  void start() {
    ASSERT_TRUE(run_on(pool, start_scheduler(*state, pool.get_executor(), {clock.fn(), hours{1}})));
  }
  std::expected<std::uint32_t, SchedulerError> apply(std::vector<ScheduledJob> rows) {
    return run_on(pool, apply_job_list(*state, std::move(rows)));
  }
  SchedulerStatus status() { return run_on(pool, scheduler_status(*state)); }
  size_t cron_jobs() {
    return run_on(pool, [](SchedulerState& s) -> boost::asio::awaitable<size_t> {
      auto slot = co_await s.scheduler->lock();
      co_return *slot ? slot->scheduler->job_count() : 0;
    }(*state));
  }
  std::shared_ptr<CronScheduler> stored() {
    return run_on(pool, [](SchedulerState& s) -> boost::asio::awaitable<std::shared_ptr<CronScheduler>> {
      auto slot = co_await s.scheduler->lock();
      co_return slot->scheduler;
    }(*state));
  }
  // Moves the clock to the next second and wakes the stored scheduler there; returns the events
  // that the wake's firings sent (each firing sends exactly one).
  size_t fire_next_second() {
    clock.advance(seconds{1});
    auto scheduler = stored();
    const size_t fired = scheduler ? scheduler->wake_once() : 0;
    EXPECT_TRUE(testing::eventually([&] { return rx->queued() >= fired; }));
    size_t n = 0;
    while (rx->try_receive()) ++n;
    return n;
  }

  boost::asio::thread_pool pool{3};
  // Half a second into a second: a job added now is first due at the next whole second.
  testing::FakeClock clock{system_clock::time_point(sys_days{2025y / March / 1}) +
                           milliseconds{500}};
  std::optional<EventReceiver> rx;
  std::shared_ptr<SchedulerState> state;
};

TEST_F(OperationsTest, StatusAroundStartAndStopAndStopLogsOnce) {
  EXPECT_EQ(status().to_json().dump(), R"({"running":false,"job_count":0,"job_ids":[]})");
  LogCapture log;
  start();
  EXPECT_TRUE(status().running);
  run_on(pool, stop_scheduler(*state));
  run_on(pool, stop_scheduler(*state));
  EXPECT_FALSE(status().running);
  EXPECT_EQ(log.count("INFO velmora_desktop_lib::scheduler: backup-jobs scheduler started"), 1u);
  EXPECT_EQ(log.count("INFO velmora_desktop_lib::scheduler: backup-jobs scheduler stopped"), 1u);
}

TEST_F(OperationsTest, SyncBeforeStartFailsNotStartedAndKeepsNoRow) {
  auto result = apply({row("j1")});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), "Scheduler henüz başlatılmadı");
  EXPECT_EQ(status().job_count, 0u);
  start();
  EXPECT_EQ(apply({row("j1")}).value(), 1u);
  EXPECT_EQ(status().job_ids, std::vector<std::string>{"j1"});
}

TEST_F(OperationsTest, DraftAndDisabledRowsAreKeptButNotScheduled) {
  start();
  auto result =
      apply({row("draft", "* * * * * *", "draft"), row("Draft", "* * * * * *", "Draft"),
             row("paused", "* * * * * *", "paused"), row("off", "* * * * * *", "active", false)});
  EXPECT_EQ(result.value(), 2u);
  EXPECT_EQ(status().job_count, 4u);
  EXPECT_EQ(cron_jobs(), 2u);
}

TEST_F(OperationsTest, UnreadablePatternEndsTheSyncKeepingRowsBefore) {
  start();
  auto result = apply({row("a"), row("b", "0 22 * * *"), row("c")});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), "Cron parse hatası: b: ParseSchedule");
  EXPECT_EQ(status().job_ids, std::vector<std::string>{"a"});
  EXPECT_EQ(cron_jobs(), 1u);
}

TEST_F(OperationsTest, EmptyListRemovesEveryRowAndItsCronJob) {
  start();
  ASSERT_EQ(apply({row("a"), row("b")}).value(), 2u);
  LogCapture log;
  EXPECT_EQ(apply({}).value(), 0u);
  EXPECT_EQ(status().job_count, 0u);
  EXPECT_EQ(cron_jobs(), 0u);
  EXPECT_EQ(log.count("removed from scheduler job_id=a"), 1u);
  EXPECT_EQ(log.count("removed from scheduler job_id=b"), 1u);
  EXPECT_EQ(fire_next_second(), 0u);
}

TEST_F(OperationsTest, SyncingAgainReplacesTheCronJobSoAJobFiresOncePerSecond) {
  start();
  ASSERT_EQ(apply({row("a")}).value(), 1u);
  ASSERT_EQ(apply({row("a")}).value(), 1u);
  ASSERT_EQ(apply({row("a")}).value(), 1u);
  EXPECT_EQ(cron_jobs(), 1u);
  EXPECT_EQ(fire_next_second(), 1u);
  // Disabled at the service: it stays in the table and stops firing.
  ASSERT_EQ(apply({row("a", "* * * * * *", "active", false)}).value(), 0u);
  EXPECT_EQ(cron_jobs(), 0u);
  EXPECT_EQ(status().job_count, 1u);
  EXPECT_EQ(fire_next_second(), 0u);
}

TEST_F(OperationsTest, StartingAgainShutsTheOldSchedulerDown) {
  start();
  ASSERT_EQ(apply({row("a")}).value(), 1u);
  auto old = stored();
  start();
  EXPECT_TRUE(status().running);
  EXPECT_FALSE(old->running());
  EXPECT_EQ(cron_jobs(), 0u);  // the new scheduler starts empty
  EXPECT_EQ(fire_next_second(), 0u);
  EXPECT_EQ(old->wake_once(), 0u);
  ASSERT_EQ(apply({row("a")}).value(), 1u);
  EXPECT_EQ(fire_next_second(), 1u);
}

boost::asio::awaitable<void> sync_until(SchedulerState& state, const std::vector<ScheduledJob>& rows,
                                        const std::atomic<bool>& stop, std::atomic<int>& syncs) {
  while (!stop) {
    auto added = co_await apply_job_list(state, rows);
    EXPECT_EQ(added.value_or(0), rows.size());
    ++syncs;
  }
}

// Syncs that replace every job while the wake loop runs flat out: whatever the interleaving,
// each job fires exactly once in every second, and the scheduler never holds more cron jobs
// than there are jobs.
TEST(SyncStress, ConcurrentSyncsNeitherLoseNorDoubleAFiring) {
  constexpr int kJobs = 200;
  constexpr int kSeconds = 60;
  constexpr int kSyncers = 3;
  boost::asio::thread_pool pool{4};
  testing::FakeClock clock{system_clock::time_point(sys_days{2025y / March / 1}) +
                           milliseconds{500}};
  auto [tx, receiver] = make_event_channel();
  auto state = std::make_shared<SchedulerState>(std::move(tx));
  ASSERT_TRUE(
      run_on(pool, start_scheduler(*state, pool.get_executor(), {clock.fn(), milliseconds{1}})));
  std::vector<ScheduledJob> rows;
  for (int i = 0; i < kJobs; ++i) rows.push_back(row("job-" + std::to_string(i)));
  ASSERT_EQ(run_on(pool, apply_job_list(*state, rows)).value(), static_cast<uint32_t>(kJobs));

  std::atomic<bool> stop{false};
  std::atomic<int> syncs{0};
  std::vector<std::future<void>> syncers;
  for (int k = 0; k < kSyncers; ++k) {
    syncers.push_back(boost::asio::co_spawn(pool, sync_until(*state, rows, stop, syncs),
                                            boost::asio::use_future));
  }

  std::map<std::string, int> per_job;
  long total = 0;
  auto drain = [&] {
    while (auto event = receiver.try_receive()) {
      ++per_job[event->job_id];
      ++total;
    }
  };
  auto cron_jobs = [&] {
    return run_on(pool, [](SchedulerState& s) -> boost::asio::awaitable<size_t> {
      auto slot = co_await s.scheduler->lock();
      co_return slot->scheduler->job_count();
    }(*state));
  };
  for (int second = 1; second <= kSeconds; ++second) {
    // Every syncer replaces every job at least once between two seconds.
    const int before = syncs;
    ASSERT_TRUE(testing::eventually([&] { return syncs >= before + kSyncers; }));
    clock.advance(seconds{1});
    const long expected = static_cast<long>(kJobs) * second;
    const auto all_fired = [&] {
      drain();
      return total >= expected;
    };
    ASSERT_TRUE(testing::eventually(all_fired))
        << "firings lost in second " << second << ": " << expected - total;
    ASSERT_EQ(cron_jobs(), static_cast<size_t>(kJobs)) << "in second " << second;
  }
  stop = true;
  for (auto& f : syncers) f.get();
  run_on(pool, stop_scheduler(*state));
  pool.join();  // every firing made so far has sent its event
  drain();

  EXPECT_EQ(total, static_cast<long>(kJobs) * kSeconds);
  ASSERT_EQ(per_job.size(), static_cast<size_t>(kJobs));
  for (const auto& [id, n] : per_job) EXPECT_EQ(n, kSeconds) << id;
}

TEST_F(OperationsTest, CredentialsLoseEveryTrailingSlash) {
  run_on(pool, store_credentials(*state, "https://api.example.test//", "tok"));
  auto creds =
      run_on(pool, [](SchedulerState& s) -> boost::asio::awaitable<std::optional<ApiCredentials>> {
        auto slot = co_await s.credentials->lock();
        co_return *slot;
      }(*state));
  ASSERT_TRUE(creds);
  EXPECT_EQ(creds->api_base_url, "https://api.example.test");
  EXPECT_EQ(creds->access_token, "tok");
}

}  // namespace
}  // namespace velmora::scheduler
