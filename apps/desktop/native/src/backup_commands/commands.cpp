#include "backup_commands/commands.hpp"

#include <array>
#include <boost/asio/co_spawn.hpp>
#include <string_view>

#include "backup_commands/http_client.hpp"
#include "scheduler/operations.hpp"
#include "scheduler/task.hpp"

namespace velmora::backup_commands {

namespace {

using scheduler::SchedulerState;

constexpr std::array<std::string_view, 4> kCommands = {
    "scheduler_start", "scheduler_stop", "scheduler_status", "scheduler_sync_from_api"};

std::string missing_state(std::string_view command) {
  return "state not managed for the argument `state` of " + std::string(command) +
         ": no value of this type was registered with the host";
}

// The host's argument rule: a JSON string member of the argument object.
std::expected<std::string, std::string> string_argument(const nlohmann::json& args,
                                                        std::string_view key,
                                                        std::string_view command) {
  const std::string prefix =
      "invalid argument `" + std::string(key) + "` of " + std::string(command) + ": ";
  if (!args.is_object() || !args.contains(key)) {
    return std::unexpected(prefix + "the command misses the required key " + std::string(key));
  }
  const auto& value = args.at(std::string(key));
  if (!value.is_string()) return std::unexpected(prefix + "expected a string");
  return value.get<std::string>();
}

boost::asio::awaitable<host::InvokeResult> sync_from_api(std::shared_ptr<SchedulerState> state,
                                                         nlohmann::json args,
                                                         CommandOptions options) {
  constexpr std::string_view kName = "scheduler_sync_from_api";
  if (!state) co_return std::unexpected(missing_state(kName));
  auto base = string_argument(args, "apiBaseUrl", kName);
  if (!base) co_return std::unexpected(base.error());
  auto token = string_argument(args, "accessToken", kName);
  if (!token) co_return std::unexpected(token.error());

  std::string trimmed = *base;
  while (!trimmed.empty() && trimmed.back() == '/') trimmed.pop_back();
  co_await scheduler::store_credentials(*state, trimmed, *token);

  auto answer = co_await fetch_backup_jobs(trimmed, std::move(*token), options.sync_timeout);
  if (!answer) co_return std::unexpected(answer.error());

  std::vector<scheduler::ScheduledJob> rows;
  rows.reserve(answer->data.size());
  for (const auto& job : answer->data) rows.push_back(scheduler::job_row(job));
  auto added = co_await scheduler::apply_job_list(*state, std::move(rows));
  if (!added) co_return std::unexpected(added.error().text());
  co_return nlohmann::json(*added);
}

boost::asio::awaitable<host::InvokeResult> run_command(std::string name,
                                                       std::shared_ptr<SchedulerState> state,
                                                       nlohmann::json args,
                                                       CommandOptions options) {
  if (name == "scheduler_sync_from_api") {
    co_return co_await sync_from_api(std::move(state), std::move(args), std::move(options));
  }
  if (!state) co_return std::unexpected(missing_state(name));
  if (name == "scheduler_start") {
    auto started = co_await scheduler::start_scheduler(*state, options.executor, options.cron);
    if (!started) co_return std::unexpected(started.error().text());
    co_return nlohmann::json(nullptr);
  }
  if (name == "scheduler_stop") {
    co_await scheduler::stop_scheduler(*state);
    co_return nlohmann::json(nullptr);
  }
  auto status = co_await scheduler::scheduler_status(*state);
  // Ordered JSON: the page sees the record's own key order.
  co_return status.to_json();
}

boost::asio::awaitable<void> answer(std::string name, std::shared_ptr<SchedulerState> state,
                                    nlohmann::json args, host::Responder respond,
                                    CommandOptions options) {
  // The errors a command can have are answers; an exception is a fault and ends the process
  // (the task's completion), it is not dressed up as an answer.
  auto result =
      co_await run_command(std::move(name), std::move(state), std::move(args), std::move(options));
  respond(std::move(result));
}

}  // namespace

boost::asio::awaitable<std::expected<scheduler::ApiBackupJobsResponse, std::string>>
fetch_backup_jobs(std::string base_url, std::string access_token,
                  std::chrono::milliseconds timeout) {
  const std::string url = base_url + kJobListPath;
  auto client = http::Client::create(timeout);
  if (!client) co_return std::unexpected("HTTP client init: " + client.error());
  // A named request: g++ 12 mishandles braced temporaries inside co_await expressions.
  http::Request request{"GET", url, std::move(access_token), std::nullopt};
  auto response = co_await (*client)->send(std::move(request));
  if (!response) co_return std::unexpected("API çağrı hatası: " + response.error().text());
  if (response->status < 200 || response->status > 299) {
    const std::string body =
        response->body_complete ? http::lossy_utf8(response->body) : std::string();
    co_return std::unexpected("API HTTP " + http::status_text(response->status) + ": " + body);
  }
  if (!response->body_complete) {
    co_return std::unexpected("API yanıt parse hatası: " +
                              http::Error{http::Error::Kind::body, url, {}}.text());
  }
  auto parsed = scheduler::read_backup_jobs_response(response->body);
  if (!parsed) {
    co_return std::unexpected("API yanıt parse hatası: " +
                              http::Error{http::Error::Kind::decode, {}, parsed.error()}.text());
  }
  co_return std::move(*parsed);
}

bool dispatch_command(const std::shared_ptr<SchedulerState>& state, const std::string& name,
                      nlohmann::json args, host::Responder respond, const CommandOptions& options) {
  bool known = false;
  for (auto command : kCommands) known = known || name == command;
  if (!known) return false;
  boost::asio::co_spawn(options.executor,
                        answer(name, state, std::move(args), std::move(respond), options),
                        scheduler::fatal_on_exception);
  return true;
}

host::CommandHandler command_handler(std::shared_ptr<SchedulerState> state,
                                     CommandOptions options) {
  return [state = std::move(state), options = std::move(options)](
             const std::string& name, nlohmann::json args, host::Responder respond) {
    if (!dispatch_command(state, name, std::move(args), respond, options)) {
      respond(std::unexpected("Command " + name + " not found"));
    }
  };
}

}  // namespace velmora::backup_commands
