/*
 * Provides the event channel that carries one SchedulerEvent per cron firing to a single receiver,
 * together with the timestamp text and the cron callback that sends it. All channel state lives in
 * a shared ChannelCore guarded by its mutex: a FIFO queue, a count of live senders, a flag telling
 * that the receiver is gone, and at most one parked completion for a waiting receive. Senders push
 * and wake that completion; the last sender to go also wakes it, so receive can end with nullopt.
 * Every wake is invoked after the mutex is released.
 */
#include "scheduler/event.hpp"

#include <fmt/format.h>

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/error_code.hpp>
#include <deque>
#include <functional>
#include <mutex>

#include "log/log.hpp"

namespace velmora::scheduler {

namespace {
constexpr const char* kTarget = "velmora_desktop_lib::scheduler";
}

std::string format_fired_at(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  const auto ns = time_point_cast<nanoseconds>(time);
  const auto day = floor<days>(ns);
  const year_month_day ymd{day};
  // The time of day is taken in nanoseconds from the floored day, so instants before the epoch
  // still get a day in range.
  const hh_mm_ss tod{ns - day};
  const auto sub = tod.subseconds().count();
  std::string out =
      fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  tod.hours().count(), tod.minutes().count(), tod.seconds().count());
  // Picks the shortest of three widths that loses nothing: 250000000 ns gives ".250", 1500000 ns
  // gives ".001500" and 1500 ns gives ".000001500".
  if (sub != 0) {
    if (sub % 1'000'000 == 0) {
      out += fmt::format(".{:03}", sub / 1'000'000);
    } else if (sub % 1'000 == 0) {
      out += fmt::format(".{:06}", sub / 1'000);
    } else {
      out += fmt::format(".{:09}", sub);
    }
  }
  out += "+00:00";
  return out;
}

namespace detail {

struct ChannelCore {
  std::mutex mutex;
  std::deque<SchedulerEvent> queue;
  // Counts live EventSender copies; when it reaches zero with the queue empty, receive returns
  // nullopt.
  std::size_t senders = 0;
  bool receiver_gone = false;
  // The receiver's pending wait, if any; completes with an error code.
  std::move_only_function<void(boost::system::error_code)> waiter;

