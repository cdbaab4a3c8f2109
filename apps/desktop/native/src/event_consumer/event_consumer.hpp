// The run reporter: turns every schedule event into a run at the service, created, kept alive
// with heartbeats and completed.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "scheduler/event.hpp"
#include "scheduler/state.hpp"
#include "scheduler/task.hpp"

namespace velmora::http {
class Client;
}

namespace velmora::event_consumer {

// The reporter's clock and waits: the steady clock in the program; tests drive runs with a
// clock of their own instead of waiting for real.
class Timers {
 public:
  virtual ~Timers() = default;
  virtual std::chrono::steady_clock::time_point now() const = 0;
  // Completes at `due`, at once when it has passed. Cancelling the awaiting task ends the wait
  // with operation_aborted.
  virtual boost::asio::awaitable<void> wait_until(std::chrono::steady_clock::time_point due) = 0;
};
std::shared_ptr<Timers> steady_timers();

struct ReporterOptions {
  std::chrono::milliseconds request_timeout{30'000};
  std::chrono::milliseconds run_wait{5'000};          // between creation and completion
  std::chrono::milliseconds heartbeat_period{5'000};  // first tick at once
  std::shared_ptr<Timers> timers;                     // steady_timers() when empty
};

struct RunCreateResponse {
  std::string id;
};
// The run record's `id` (required, text, once); other members skipped.
std::expected<RunCreateResponse, std::string> read_run_create_response(std::string_view body);

// The completion body: the run performed no backup, so it is reported as failed.
std::string completion_body(long duration_sec);

boost::asio::awaitable<void> run_event_consumer(std::shared_ptr<scheduler::SchedulerState> state,
                                                scheduler::EventReceiver receiver,
                                                ReporterOptions options = {});

boost::asio::awaitable<void> handle_scheduler_event(
    std::string api_base_url, std::string access_token, scheduler::SchedulerEvent event,
    std::shared_ptr<http::Client> client, std::shared_ptr<scheduler::SchedulerState> state,
    ReporterOptions options);

boost::asio::awaitable<void> run_heartbeat(std::string url, std::string access_token,
                                           std::shared_ptr<http::Client> client,
                                           std::chrono::milliseconds period,
                                           std::shared_ptr<Timers> timers);

// Starts the reporter as a detached task; the handle may be dropped (or used to abort it).
scheduler::TaskHandle spawn_event_consumer(boost::asio::any_io_executor executor,
                                           std::shared_ptr<scheduler::SchedulerState> state,
                                           scheduler::EventReceiver receiver,
                                           ReporterOptions options = {});

}  // namespace velmora::event_consumer
