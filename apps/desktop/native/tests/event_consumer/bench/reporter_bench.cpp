// Benchmark: 1,000 jobs firing in the same second. Every event must become exactly one run
// (created and completed) at a loopback service; prints the time until the last completion and
// the reporter's peak memory. The service is the in-process test server unless
// VELMORA_BENCH_SERVICE names another base address (which must accept any job id).
#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

#include "event_consumer/event_consumer.hpp"
#include "scheduler/operations.hpp"
#include "test_server.hpp"

using namespace std::chrono;

namespace {

long peak_rss_kib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

}  // namespace

int main() {
  constexpr int kJobs = 1000;
  velmora::testing::TestServer server(false);
  std::atomic<int> next_run{0};
  server.set_handler([&](const httplib::Request& req, httplib::Response& res) {
    if (req.target.ends_with("/run")) {
      res.status = 201;
      res.set_content("{\"id\":\"r" + std::to_string(next_run++) + "\"}", "application/json");
    } else {
      res.set_content("{}", "application/json");
    }
  });
  const char* external = std::getenv("VELMORA_BENCH_SERVICE");
  const std::string base = external ? external : server.base();

  boost::asio::thread_pool pool(4);
  auto [tx, rx] = velmora::scheduler::make_event_channel();
  auto state = std::make_shared<velmora::scheduler::SchedulerState>(std::move(tx));
  boost::asio::co_spawn(pool, velmora::scheduler::store_credentials(*state, base, "bench-token"),
                        boost::asio::use_future)
      .get();
  const long rss_before = peak_rss_kib();
  auto reporter =
      velmora::event_consumer::spawn_event_consumer(pool.get_executor(), state, std::move(rx));

  const auto start = steady_clock::now();
  for (int i = 0; i < kJobs; ++i) {
    velmora::scheduler::send_tick_event("job-" + std::to_string(i), "Bench " + std::to_string(i),
                                        state->event_tx);
  }
  // Each run waits its 5 s, then completes.
  while (server.count("/complete") < kJobs && steady_clock::now() - start < seconds{120}) {
    std::this_thread::sleep_for(milliseconds{20});
  }
  const auto elapsed = duration_cast<milliseconds>(steady_clock::now() - start).count();
  std::set<std::string> created, completed;
  for (const auto& r : server.requests()) {
    if (r.target.ends_with("/run")) created.insert(r.target);
    if (r.target.ends_with("/complete")) completed.insert(r.target);
  }
  std::printf("%d events: %zu runs created, %zu completed (%s), last completion after %lld ms\n",
              kJobs, created.size(), completed.size(),
              created.size() == kJobs && completed.size() == kJobs ? "none lost" : "LOST RUNS",
              static_cast<long long>(elapsed));
  std::printf("peak memory: %ld KiB (%ld KiB before the reporter started)\n", peak_rss_kib(),
              rss_before);
  reporter.abort();
  pool.join();
  return created.size() == kJobs && completed.size() == kJobs ? 0 : 1;
}
