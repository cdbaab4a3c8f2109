// Benchmarks: the next-firing search per pattern, and the wakes of a scheduler with 10,000 jobs
// (median and minimum of repeated wakes: the first ones pay for cold caches and allocations).
#include <algorithm>
#include <boost/asio/thread_pool.hpp>
#include <chrono>
#include <cstdio>
#include <vector>

#include "scheduler/cron_scheduler.hpp"
#include "test_runtime.hpp"

using namespace std::chrono;
using velmora::scheduler::CronJob;
using velmora::scheduler::CronPattern;
using velmora::scheduler::CronScheduler;

int main() {
  const char* patterns[] = {"0 0 22 * * *",  "0 0 */4 * * *",  "0 0 22 * * 1-5", "0 0 22 L * *",
                            "0 0 22 * * 5L", "0 0 22 * * 1#1", "0 0 22 15W * *", "* * * * * *",
                            "0 0 0 29 2 1",  "0 0 0 31 2 *"};
  std::printf("next-firing search (ns per search)\n");
  for (const char* text : patterns) {
    auto pattern = *CronPattern::parse(text);
    sys_seconds start = sys_days{2025y / March / 1} + hours{22} + seconds{1};
    const int n = std::string_view(text) == "0 0 0 31 2 *" ? 200 : 20000;
    const auto t0 = steady_clock::now();
    long long sink = 0;
    for (int i = 0; i < n; ++i) {
      auto next = pattern.next_at_or_after(start + seconds{i * 37});
      sink += next ? next->time_since_epoch().count() : 1;
    }
    const auto ns = duration_cast<nanoseconds>(steady_clock::now() - t0).count() / n;
    std::printf("  %-16s %10lld ns%s\n", text, static_cast<long long>(ns), sink == 42 ? " " : "");
  }

  boost::asio::thread_pool pool(4);
  velmora::testing::FakeClock clock(system_clock::time_point(
      sys_days{2025y / March / 1} + hours{21} + minutes{59} + seconds{59}));
  auto scheduler = *CronScheduler::create(pool.get_executor(), {clock.fn(), milliseconds{500}});
  auto callback = [](std::string, std::shared_ptr<CronScheduler>) -> boost::asio::awaitable<void> {
    co_return;
  };
  for (int i = 0; i < 10000; ++i) {
    velmora::testing::run_on(
        pool, scheduler->add(*CronJob::build(i % 2 ? "0 0 22 * * *" : "0 30 * * * *", callback)));
  }
  constexpr int kWakes = 21;
  struct Wakes {
    std::vector<long long> us;
    size_t fired = 0;
    void print(const char* what) {
      const long long first = us.front();
      std::ranges::sort(us);
      std::printf("  %-12s median %6lld us, minimum %6lld us over %zu wakes (first %lld us)\n", what,
                  us[us.size() / 2], us.front(), us.size(), first);
    }
  };
  auto timed_wake = [&](Wakes& wakes) {
    const auto t0 = steady_clock::now();
    wakes.fired = scheduler->wake_once();
    wakes.us.push_back(duration_cast<microseconds>(steady_clock::now() - t0).count());
  };
  // 21:59:59.4 onwards, a millisecond apart: nothing is due.
  Wakes idle;
  clock.advance(milliseconds{400});
  for (int i = 0; i < kWakes; ++i) {
    timed_wake(idle);
    clock.advance(milliseconds{1});
  }
  // 22:00:00.1: the 5,000 daily jobs are due; then, each hour at half past, the 5,000 hourly ones.
  Wakes firing;
  clock.advance(milliseconds{680});
  timed_wake(firing);
  clock.advance(minutes{30});
  for (int i = 1; i < kWakes; ++i) {
    timed_wake(firing);
    clock.advance(hours{1});
  }
  std::printf("one wake of 10000 jobs\n");
  idle.print("none due:");
  char label[64];
  std::snprintf(label, sizeof label, "firing %zu:", firing.fired);
  firing.print(label);
  pool.join();
  return 0;
}
