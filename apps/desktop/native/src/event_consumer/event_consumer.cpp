/*
 * Reads scheduler events from a channel and, for each event that finds stored credentials, spawns
 * a task that creates a run at the service, sends heartbeats from a second task while it waits
 * `run_wait`, then stops the heartbeats and posts a completion that reports the run as failed with
 * no backup performed. One HTTP client is built per consumer and shared by every run and heartbeat
 * task. Credentials are copied out of the shared scheduler state under its lock for each event.
 * Clock and waits come through `ReporterOptions`, with one process-wide steady-clock instance when
 * none is given. A failed creation or completion is logged and ends that run's task, while a
 * failed heartbeat is logged and the ticks go on.
 */
#include "event_consumer/event_consumer.hpp"

#include <array>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <nlohmann/json.hpp>

#include "backup_commands/http_client.hpp"
#include "log/log.hpp"
#include "scheduler/strict_json.hpp"

namespace velmora::event_consumer {

namespace {

namespace asio = boost::asio;
using namespace std::chrono;
using scheduler::SchedulerEvent;

// The log target shared by every log line in this file.
constexpr const char* kTarget = "velmora_desktop_lib::event_consumer";
// The run performs no backup; the service is told so instead of hearing "success".
constexpr const char* kNotPerformedCode = "BACKUP_NOT_PERFORMED";
// Sent as `errorMessage` in the completion body, next to `kNotPerformedCode`.
constexpr const char* kNotPerformedMessage = "Zamanlanmış çalıştırma yedekleme yapmadı";

// The log lines. They live outside the coroutines: g++ 12 mishandles braced field lists there.
void log_client_failed(const std::string& error) {
  log::error(kTarget, "event_consumer: HTTP client init failed", {{"error", error}});
}
void log_no_credentials(const std::string& job_id) {
  log::warn(kTarget, "event_consumer: no credentials yet, dropping event", {{"job_id", job_id}});
}
void log_handling(const SchedulerEvent& e) {
  log::info(kTarget, "event_consumer: handling event",
            {{"job_id", e.job_id}, {"job_name", e.job_name}});
}
void log_create_network(const std::string& job_id, const std::string& error) {
  log::error(kTarget, "event_consumer: run create network error",
             {{"job_id", job_id}, {"error", error}});
}
// The status is rendered by `status_text`, e.g. "404 Not Found". The body comes from `body_text`,
// so it is empty when it was not read to the end.
void log_create_http(const std::string& job_id, long status, const std::string& body) {
  log::error(kTarget, "event_consumer: run create HTTP error",
             {{"job_id", job_id}, {"status", http::status_text(status)}, {"body", body}});
}
void log_parse_failed(const std::string& job_id, const std::string& error) {
  log::error(kTarget, "event_consumer: run response parse failed",
             {{"job_id", job_id}, {"error", error}});
}
void log_run_created(const std::string& job_id, const std::string& run_id) {
  log::info(kTarget, "event_consumer: run created", {{"job_id", job_id}, {"run_id", run_id}});
}
void log_heartbeat_status(long status) {
  log::warn(kTarget, "event_consumer: heartbeat HTTP non-2xx",
            {{"status", http::status_text(status)}});
}
void log_heartbeat_network(const std::string& error) {
  log::warn(kTarget, "event_consumer: heartbeat network error", {{"error", error}});
}
void log_stub(const std::string& job_id) {
  log::info(kTarget, "event_consumer: kopia exec stub (5s delay)", {{"job_id", job_id}});
}
void log_completed(const std::string& job_id, const std::string& run_id) {
  log::info(kTarget, "event_consumer: run completed", {{"job_id", job_id}, {"run_id", run_id}});
}
void log_complete_http(const std::string& job_id, const std::string& run_id, long status,
                       const std::string& body) {
  log::error(kTarget, "event_consumer: complete HTTP error",
             {{"job_id", job_id},
              {"run_id", run_id},
              {"status", http::status_text(status)},
              {"body", body}});
}
void log_complete_network(const std::string& job_id, const std::string& run_id,
                          const std::string& error) {
  log::error(kTarget, "event_consumer: complete network error",
             {{"job_id", job_id}, {"run_id", run_id}, {"error", error}});
}

// Inclusive 2xx range: 200 and 204 pass, while 199, 300 and any redirect status count as failures.
bool success(long status) { return status >= 200 && status <= 299; }

// Only a fully read body is logged, converted lossily so that invalid bytes still give a valid
// UTF-8 log field. A truncated body logs as an empty string rather than a fragment.
std::string body_text(const http::Response& r) {
  return r.body_complete ? http::lossy_utf8(r.body) : std::string();
}

// Every request here is a POST with a JSON body present. Priority defaults to normal, which is
// what run creation uses; heartbeats and completion pass `follow_up`.
http::Request post(std::string url, std::string token, std::string body,
                   http::Priority priority = http::Priority::normal) {
  return http::Request{"POST", std::move(url), std::move(token), std::move(body), priority};
}

// Each wait makes a fresh `steady_timer` on the awaiting coroutine's executor, so the wait belongs
// to that task. A `due` already in the past completes at once.
class SteadyTimers final : public Timers {
 public:
  steady_clock::time_point now() const override { return steady_clock::now(); }
  asio::awaitable<void> wait_until(steady_clock::time_point due) override {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    timer.expires_at(due);
    co_await timer.async_wait(asio::use_awaitable);
  }
};

}  // namespace

// A function-local static: built once on first call, with initialisation the language makes
// thread-safe, and then the same instance is shared by every caller.
std::shared_ptr<Timers> steady_timers() {
  static const auto timers = std::make_shared<SteadyTimers>();
  return timers;
}

// Parses the whole body first, then `record` checks the root against the single expected field,
// using "RunCreateResponse" in its messages. `as_string` then requires the value to be text. Each
// failure returns that helper's error text unchanged. Example: {"id":"r1"} gives id "r1", while
// {"id":7} fails at `as_string`.
std::expected<RunCreateResponse, std::string> read_run_create_response(std::string_view body) {
  auto root = scheduler::json::parse(body);
  if (!root) return std::unexpected(root.error());
  static constexpr std::array<std::string_view, 1> kFields = {"id"};
  auto members = scheduler::json::record(*root, kFields, "RunCreateResponse");
  if (!members) return std::unexpected(members.error());
  auto id = scheduler::json::as_string(*(*members)[0], "id");
  if (!id) return std::unexpected(id.error());
  return RunCreateResponse{std::move(*id)};
}

// `ordered_json` keeps insertion order, so the dump lists keys exactly as set here, e.g.
// {"status":"failed","durationSec":5,"bytesProcessed":"0",...}. The byte counts are strings while
// `fileCount` is a number.
std::string completion_body(long duration_sec) {
  nlohmann::ordered_json body;
  body["status"] = "failed";
  body["durationSec"] = duration_sec;
  body["bytesProcessed"] = "0";
  body["bytesUploaded"] = "0";
  body["fileCount"] = 0;
  body["errorCode"] = kNotPerformedCode;
  body["errorMessage"] = kNotPerformedMessage;
  return body.dump();
}

// Fixed-rate schedule measured from the start, not from each answer. With a 5 s period and one
// request that takes 12 s, the ticks due at 5 s and 10 s have both passed, so they go out back to
// back and the next waits for 15 s. The loop has no exit of its own and ends only when its task is
// cancelled.
asio::awaitable<void> run_heartbeat(std::string url, std::string access_token,
                                    std::shared_ptr<http::Client> client, milliseconds period,
                                    std::shared_ptr<Timers> timers) {
  auto due = timers->now();
  for (;;) {
    co_await timers->wait_until(due);
    // Ticks missed while a request was outstanding fall due at once, one after the other.
    due += period;
    // A created run's reports go ahead of other runs' creations still waiting for a transfer,
    // three turns in four.
    auto request = post(url, access_token, "{}", http::Priority::follow_up);
    // Neither a network error nor a non-2xx answer stops the loop; both are only logged.
    auto answer = co_await client->send(std::move(request));
    if (!answer) {
      log_heartbeat_network(answer.error().text());
    } else if (!success(answer->status)) {
      log_heartbeat_status(answer->status);
    }
  }
}

// Steps run strictly in order: create the run, check status, body completeness and the parsed id,
// start heartbeats, wait, stop heartbeats, send the completion. Any failure before the id is known
// returns early, so no heartbeat or completion is ever sent for a run the service did not confirm.
asio::awaitable<void> handle_scheduler_event(std::string api_base_url, std::string access_token,
                                             SchedulerEvent event,
                                             std::shared_ptr<http::Client> client,
                                             std::shared_ptr<scheduler::SchedulerState> state,
                                             ReporterOptions options) {
  (void)state;  // held for the run's length, not read
  if (!options.timers) options.timers = steady_timers();
  const auto& timers = options.timers;
  log_handling(event);
  // For example, base "<base>" and job "j1" give "<base>/v1/backup-jobs/j1". The run URLs below
  // extend this string.
  const std::string job_base = api_base_url + "/v1/backup-jobs/" + event.job_id;
  // Taken before the create request, so the reported duration includes the creation round-trip as
  // well as `run_wait`.
  const auto created_at = timers->now();

  auto create = post(job_base + "/run", access_token, R"({"triggeredBy":"schedule"})");
  auto created = co_await client->send(std::move(create));
  if (!created) {
    log_create_network(event.job_id, created.error().text());
    co_return;
  }
  if (!success(created->status)) {
    log_create_http(event.job_id, created->status, body_text(*created));
    co_return;
  }
  // A 2xx answer whose body was cut short cannot be parsed. It is logged as a body error carrying
  // the run URL and an empty detail.
  if (!created->body_complete) {
    log_parse_failed(event.job_id,
                     http::Error{http::Error::Kind::body, job_base + "/run", {}}.text());
    co_return;
  }
  auto run = read_run_create_response(created->body);
  if (!run) {
    // A decode error carries no URL, only the parser's message as detail.
    log_parse_failed(event.job_id, http::Error{http::Error::Kind::decode, {}, run.error()}.text());
    co_return;
  }
  log_run_created(event.job_id, run->id);

  const std::string run_base = job_base + "/runs/" + run->id;
  auto executor = co_await asio::this_coro::executor;
  // Runs on this task's executor, alongside the wait below. Because `due` starts at `now`, the
  // first heartbeat goes out right away.
  auto heartbeat = scheduler::spawn_task(
      executor,
      run_heartbeat(run_base + "/heartbeat", access_token, client, options.heartbeat_period,
                    timers));
  log_stub(event.job_id);

  // The wait is measured from after the heartbeat task was spawned, not from `created_at`.
  co_await timers->wait_until(timers->now() + options.run_wait);
  // Heartbeats end here, before the completion request, since the run is over once it is reported.
  heartbeat.abort();

  // `duration_cast` truncates, so 5.9 s is reported as 5.
  const auto duration = duration_cast<seconds>(timers->now() - created_at).count();
  auto complete = post(run_base + "/complete", access_token, completion_body(duration),
                       http::Priority::follow_up);
  auto completed = co_await client->send(std::move(complete));
  if (!completed) {
    log_complete_network(event.job_id, run->id, completed.error().text());
  } else if (success(completed->status)) {
    log_completed(event.job_id, run->id);
  } else {
    log_complete_http(event.job_id, run->id, completed->status, body_text(*completed));
  }
}

namespace {

// `runs_on` is where each run's task is spawned: the runtime itself, so that runs overlap.
asio::awaitable<void> consume(std::shared_ptr<scheduler::SchedulerState> state,
                              scheduler::EventReceiver receiver, ReporterOptions options,
                              asio::any_io_executor runs_on) {
  // One client for the consumer's whole life, shared by every run it spawns.
  auto client = http::Client::create(options.request_timeout);
  if (!client) {
    log_client_failed(client.error());
    co_return;  // releasing the receiver closes the channel
  }
  log::info(kTarget, "event_consumer: started, awaiting scheduler events");
  for (;;) {
    // An empty result means the channel was closed, which ends the consumer.
    auto event = co_await receiver.receive();
    if (!event) {
      log::warn(kTarget, "event_consumer: receiver closed, exiting");
      co_return;
    }
    std::optional<scheduler::ApiCredentials> credentials;
    {
      // The lock is held only while the value is copied. It is released at the closing brace,
      // before any network work, so a slow run never holds it.
      auto slot = co_await state->credentials->lock();
      credentials = *slot;
    }
    // Events arriving before credentials exist are dropped, not queued for later.
    if (!credentials) {
      log_no_credentials(event->job_id);
      continue;
    }
    // Credentials are read fresh for each event, so a changed token applies to later events only.
    auto run = handle_scheduler_event(std::move(credentials->api_base_url),
                                      std::move(credentials->access_token), std::move(*event),
                                      *client, state, options);
    // Each run is spawned rather than awaited, so the loop receives the next event at once and
    // runs overlap.
    asio::co_spawn(runs_on, std::move(run), scheduler::fatal_on_exception);
  }
}

}  // namespace

// Awaits the consumer inline in the caller's task, with runs spawned on the caller's executor. It
// returns only when the channel closes or the client cannot be created.
asio::awaitable<void> run_event_consumer(std::shared_ptr<scheduler::SchedulerState> state,
                                         scheduler::EventReceiver receiver,
                                         ReporterOptions options) {
  auto executor = co_await asio::this_coro::executor;
  co_await consume(std::move(state), std::move(receiver), options, executor);
}

// The consumer coroutine is created here but starts only once spawned. Its runs are spawned on the
// same executor.
scheduler::TaskHandle spawn_event_consumer(asio::any_io_executor executor,
                                           std::shared_ptr<scheduler::SchedulerState> state,
                                           scheduler::EventReceiver receiver,
                                           ReporterOptions options) {
  auto reporter = consume(std::move(state), std::move(receiver), options, executor);
  return scheduler::spawn_task(std::move(executor), std::move(reporter));
}

}  // namespace velmora::event_consumer
