// An exclusive lock for coroutines on the task runtime: waiting suspends the task, it never
// blocks a thread. Waiters are served first come, first served.
#pragma once

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <deque>
#include <functional>
#include <mutex>
#include <utility>

namespace velmora::scheduler {

class AsyncMutex {
 public:
  // Holds the lock until destroyed or unlocked.
  class Guard {
   public:
    Guard() = default;
    explicit Guard(AsyncMutex* mutex) : mutex_(mutex) {}
    // A moved-from guard holds null, so its destructor releases nothing and each lock is released
    // exactly once.
    Guard(Guard&& other) noexcept : mutex_(std::exchange(other.mutex_, nullptr)) {}
    // Move-assignment first releases whatever lock this guard already held.
    Guard& operator=(Guard&& other) noexcept {
      if (this != &other) {
        unlock();
        mutex_ = std::exchange(other.mutex_, nullptr);
      }
      return *this;
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() { unlock(); }
    void unlock() {
      if (mutex_) std::exchange(mutex_, nullptr)->release();
    }
    bool owns_lock() const { return mutex_ != nullptr; }

   private:
    AsyncMutex* mutex_ = nullptr;
  };

  AsyncMutex() = default;
  AsyncMutex(const AsyncMutex&) = delete;
  AsyncMutex& operator=(const AsyncMutex&) = delete;

  template <class Token>
  auto async_lock(Token&& token) {
    // The handler always runs through post on its associated executor, never inline inside
    // async_lock, even when the lock is free. When the lock is taken, a closure that will post the
    // handler is queued at the back.
    return boost::asio::async_initiate<Token, void()>(
        [this](auto handler) {
          auto executor = boost::asio::get_associated_executor(handler);
          std::unique_lock lock(mutex_);
          if (!locked_) {
            locked_ = true;
            // The internal mutex is dropped before posting, so it is never held while handing work
            // to the executor.
            lock.unlock();
            boost::asio::post(executor, std::move(handler));
            return;
          }
          waiters_.emplace_back([h = std::move(handler), executor]() mutable {
            boost::asio::post(executor, std::move(h));
          });
        },
        token);
  }

  boost::asio::awaitable<Guard> lock() {
    co_await async_lock(boost::asio::use_awaitable);
    // The guard is made only after the task resumes, and from then on the task holds the lock.
    co_return Guard(this);
  }

 private:
  // Hands the lock to the oldest waiter, or frees it.
  void release() {
    // Ownership passes straight to the oldest waiter: locked_ stays true, so a new caller cannot
    // slip in between. The waiter's closure is called after the internal mutex is released.
    std::unique_lock lock(mutex_);
    if (waiters_.empty()) {
      locked_ = false;
      return;
    }
    auto next = std::move(waiters_.front());
    waiters_.pop_front();
    lock.unlock();
    next();
  }

  std::mutex mutex_;
  bool locked_ = false;
  // std::move_only_function is used because completion handlers can only be moved.
  std::deque<std::move_only_function<void()>> waiters_;
};

// A value that only the holder of its lock may touch.
template <class T>
class Locked {
 public:
  explicit Locked(T value = T{}) : value_(std::move(value)) {}

  class Access {
   public:
    Access(AsyncMutex::Guard guard, T* value) : guard_(std::move(guard)), value_(value) {}
    T& operator*() const { return *value_; }
    T* operator->() const { return value_; }
    void unlock() { guard_.unlock(); }

   private:
    AsyncMutex::Guard guard_;
    T* value_;
  };

  boost::asio::awaitable<Access> lock() {
    // The Access owns the guard, so the value stays locked until the Access is destroyed or
    // unlocked.
    auto guard = co_await mutex_.lock();
    co_return Access(std::move(guard), &value_);
  }

 private:
  AsyncMutex mutex_;
  T value_;
};

}  // namespace velmora::scheduler
