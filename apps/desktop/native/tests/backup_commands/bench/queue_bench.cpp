// Benchmark: how long a normal request (a run's creation) waits for a transfer while 32 loops
// of follow-ups (heartbeats, completions) keep every transfer of the origin busy, against a
// loopback service that takes 0.2 s per request; and, for comparison, the same load sent as
// normal requests. The wait is from the request's submission to its arrival at the service.
// Prints figures; judges nothing.
#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "backup_commands/http_client.hpp"
#include "test_server.hpp"

using namespace std::chrono;
using velmora::http::Priority;

namespace {

constexpr int kLoops = 32;
constexpr int kRequestsPerLoop = 25;  // about 10 s of load at 16 transfers of 0.2 s
constexpr int kProbes = 5;            // normal requests, one after the other
constexpr milliseconds kLatency{200};

boost::asio::awaitable<void> loop(std::shared_ptr<velmora::http::Client> client, std::string url,
                                  Priority priority, std::atomic<int>& running) {
  for (int i = 0; i < kRequestsPerLoop; ++i) {
    // A named request: g++ 12 mishandles a braced temporary inside a co_await.
    velmora::http::Request request{"POST", url, "bench-token", "{}", priority};
    (void)co_await client->send(std::move(request));
  }
  --running;
}

void scenario(Priority load) {
  velmora::testing::TestServer server(false, 64);
  server.set_handler([](const httplib::Request&, httplib::Response& res) {
    std::this_thread::sleep_for(kLatency);
    res.set_content("{}", "application/json");
  });
  auto client = *velmora::http::Client::create(seconds{120});
  boost::asio::thread_pool pool(4);
  std::atomic<int> running{kLoops};
  const auto start = steady_clock::now();
  for (int i = 0; i < kLoops; ++i) {
    boost::asio::co_spawn(pool,
                          loop(client, server.base() + "/load/" + std::to_string(i), load, running),
                          boost::asio::detached);
  }
  // Every transfer busy and as many loops waiting behind them.
  while (server.requests().size() < 16) std::this_thread::sleep_for(milliseconds{1});

  std::vector<long long> waits;
  for (int p = 0; p < kProbes && running == kLoops; ++p) {
    const std::string target = "/probe/" + std::to_string(p);
    const auto sent = steady_clock::now();
    auto answer = boost::asio::co_spawn(
        pool, client->send({"POST", server.base() + target, "bench-token", "{}", Priority::normal}),
        boost::asio::use_future);
    answer.wait();
    for (const auto& r : server.requests()) {
      if (r.target == target) waits.push_back(duration_cast<milliseconds>(r.at - sent).count());
    }
  }
  while (running > 0) std::this_thread::sleep_for(milliseconds{10});
  const auto load_ms = duration_cast<milliseconds>(steady_clock::now() - start).count();

  std::string list;
  long long longest = 0;
  for (auto w : waits) {
    list += (list.empty() ? "" : ", ") + std::to_string(w);
    longest = std::max(longest, w);
  }
  std::printf(
      "%d loops of %d %s against a %lld ms service: a normal request waited %lld ms at most for "
      "a transfer (%s ms; %zu of %d probes sent while every loop ran), load done after %lld ms\n",
      kLoops, kRequestsPerLoop, load == Priority::follow_up ? "follow-ups" : "normal requests",
      static_cast<long long>(kLatency.count()), longest, list.c_str(), waits.size(), kProbes,
      static_cast<long long>(load_ms));
  pool.join();
}

}  // namespace

int main() {
  scenario(Priority::follow_up);
  scenario(Priority::normal);
  return 0;
}
