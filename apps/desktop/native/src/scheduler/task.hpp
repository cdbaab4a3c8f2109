// Detached tasks. A task that ends by an exception has hit a fault of the program, not a failure
// to report: like a panic, it ends the whole process through the fatal path (the terminate
// handler that start-up installs writes the message to standard error and aborts).
// Tasks spawned with spawn_task can also be aborted: each runs on a strand of its own, where the
// abort is delivered as terminal cancellation of whatever the task is waiting for.
#pragma once

#include <atomic>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/strand.hpp>
#include <boost/system/system_error.hpp>
#include <exception>
#include <memory>

namespace velmora::scheduler {

namespace detail {
// Leaving a noexcept function calls std::terminate with the exception as the current one, so the
// terminate handler can name it.
[[noreturn]] inline void rethrow_fatally(std::exception_ptr error) noexcept {
  std::rethrow_exception(error);
}

inline bool is_cancellation(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const boost::system::system_error& e) {
    return e.code() == boost::asio::error::operation_aborted;
  } catch (...) {
    return false;
  }
}
}  // namespace detail

// The completion of every detached task (in place of asio::detached, which drops exceptions).
struct FatalOnException {
  void operator()(std::exception_ptr error) const {
    if (error) detail::rethrow_fatally(error);
  }
};
inline constexpr FatalOnException fatal_on_exception{};

class TaskHandle {
 public:
  TaskHandle() = default;

  // Ends the task at its current wait; a request it has in flight is abandoned.
  void abort() const {
    if (!state_) return;
    boost::asio::post(state_->strand, [s = state_] {
      if (s->finished) return;
      s->aborted = true;
      s->signal.emit(boost::asio::cancellation_type::terminal);
    });
  }
  bool finished() const { return !state_ || state_->finished.load(); }

  struct State {
    explicit State(boost::asio::any_io_executor ex) : strand(boost::asio::make_strand(ex)) {}
    boost::asio::strand<boost::asio::any_io_executor> strand;
    boost::asio::cancellation_signal signal;
    std::atomic<bool> finished{false};
    std::atomic<bool> aborted{false};
  };

  friend TaskHandle spawn_task(boost::asio::any_io_executor executor,
                               boost::asio::awaitable<void> task);

 private:
  explicit TaskHandle(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

inline TaskHandle spawn_task(boost::asio::any_io_executor executor,
                             boost::asio::awaitable<void> task) {
  auto state = std::make_shared<TaskHandle::State>(std::move(executor));
  boost::asio::co_spawn(
      state->strand, std::move(task),
      boost::asio::bind_cancellation_slot(state->signal.slot(), [state](std::exception_ptr error) {
        state->finished = true;
        // An aborted task ends with the cancellation of its wait; anything else is a fault.
        if (error && !(state->aborted && detail::is_cancellation(error))) {
          detail::rethrow_fatally(error);
        }
      }));
  return TaskHandle(state);
}

}  // namespace velmora::scheduler
