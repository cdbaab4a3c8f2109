#include "scheduler/cron_scheduler.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/thread_pool.hpp>
#include <mutex>
#include <vector>

#include "test_runtime.hpp"

namespace velmora::scheduler {
namespace {

using namespace std::chrono;
using testing::eventually;
using testing::FakeClock;
using testing::run_on;

system_clock::time_point utc(year_month_day d, int h, int m, int s, milliseconds ms = {}) {
  return system_clock::time_point(sys_days{d} + hours{h} + minutes{m} + seconds{s}) + ms;
}

struct Firings {
  std::mutex mutex;
  std::vector<std::pair<CronJobId, system_clock::time_point>> seen;
  FakeClock* clock = nullptr;

  static boost::asio::awaitable<void> record(Firings* self, CronJobId id,
                                             std::shared_ptr<CronScheduler> scheduler) {
    EXPECT_TRUE(scheduler != nullptr);
    std::lock_guard lock(self->mutex);
    self->seen.emplace_back(std::move(id), self->clock->now());
    co_return;
  }
  // Not a coroutine itself: the callable may be gone before the operation runs.
  CronCallback callback() {
    return [this](CronJobId id, std::shared_ptr<CronScheduler> scheduler) {
      return record(this, std::move(id), std::move(scheduler));
    };
  }
  size_t count() {
    std::lock_guard lock(mutex);
    return seen.size();
  }
};

class CronSchedulerTest : public ::testing::Test {
 protected:
  CronSchedulerTest() : clock(utc(2025y / March / 1, 21, 59, 59, milliseconds{100})) {
    firings.clock = &clock;
  }
  std::shared_ptr<CronScheduler> make(milliseconds wake = milliseconds{1}) {
    auto s = CronScheduler::create(pool.get_executor(), CronOptions{clock.fn(), wake});
    EXPECT_TRUE(s.has_value());
    return *s;
  }
  CronJobId add(CronScheduler& s, std::string_view pattern) {
    auto job = CronJob::build(pattern, firings.callback());
    EXPECT_TRUE(job.has_value());
    auto id = run_on(pool, s.add(std::move(*job)));
    EXPECT_TRUE(id.has_value());
    return *id;
  }
  // Lets the wake loop run a number of times at the current fake time.
  void let_wake() { std::this_thread::sleep_for(milliseconds{15}); }

