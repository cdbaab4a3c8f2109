// Benchmarks: the next-firing search per pattern, and one wake of a scheduler with 10,000 jobs.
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
  clock.advance(milliseconds{400});
  auto t0 = steady_clock::now();
  auto fired = scheduler->wake_once();
  auto idle = duration_cast<microseconds>(steady_clock::now() - t0).count();
  clock.advance(milliseconds{700});  // 22:00:00.1: half of the jobs are due
  t0 = steady_clock::now();
  fired = scheduler->wake_once();
  auto busy = duration_cast<microseconds>(steady_clock::now() - t0).count();
  std::printf("one wake of 10000 jobs: %lld us with none due, %lld us firing %zu\n",
              static_cast<long long>(idle), static_cast<long long>(busy), fired);
  pool.join();
  return 0;
}
