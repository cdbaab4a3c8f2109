// Running coroutines from tests on a real multi-threaded pool.
#pragma once

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <functional>

namespace velmora::testing {

template <class T>
T run_on(boost::asio::thread_pool& pool, boost::asio::awaitable<T> task) {
  return boost::asio::co_spawn(pool, std::move(task), boost::asio::use_future).get();
}

// A UTC clock the test moves by hand.
class FakeClock {
 public:
  explicit FakeClock(std::chrono::system_clock::time_point start)
      : now_(start.time_since_epoch().count()) {}
  std::chrono::system_clock::time_point now() const {
    return std::chrono::system_clock::time_point(std::chrono::system_clock::duration(now_.load()));
  }
  void set(std::chrono::system_clock::time_point t) { now_ = t.time_since_epoch().count(); }
  void advance(std::chrono::system_clock::duration d) { now_ += d.count(); }
  std::function<std::chrono::system_clock::time_point()> fn() {
    return [this] { return now(); };
  }

 private:
  std::atomic<std::chrono::system_clock::rep> now_;
};

}  // namespace velmora::testing
