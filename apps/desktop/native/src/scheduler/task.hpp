// Detached tasks that can be aborted: each runs on a strand of its own, where the abort is
// delivered as terminal cancellation of whatever the task is waiting for.
#pragma once

#include <atomic>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <memory>

namespace velmora::scheduler {

class TaskHandle {
 public:
  TaskHandle() = default;

  // Ends the task at its current wait; a request it has in flight is abandoned.
  void abort() const {
    if (!state_) return;
    boost::asio::post(state_->strand, [s = state_] {
      if (!s->finished) s->signal.emit(boost::asio::cancellation_type::terminal);
    });
  }
  bool finished() const { return !state_ || state_->finished.load(); }

  struct State {
    explicit State(boost::asio::any_io_executor ex) : strand(boost::asio::make_strand(ex)) {}
    boost::asio::strand<boost::asio::any_io_executor> strand;
    boost::asio::cancellation_signal signal;
    std::atomic<bool> finished{false};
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
      boost::asio::bind_cancellation_slot(state->signal.slot(),
                                          [state](std::exception_ptr) { state->finished = true; }));
  return TaskHandle(state);
}

}  // namespace velmora::scheduler
