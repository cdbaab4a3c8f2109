#include "scheduler/cron_scheduler.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/thread_pool.hpp>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "test_limit.hpp"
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
  CronJobId replace(CronScheduler& s, const CronJobId& earlier, std::string_view pattern) {
    auto job = CronJob::build(pattern, firings.callback());
    EXPECT_TRUE(job.has_value());
    auto id = run_on(pool, s.replace(earlier, std::move(*job)));
    EXPECT_TRUE(id.has_value());
    return *id;
  }

  boost::asio::thread_pool pool{3};
  FakeClock clock;
  Firings firings;
};

// Wakes are made by hand in most tests (the loop is not started): the test decides when a wake
// happens, so "it did not fire" is a fact, not a window.

TEST_F(CronSchedulerTest, FiresOnceWhenDueAndNeverTwice) {
  auto s = make();
  auto id = add(*s, "0 0 22 * * *");
  EXPECT_EQ(s->next_firing(id), floor<seconds>(utc(2025y / March / 1, 22, 0, 0)));
  EXPECT_EQ(s->wake_once(), 0u);
  clock.set(utc(2025y / March / 1, 22, 0, 0, milliseconds{200}));
  EXPECT_EQ(s->wake_once(), 1u);
  clock.set(utc(2025y / March / 1, 22, 0, 0, milliseconds{700}));
  EXPECT_EQ(s->wake_once(), 0u);
  clock.set(utc(2025y / March / 1, 22, 0, 5));
  EXPECT_EQ(s->wake_once(), 0u);
  ASSERT_TRUE(eventually([&] { return firings.count() == 1; }));
  EXPECT_EQ(firings.seen[0].first, id);
  EXPECT_EQ(s->next_firing(id), floor<seconds>(utc(2025y / March / 2, 22, 0, 0)));
}