  boost::asio::thread_pool pool{3};
  FakeClock clock;
  Firings firings;
};

TEST_F(CronSchedulerTest, FiresWithinOneWakeOnceAndNeverTwice) {
  auto s = make();
  ASSERT_TRUE(run_on(pool, s->start()));
  auto id = add(*s, "0 0 22 * * *");
  EXPECT_EQ(s->next_firing(id), floor<seconds>(utc(2025y / March / 1, 22, 0, 0)));
  let_wake();
  EXPECT_EQ(firings.count(), 0u);

  clock.set(utc(2025y / March / 1, 22, 0, 0, milliseconds{200}));
  ASSERT_TRUE(eventually([&] { return firings.count() == 1; }));
  clock.set(utc(2025y / March / 1, 22, 0, 0, milliseconds{700}));
  let_wake();
  clock.set(utc(2025y / March / 1, 22, 0, 5));
  let_wake();
  EXPECT_EQ(firings.count(), 1u);
  EXPECT_EQ(firings.seen[0].first, id);
  EXPECT_EQ(s->next_firing(id), floor<seconds>(utc(2025y / March / 2, 22, 0, 0)));
  ASSERT_TRUE(run_on(pool, s->shutdown()));
}

TEST_F(CronSchedulerTest, EverySecondPatternFiresEverySecond) {
  auto s = make(milliseconds{500});
  auto id = add(*s, "* * * * * *");
  size_t fired = 0;
  for (int i = 0; i < 6; ++i) {
    clock.advance(milliseconds{500});
    fired += s->wake_once();
  }
  // Wakes at 59.6, 00.1, 00.6, 01.1, 01.6 and 02.1: seconds 00, 01 and 02 fire, once each.
  EXPECT_EQ(fired, 3u);
  EXPECT_TRUE(eventually([&] { return firings.count() == 3; }));
  (void)id;
}

TEST_F(CronSchedulerTest, NoMakeUpAfterALongPause) {
  auto s = make();
  add(*s, "0 0 * * * *");                       // hourly
  clock.set(utc(2025y / March / 4, 7, 30, 0));  // three days of firings missed
  EXPECT_EQ(s->wake_once(), 1u);
  EXPECT_EQ(s->wake_once(), 0u);
  clock.set(utc(2025y / March / 4, 7, 59, 59, milliseconds{900}));
  EXPECT_EQ(s->wake_once(), 0u);
  clock.set(utc(2025y / March / 4, 8, 0, 0, milliseconds{400}));
  EXPECT_EQ(s->wake_once(), 1u);
  EXPECT_TRUE(eventually([&] { return firings.count() == 2; }));
}

TEST_F(CronSchedulerTest, AJobReplacedAroundItsSecondFiresExactlyOnce) {
  // Wakes by hand: the loop is not started, so the test decides when a wake happens.
  auto s = make();
  auto first = add(*s, "0 0 22 * * *");
  clock.set(utc(2025y / March / 1, 21, 59, 59, milliseconds{700}));
  EXPECT_EQ(s->wake_once(), 0u);

  // Replaced after its second but before the wake that would have fired it.
  clock.set(utc(2025y / March / 1, 22, 0, 0, milliseconds{200}));
  ASSERT_TRUE(run_on(pool, s->remove(first)));
  auto second = add(*s, "0 0 22 * * *");
  clock.set(utc(2025y / March / 1, 22, 0, 0, milliseconds{600}));
  EXPECT_EQ(s->wake_once(), 1u);

  // Replaced again after that firing, within the same second: no second firing.
  clock.set(utc(2025y / March / 1, 22, 0, 0, milliseconds{800}));
  ASSERT_TRUE(run_on(pool, s->remove(second)));
  auto third = add(*s, "0 0 22 * * *");
  clock.set(utc(2025y / March / 1, 22, 0, 1, milliseconds{100}));
  EXPECT_EQ(s->wake_once(), 0u);
  EXPECT_EQ(s->next_firing(third), floor<seconds>(utc(2025y / March / 2, 22, 0, 0)));
}

TEST_F(CronSchedulerTest, ShutdownStopsFiringsAndRemoveTakesAJobOut) {
  auto s = make();
  ASSERT_TRUE(run_on(pool, s->start()));
  auto kept = add(*s, "* * * * * *");
  auto removed = add(*s, "* * * * * *");
  ASSERT_TRUE(run_on(pool, s->remove(removed)));
  EXPECT_FALSE(run_on(pool, s->remove(removed)));
  EXPECT_EQ(s->job_count(), 1u);
  clock.advance(seconds{1});
  ASSERT_TRUE(eventually([&] { return firings.count() == 1; }));
  EXPECT_EQ(firings.seen[0].first, kept);

  ASSERT_TRUE(run_on(pool, s->shutdown()));
  EXPECT_FALSE(s->running());
  const auto before = firings.count();
  for (int i = 0; i < 5; ++i) {
    clock.advance(seconds{1});
    let_wake();
  }
  EXPECT_EQ(firings.count(), before);
  auto late = CronJob::build("* * * * * *", firings.callback());
  EXPECT_EQ(run_on(pool, s->add(std::move(*late))).error(), CronFailure::CantAdd);
}

TEST_F(CronSchedulerTest, RejectsUnreadablePatternsAndNeverFiresImpossibleOnes) {
  EXPECT_EQ(CronJob::build("0 22 * * *", firings.callback()).error(), CronFailure::ParseSchedule);
  EXPECT_EQ(failure_name(CronFailure::ParseSchedule), "ParseSchedule");
  EXPECT_EQ(failure_name(CronFailure::StartScheduler), "StartScheduler");
  EXPECT_EQ(failure_name(CronFailure::ScheduleNotSet), "ScheduleNotSet");
  auto s = make();
  auto id = add(*s, "0 0 0 31 2 *");
  EXPECT_FALSE(s->next_firing(id).has_value());
  clock.advance(days{400});
  EXPECT_EQ(s->wake_once(), 0u);
}

}  // namespace
}  // namespace velmora::scheduler
