// A reporter clock that moves only when the test says so: runs wait, heartbeats tick and
// completions follow exactly when the test advances time, however busy the machine is.
#pragma once

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>

#include "event_consumer/event_consumer.hpp"

namespace velmora::testing {

class ManualTimers final : public event_consumer::Timers,
                           public std::enable_shared_from_this<ManualTimers> {
 public:
  using time_point = std::chrono::steady_clock::time_point;

  std::chrono::steady_clock::time_point now() const override {
    std::lock_guard lock(mutex_);
    return now_;
  }

  boost::asio::awaitable<void> wait_until(time_point due) override {
    // A named initiation: g++ 12 destroys temporaries inside co_await expressions twice.
    auto initiation = [this, due](auto handler) { enqueue(due, std::move(handler)); };
    co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&,
                                         void(boost::system::error_code)>(
        std::move(initiation), boost::asio::use_awaitable);
  }

  // Moves the clock on and completes every wait that falls due.
  void advance(std::chrono::steady_clock::duration by) {
    std::list<Waiter> due;
    {
      std::lock_guard lock(mutex_);
      now_ += by;
      for (auto it = waiters_.begin(); it != waiters_.end();) {
        auto next = std::next(it);
        if (released_ || it->due <= now_) due.splice(due.end(), waiters_, it);
        it = next;
      }
    }
    for (auto& w : due) w.complete({});
  }

  // From now on every wait completes at once: lets runs still waiting finish at the end of a
  // test.
  void release_all() {
    {
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    advance({});
  }

  // Waits that have not fallen due (cancelled ones are gone).
  std::size_t waiting() const {
    std::lock_guard lock(mutex_);
    return waiters_.size();
  }

 private:
  struct Waiter {
    std::uint64_t id;
    time_point due;
    std::move_only_function<void(boost::system::error_code)> complete;
  };

  template <class Handler>
  void enqueue(time_point due, Handler handler) {
    auto executor = boost::asio::get_associated_executor(handler);
    auto slot = boost::asio::get_associated_cancellation_slot(handler);
    auto complete = [h = std::move(handler), executor,
                     slot](boost::system::error_code ec) mutable {
      boost::asio::post(executor, [h = std::move(h), slot, ec]() mutable {
        if (slot.is_connected()) slot.clear();
        std::move(h)(ec);
      });
    };
    std::unique_lock lock(mutex_);
    if (released_ || due <= now_) {
      lock.unlock();
      complete({});
      return;
    }
    const auto id = next_id_++;
    if (slot.is_connected()) {
      slot.assign([weak = weak_from_this(), id](boost::asio::cancellation_type) {
        if (auto self = weak.lock()) self->cancel(id);
      });
    }
    waiters_.push_back(Waiter{id, due, std::move(complete)});
  }

  void cancel(std::uint64_t id) {
    std::list<Waiter> gone;
    {
      std::lock_guard lock(mutex_);
      for (auto it = waiters_.begin(); it != waiters_.end(); ++it) {
        if (it->id != id) continue;
        gone.splice(gone.end(), waiters_, it);
        break;
      }
    }
    for (auto& w : gone) w.complete(boost::asio::error::operation_aborted);
  }

  mutable std::mutex mutex_;
  time_point now_{};
  bool released_ = false;
  std::uint64_t next_id_ = 1;
  std::list<Waiter> waiters_;
};

}  // namespace velmora::testing
