// Schedule events: one per firing of a backup job, carried from the job's tick to the run
// reporter by an unbounded many-to-one channel.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>

namespace velmora::scheduler {

struct SchedulerEvent {
  std::string job_id;
  std::string job_name;
  std::string fired_at;  // RFC 3339, UTC, see format_fired_at
};

// "2025-03-01T22:00:00.250+00:00": a fraction of 3, 6 or 9 digits only when it is not zero.
std::string format_fired_at(std::chrono::system_clock::time_point time);

namespace detail {
struct ChannelCore;
}

// The text of a send that found the receiver gone.
inline constexpr const char* kChannelClosed = "channel closed";

// A sending end; copies are further senders. Sending never waits.
class EventSender {
 public:
  EventSender(const EventSender& other);
  EventSender(EventSender&& other) noexcept;
  EventSender& operator=(const EventSender& other);
  EventSender& operator=(EventSender&& other) noexcept;
  ~EventSender();

  // The event comes back when the receiver is gone.
  std::expected<void, SchedulerEvent> send(SchedulerEvent event) const;
  bool is_closed() const;

 private:
  friend std::pair<EventSender, class EventReceiver> make_event_channel();
  explicit EventSender(std::shared_ptr<detail::ChannelCore> core);
  void drop();
  std::shared_ptr<detail::ChannelCore> core_;
};

// The one receiving end. Dropping it closes the channel for senders and discards what is queued.
class EventReceiver {
 public:
  EventReceiver(EventReceiver&& other) noexcept;
  EventReceiver& operator=(EventReceiver&& other) noexcept;
  EventReceiver(const EventReceiver&) = delete;
  EventReceiver& operator=(const EventReceiver&) = delete;
  ~EventReceiver();

  // The next event in send order; nullopt once every sender is gone and the queue is empty.
  // Supports cancellation of the awaiting task.
  boost::asio::awaitable<std::optional<SchedulerEvent>> receive();
  std::optional<SchedulerEvent> try_receive();
  std::size_t queued() const;

 private:
  friend std::pair<EventSender, EventReceiver> make_event_channel();
  explicit EventReceiver(std::shared_ptr<detail::ChannelCore> core);
  void close();
  std::shared_ptr<detail::ChannelCore> core_;
};

std::pair<EventSender, EventReceiver> make_event_channel();

// The callback of one cron job: stamps the time and sends the job's event.
struct JobTick {
  std::string job_id;
  std::string job_name;
  EventSender sender;

  // The cron scheduler's call: its identifier of the firing cron job and a handle on itself are
  // ignored. The returned operation completes on its first run.
  template <class CronJobId, class SchedulerHandle>
  boost::asio::awaitable<void> operator()(CronJobId, SchedulerHandle) const {
    return make_job_tick();
  }
  boost::asio::awaitable<void> make_job_tick() const;
};

// Sends one event stamped with `now()`; logs "scheduler event send failed" when the receiver is
// gone.
void send_tick_event(std::string job_id, std::string job_name, EventSender sender,
                     std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

}  // namespace velmora::scheduler