TEST_F(CronSchedulerTest, TheWakeLoopFiresAndShutdownEndsIt) {
  auto s = make();
  ASSERT_TRUE(run_on(pool, s->start()));
  auto id = add(*s, "0 0 22 * * *");
  clock.set(utc(2025y / March / 1, 22, 0, 0, milliseconds{200}));
  ASSERT_TRUE(eventually([&] { return firings.count() == 1; }));
  EXPECT_EQ(firings.seen[0].first, id);

  ASSERT_TRUE(run_on(pool, s->shutdown()));
  EXPECT_FALSE(s->running());
  clock.set(utc(2025y / March / 2, 22, 0, 0, milliseconds{200}));
  EXPECT_EQ(s->wake_once(), 0u);  // the loop's wakes are refused the same way
  auto late = CronJob::build("* * * * * *", firings.callback());
  EXPECT_EQ(run_on(pool, s->add(std::move(*late))).error(), CronFailure::CantAdd);
  EXPECT_EQ(firings.count(), 1u);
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

TEST_F(CronSchedulerTest, ANewJobStartsFromTheMomentItIsAdded) {
  auto s = make();
  // Added 300 ms into its own due second: that second began before the job existed.
  clock.set(utc(2025y / March / 1, 22, 0, 0, milliseconds{300}));
  auto daily = add(*s, "0 0 22 * * *");
  auto every = add(*s, "* * * * * *");
  EXPECT_EQ(s->next_firing(daily), floor<seconds>(utc(2025y / March / 2, 22, 0, 0)));
  EXPECT_EQ(s->next_firing(every), floor<seconds>(utc(2025y / March / 1, 22, 0, 1)));
  EXPECT_EQ(s->wake_once(), 0u);
  // At a whole second the moment of adding is that second itself.
  clock.set(utc(2025y / March / 1, 22, 0, 5));
  auto exact = add(*s, "5 0 22 * * *");
  EXPECT_EQ(s->next_firing(exact), floor<seconds>(utc(2025y / March / 1, 22, 0, 5)));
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
  auto s = make();
  auto first = add(*s, "0 0 22 * * *");
  clock.set(utc(2025y / March / 1, 21, 59, 59, milliseconds{700}));
  EXPECT_EQ(s->wake_once(), 0u);

  // Replaced after its second began but before the wake that fires it: it keeps that second.
  clock.set(utc(2025y / March / 1, 22, 0, 0, milliseconds{200}));
  auto second = replace(*s, first, "0 0 22 * * *");
  EXPECT_EQ(s->job_count(), 1u);
  clock.set(utc(2025y / March / 1, 22, 0, 0, milliseconds{600}));
  EXPECT_EQ(s->wake_once(), 1u);

  // Replaced again after that firing, within the same second: no second firing.
  clock.set(utc(2025y / March / 1, 22, 0, 0, milliseconds{800}));
  auto third = replace(*s, second, "0 0 22 * * *");
  clock.set(utc(2025y / March / 1, 22, 0, 1, milliseconds{100}));
  EXPECT_EQ(s->wake_once(), 0u);
  EXPECT_EQ(s->next_firing(third), floor<seconds>(utc(2025y / March / 2, 22, 0, 0)));
  EXPECT_EQ(s->job_count(), 1u);
}

TEST_F(CronSchedulerTest, ANewPatternStartsNowButNeverRepeatsAFiredSecond) {
  auto s = make();
  auto id = add(*s, "* * * * * *");
  clock.set(utc(2025y / March / 1, 22, 0, 0, milliseconds{100}));
  EXPECT_EQ(s->wake_once(), 1u);  // 22:00:00 fired
  // The user moves the job to 22:00 daily during that second: not again today.
  auto daily = replace(*s, id, "0 0 22 * * *");
  EXPECT_EQ(s->next_firing(daily), floor<seconds>(utc(2025y / March / 2, 22, 0, 0)));
  // Moved from 22:00 daily to every second: from the next whole second on.
  auto every = replace(*s, daily, "*/1 * * * * *");
  EXPECT_EQ(s->next_firing(every), floor<seconds>(utc(2025y / March / 1, 22, 0, 1)));
  // An earlier cron job that is gone (its scheduler was replaced): a plain addition.
  auto fresh = replace(*s, "no-such-job", "0 0 23 * * *");
  EXPECT_EQ(s->next_firing(fresh), floor<seconds>(utc(2025y / March / 1, 23, 0, 0)));
  EXPECT_EQ(s->job_count(), 2u);
}

TEST_F(CronSchedulerTest, RemoveTakesAJobOut) {
  auto s = make();
  auto kept = add(*s, "* * * * * *");
  auto removed = add(*s, "* * * * * *");
  ASSERT_TRUE(run_on(pool, s->remove(removed)));
  EXPECT_FALSE(run_on(pool, s->remove(removed)));
  EXPECT_EQ(s->job_count(), 1u);
  clock.advance(seconds{1});
  EXPECT_EQ(s->wake_once(), 1u);
  ASSERT_TRUE(eventually([&] { return firings.count() == 1; }));
  EXPECT_EQ(firings.seen[0].first, kept);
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

TEST(CronSchedulerDeathTest, AFiringThatThrowsEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        boost::asio::thread_pool pool{2};
        FakeClock clock(utc(2025y / March / 1, 21, 59, 59, milliseconds{500}));
        auto s = *CronScheduler::create(pool.get_executor(), CronOptions{clock.fn(), seconds{1}});
        CronCallback faulty = [](CronJobId, std::shared_ptr<CronScheduler>)
            -> boost::asio::awaitable<void> {
          throw std::runtime_error("fault in a firing");
          co_return;
        };
        (void)run_on(pool, s->add(*CronJob::build("* * * * * *", faulty)));
        clock.advance(seconds{1});
        s->wake_once();
        pool.join();  // never returns: the fault ends the process
      },
      "fault in a firing");
}

}  // namespace
}  // namespace velmora::scheduler
