// Benchmark: 1,000 jobs firing in the same second, against a loopback service that answers at
// once and against one that takes 0.2 s per request. Every event must become exactly one run,
// created and completed; prints the time until the last completion, the requests that failed, the
// runs that sent no heartbeat and the reporter's peak memory. The service is the in-process test server unless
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
#include "log/log.hpp"
#include "scheduler/operations.hpp"
#include "test_server.hpp"

using namespace std::chrono;

namespace {

constexpr int kJobs = 1000;

long peak_rss_kib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// Error lines of the reporter so far (the logger writes them to `errors`).
std::size_t error_lines(std::FILE* errors) {
  std::fflush(errors);
  std::rewind(errors);
  std::size_t n = 0;
  for (int c; (c = std::fgetc(errors)) != EOF;) n += c == '\n';
  std::fseek(errors, 0, SEEK_END);
  return n;
}

bool scenario(milliseconds latency, std::FILE* errors) {
  velmora::testing::TestServer server(false, 64);
  std::atomic<int> next_run{0};
  server.set_handler([&](const httplib::Request& req, httplib::Response& res) {
    if (latency.count() > 0) std::this_thread::sleep_for(latency);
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
  const auto errors_before = error_lines(errors);
  auto reporter =
      velmora::event_consumer::spawn_event_consumer(pool.get_executor(), state, std::move(rx));

  const auto start = steady_clock::now();
  for (int i = 0; i < kJobs; ++i) {
    velmora::scheduler::send_tick_event("job-" + std::to_string(i), "Bench " + std::to_string(i),
                                        state->event_tx);
  }
  // Each run waits its 5 s, then completes; a lost run is seen as an error line.
  while (server.count_ending("/complete") + (error_lines(errors) - errors_before) < kJobs &&
         steady_clock::now() - start < seconds{300}) {
    std::this_thread::sleep_for(milliseconds{50});
  }
  const auto elapsed = duration_cast<milliseconds>(steady_clock::now() - start).count();
  std::set<std::string> created, completed, heard;
  // ".../runs/<id>/complete" and ".../runs/<id>/heartbeat", keyed by ".../runs/<id>".
  auto run_of = [](const std::string& target) { return target.substr(0, target.rfind('/')); };
  for (const auto& r : server.requests()) {
    if (r.target.ends_with("/run")) created.insert(r.target);
    if (r.target.ends_with("/complete")) completed.insert(run_of(r.target));
    if (r.target.ends_with("/heartbeat")) heard.insert(run_of(r.target));
  }
  std::size_t unheard = 0;
  for (const auto& run : completed) unheard += !heard.contains(run);
  const bool whole = created.size() == kJobs && completed.size() == kJobs;
  std::printf(
      "%d events, service latency %lld ms: %zu runs created, %zu completed, %zu failed requests "
      "(%s), %zu runs without a heartbeat, last completion after %lld ms\n",
      kJobs, static_cast<long long>(latency.count()), created.size(), completed.size(),
      error_lines(errors) - errors_before, whole ? "none lost" : "LOST RUNS", unheard,
      static_cast<long long>(elapsed));
  reporter.abort();
  pool.join();
  return whole;
}

}  // namespace

int main() {
  // Only the reporter's errors are logged, into a file the benchmark counts.
  std::FILE* errors = std::tmpfile();
  velmora::log::install(*velmora::log::Filter::parse("error"), false, errors);
  const long rss_before = peak_rss_kib();
  bool ok = scenario(milliseconds{0}, errors);
  ok = scenario(milliseconds{200}, errors) && ok;
  std::printf("peak memory: %ld KiB (%ld KiB before the reporter started)\n", peak_rss_kib(),
              rss_before);
  return ok ? 0 : 1;
}