  // Clears the stored completion while handing it out, so any wait completes at most once even
  // when a send, the last drop and a cancellation race.
  std::move_only_function<void(boost::system::error_code)> take_waiter() {
    return std::exchange(waiter, nullptr);
  }
};

}  // namespace detail

using detail::ChannelCore;

std::pair<EventSender, EventReceiver> make_event_channel() {
  auto core = std::make_shared<ChannelCore>();
  // Starts at one for the sender returned here; each copy constructor adds one and each drop takes
  // one away.
  core->senders = 1;
  return {EventSender(core), EventReceiver(core)};
}

EventSender::EventSender(std::shared_ptr<ChannelCore> core) : core_(std::move(core)) {}

EventSender::EventSender(const EventSender& other) : core_(other.core_) {
  if (core_) {
    std::lock_guard lock(core_->mutex);
    ++core_->senders;
  }
}

// A move leaves the source without a core, so its later drop is a no-op and the count stays
// unchanged.
EventSender::EventSender(EventSender&& other) noexcept : core_(std::move(other.core_)) {}

EventSender& EventSender::operator=(const EventSender& other) {
  if (this != &other) {
    // Copying first raises the count before the move assignment drops this sender's old core.
    EventSender copy(other);
    *this = std::move(copy);
  }
  return *this;
}

EventSender& EventSender::operator=(EventSender&& other) noexcept {
  if (this != &other) {
    drop();
    core_ = std::move(other.core_);
  }
  return *this;
}

EventSender::~EventSender() { drop(); }

void EventSender::drop() {
  if (!core_) return;
  std::move_only_function<void(boost::system::error_code)> wake;
  {
    std::lock_guard lock(core_->mutex);
    // The last sender wakes a parked receive with no error, so it looks again and, finding the
    // queue empty, returns nullopt.
    if (--core_->senders == 0) wake = core_->take_waiter();
  }
  if (wake) wake({});
  core_.reset();
}

std::expected<void, SchedulerEvent> EventSender::send(SchedulerEvent event) const {
  std::move_only_function<void(boost::system::error_code)> wake;
  {
    std::lock_guard lock(core_->mutex);
    // The event is handed back to the caller untouched, so a failed send loses nothing.
    if (core_->receiver_gone) return std::unexpected(std::move(event));
    core_->queue.push_back(std::move(event));
    wake = core_->take_waiter();
  }
  if (wake) wake({});
  return {};
}

bool EventSender::is_closed() const {
  std::lock_guard lock(core_->mutex);
  return core_->receiver_gone;
}

EventReceiver::EventReceiver(std::shared_ptr<ChannelCore> core) : core_(std::move(core)) {}
EventReceiver::EventReceiver(EventReceiver&& other) noexcept : core_(std::move(other.core_)) {}
EventReceiver& EventReceiver::operator=(EventReceiver&& other) noexcept {
  if (this != &other) {
    close();
    core_ = std::move(other.core_);
  }
  return *this;
}
EventReceiver::~EventReceiver() { close(); }

void EventReceiver::close() {
  if (!core_) return;
  std::deque<SchedulerEvent> discarded;
  {
    std::lock_guard lock(core_->mutex);
    core_->receiver_gone = true;
    // Queued events are moved out under the lock and destroyed only when the function returns,
    // after the mutex is free.
    discarded.swap(core_->queue);
  }
  core_.reset();
}

std::optional<SchedulerEvent> EventReceiver::try_receive() {
  std::lock_guard lock(core_->mutex);
  if (core_->queue.empty()) return std::nullopt;
  auto event = std::move(core_->queue.front());
  core_->queue.pop_front();
  return event;
}

std::size_t EventReceiver::queued() const {
  std::lock_guard lock(core_->mutex);
  return core_->queue.size();
}

namespace {

// Completes when an event is queued or the last sender is gone (or the wait is cancelled).
template <class Token>
auto async_wait_ready(const std::shared_ptr<ChannelCore>& core, Token&& token) {
  // Ready at initiation means the completion is posted rather than called inline, so the awaiting
  // coroutine is never resumed inside its own initiation.
  return boost::asio::async_initiate<Token, void(boost::system::error_code)>(
      [core](auto handler) {
        auto executor = boost::asio::get_associated_executor(handler);
        auto slot = boost::asio::get_associated_cancellation_slot(handler);
        std::unique_lock lock(core->mutex);
        if (!core->queue.empty() || core->senders == 0) {
          lock.unlock();
          boost::asio::post(executor, [h = std::move(handler)]() mutable {
            std::move(h)(boost::system::error_code{});
          });
          return;
        }
        if (slot.is_connected()) {
          // Cancellation arrives on the waiting task's own executor (strand).
          slot.assign([weak = std::weak_ptr<ChannelCore>(core)](boost::asio::cancellation_type) {
            auto c = weak.lock();
            if (!c) return;
            std::move_only_function<void(boost::system::error_code)> wake;
            {
              std::lock_guard l(c->mutex);
              wake = c->take_waiter();
            }
            if (wake) wake(boost::asio::error::operation_aborted);
          });
        }
        // Only one completion is stored, which fits the channel's single receiver; it posts to the
        // handler's executor and clears the cancellation slot before resuming.
        core->waiter = [h = std::move(handler), executor,
                        slot](boost::system::error_code ec) mutable {
          boost::asio::post(executor, [h = std::move(h), slot, ec]() mutable {
            if (slot.is_connected()) slot.clear();
            std::move(h)(ec);
          });
        };
      },
      token);
}

}  // namespace

boost::asio::awaitable<std::optional<SchedulerEvent>> EventReceiver::receive() {
  // The loop checks the state again after every wake. A cancelled wait completes with
  // operation_aborted, which use_awaitable turns into an exception out of receive.
  for (;;) {
    {
      std::lock_guard lock(core_->mutex);
      if (!core_->queue.empty()) {
        auto event = std::move(core_->queue.front());
        core_->queue.pop_front();
        co_return event;
      }
      if (core_->senders == 0) co_return std::nullopt;
    }
    co_await async_wait_ready(core_, boost::asio::use_awaitable);
  }
}

void send_tick_event(std::string job_id, std::string job_name, EventSender sender,
                     std::chrono::system_clock::time_point now) {
  // With now left at its default, the stamp is taken when the tick coroutine actually runs, not
  // when the firing was chosen.
  SchedulerEvent event{job_id, job_name, format_fired_at(now)};
  if (auto sent = sender.send(std::move(event)); !sent) {
    log::error(kTarget, "scheduler event send failed", {{"error", kChannelClosed}});
  }
}

boost::asio::awaitable<void> JobTick::make_job_tick() const {
  // The operation owns its copies; the tick stays as it is for the next firing.
  auto id = job_id;
  auto name = job_name;
  auto tx = sender;
  // The values go in as parameters of a capture-less lambda, so they are copied into the coroutine
  // frame and nothing refers to the temporary lambda or the JobTick once the coroutine is
  // suspended.
  return [](std::string id, std::string name, EventSender tx) -> boost::asio::awaitable<void> {
    send_tick_event(std::move(id), std::move(name), std::move(tx));
    co_return;
  }(std::move(id), std::move(name), std::move(tx));
}

}  // namespace velmora::scheduler
