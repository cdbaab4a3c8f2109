#include "scheduler/operations.hpp"

#include <gtest/gtest.h>

#include <boost/asio/thread_pool.hpp>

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

  void start() {
    ASSERT_TRUE(
        run_on(pool, start_scheduler(*state, pool.get_executor(), {clock.fn(), milliseconds{1}})));
  }
  std::expected<std::uint32_t, SchedulerError> apply(std::vector<ScheduledJob> rows) {
    return run_on(pool, apply_job_list(*state, std::move(rows)));
  }
  SchedulerStatus status() { return run_on(pool, scheduler_status(*state)); }
  size_t cron_jobs() {
    return run_on(pool, [](SchedulerState& s) -> boost::asio::awaitable<size_t> {
      auto slot = co_await s.scheduler->lock();
      co_return *slot ? (*slot)->job_count() : 0;
    }(*state));
  }
  // One firing second; every cron job fires once. Firings of the current second (a job added
  // at a whole second is due at once) settle first.
  size_t events_in_next_second() {
    std::this_thread::sleep_for(milliseconds{50});
    while (rx->try_receive()) {
    }
    clock.advance(seconds{1});
    std::this_thread::sleep_for(milliseconds{150});
    size_t n = 0;
    while (rx->try_receive()) ++n;
    return n;
  }

  boost::asio::thread_pool pool{3};
  testing::FakeClock clock{system_clock::time_point(sys_days{2025y / March / 1})};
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
  EXPECT_EQ(events_in_next_second(), 0u);
}

TEST_F(OperationsTest, SyncingAgainReplacesTheCronJobSoAJobFiresOncePerSecond) {
  start();
  ASSERT_EQ(apply({row("a")}).value(), 1u);
  ASSERT_EQ(apply({row("a")}).value(), 1u);
  ASSERT_EQ(apply({row("a")}).value(), 1u);
  EXPECT_EQ(cron_jobs(), 1u);
  EXPECT_EQ(events_in_next_second(), 1u);
  // Disabled at the service: it stays in the table and stops firing.
  ASSERT_EQ(apply({row("a", "* * * * * *", "active", false)}).value(), 0u);
  EXPECT_EQ(cron_jobs(), 0u);
  EXPECT_EQ(status().job_count, 1u);
  EXPECT_EQ(events_in_next_second(), 0u);
}

TEST_F(OperationsTest, StartingAgainShutsTheOldSchedulerDown) {
  start();
  ASSERT_EQ(apply({row("a")}).value(), 1u);
  start();
  EXPECT_TRUE(status().running);
  EXPECT_EQ(cron_jobs(), 0u);  // the new scheduler starts empty
  EXPECT_EQ(events_in_next_second(), 0u);
  ASSERT_EQ(apply({row("a")}).value(), 1u);
  EXPECT_EQ(events_in_next_second(), 1u);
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
