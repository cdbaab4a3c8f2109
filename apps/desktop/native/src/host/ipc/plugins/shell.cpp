// Side-car runner (execute to completion, spawn with streamed lines) and the link opener.
#include <gio/gio.h>

#include <memory>
#include <mutex>
#include <regex>

#include "host/ipc/args.hpp"
#include "host/ipc/child_process.hpp"
#include "host/ipc/paths.hpp"
#include "host/ipc/router.hpp"
#include "log/log.hpp"

namespace velmora::host {

namespace {

// Log target under which this file's messages are recorded.
constexpr std::string_view kTarget = "velmora_desktop_lib::host::shell";
using json = nlohmann::json;

// `program` is the name as the page passed it; `child.program` becomes the resolved executable
// path.
struct SidecarRequest {
  std::string program;
  ChildSpec child;
};

// A missing field gives an empty list; a non-array or any non-string element fails the call.
std::vector<std::string> string_list(const json& a, std::string_view name,
                                     std::string_view command) {
  std::vector<std::string> out;
  const auto* v = args::find(a, name);
  if (!v) return out;
  if (!v->is_array()) args::fail(command, name, "a list of strings");
  for (const auto& x : *v) {
    if (!x.is_string()) args::fail(command, name, "a list of strings");
    out.push_back(x.get<std::string>());
  }
  return out;
}

// Checks the request against the call's command scopes and the side-car list; only then is
// the executable's path known.
SidecarRequest checked_request(const Router& router, const Router::Call& c) {
  SidecarRequest req;
  req.program = args::string(c.args, "program", c.command);
  const auto options = args::options(c.args, c.command);
  const bool sidecar = args::opt_bool(options, "sidecar", c.command, false);
  req.child.args = string_list(c.args, "args", c.command);
  if (const auto* env = args::find(options, "env")) {
    if (!env->is_object()) args::fail(c.command, "options.env", "a map of strings");
    for (const auto& [k, v] : env->items()) {
      if (!v.is_string()) args::fail(c.command, "options.env", "a map of strings");
      req.child.env[k] = v.get<std::string>();
    }
  }

  // Only grants with a scope id naming a known scope take part; the rest are skipped.
  std::vector<const CommandScope*> scopes;
  for (const auto& grant : c.grants) {
    if (!grant.scope_id) continue;
    if (const auto* scope = command_scope(*grant.scope_id)) scopes.push_back(scope);
  }
  // The scope check is told only whether any arguments were given, not what they are.
  auto admitted = check_command_scopes(scopes, {req.program, sidecar, !req.child.args.empty()});
  if (!admitted) throw ArgError(admitted.error());
  // Even when a scope admits the program, one not asked for as a side-car is refused here, so only
  // side-cars are ever started.
  if (!sidecar) throw ArgError("program not allowed on the configured shell scope: " + req.program);

  const auto& sidecars = router.config().sidecars;
  // The name must equal a configured entry exactly.
  if (std::find(sidecars.begin(), sidecars.end(), req.program) == sidecars.end()) {
    throw ArgError("sidecar not configured under externalBin: " + req.program);
  }
  // "binaries/kopia" is installed as "kopia" beside the program.
  const auto dir =
      router.config().sidecar_dir.empty() ? paths::executable_dir() : router.config().sidecar_dir;
  // Only the last piece of the name is kept: "bin/tool" with dir "/opt/app" gives "/opt/app/tool";
  // an empty configured sidecar_dir means the executable's own folder.
  req.child.program = paths::join(dir, paths::basename(req.program));
  return req;
}

// Code and signal are each null when the exit did not carry them.
json exit_payload(const ChildExit& e) {
  return {{"code", e.code ? json(*e.code) : json(nullptr)},
          {"signal", e.signal ? json(*e.signal) : json(nullptr)}};
}

// Collects both streams whole in memory and answers once, at exit, with code, signal, stdout and
// stderr; nothing reaches the page before then.
void execute(Router& router, Router::Call& c) {
  auto req = checked_request(router, c);
  // The environment may carry secrets: it is never logged.
  log::debug(kTarget, "running side-car",
             {{"program", req.program}, {"args", std::to_string(req.child.args.size())}});
  struct Output {
    std::string out, err;
  };
  // Shared because the callbacks run after execute has returned and must keep the buffers alive.
  auto output = std::make_shared<Output>();
  // The exit callback holds its own copy of the answer function rather than the Call.
  auto respond = c.respond;
  auto started =
      start_child(req.child, ChildCallbacks{
                                 [output](Stream s, std::string_view bytes) {
                                   (s == Stream::out ? output->out : output->err) += bytes;
                                 },
                                 [output](const std::string& error) {
                                   // Each error text starts on its own line: a newline is added
                                   // first when stderr ends mid-line.
                                   if (!output->err.empty() && output->err.back() != '\n')
                                     output->err += '\n';
                                   output->err += error;
                                 },
                                 [output, respond](ChildExit e) {
                                   auto result = exit_payload(e);
                                   result["stdout"] = std::move(output->out);
                                   result["stderr"] = std::move(output->err);
                                   respond(std::move(result));
                                 },
                             });
  // A child that could not start is answered with the start error instead.
  if (!started) respond(std::unexpected(started.error()));
}

// Answers with what start_child returned, then streams events on the page's channel: a Stdout or
// Stderr event per line, Error events, and Terminated as the final event, sent with last set.
void spawn(Router& router, Router::Call& c) {
  auto req = checked_request(router, c);
  const auto channel = args::channel(c.args, "onEvent", c.command);
  log::debug(kTarget, "spawning side-car",
             {{"program", req.program}, {"args", std::to_string(req.child.args.size())}});
  auto sink = router.sink_ptr();
  struct Lines {
    LineSplitter out, err;
  };
  // One splitter per stream, so partial lines of stdout and stderr never mix.
  auto lines = std::make_shared<Lines>();
  auto send = [sink, channel](const char* event, json payload, bool last = false) {
    sink->send(channel, json{{"event", event}, {"payload", std::move(payload)}}, last);
  };
  // The reader thread waits until the pid has been answered, so the page sees it first.
  auto gate = std::make_shared<std::mutex>();
  // Taken before the child starts and released only when `hold` leaves scope at the end of spawn,
  // after the answer; each callback's empty lock_guard blocks until then.
  std::unique_lock hold(*gate);
  auto started = start_child(
      req.child, ChildCallbacks{
                    [lines, send, gate](Stream s, std::string_view bytes) {
                      { std::lock_guard wait(*gate); }
                      auto& splitter = s == Stream::out ? lines->out : lines->err;
                      splitter.feed(bytes, [&](std::string line) {
                        send(s == Stream::out ? "Stdout" : "Stderr", std::move(line));
                      });
                    },
                    [send, gate](const std::string& error) {
                      { std::lock_guard wait(*gate); }
                      send("Error", error);
                    },
                    [lines, send, gate](ChildExit e) {
                      { std::lock_guard wait(*gate); }
                      // Unfinished final lines are flushed before Terminated, so Terminated stays
                      // the last event on the channel.
                      lines->out.finish([&](std::string line) { send("Stdout", std::move(line)); });
                      lines->err.finish([&](std::string line) { send("Stderr", std::move(line)); });
                      send("Terminated", exit_payload(e), true);
                    },
                });
  if (!started) {
    // The start error is answered in place of a value.
    c.respond(std::unexpected(started.error()));
    return;
  }
  c.respond(json(*started));
}

// A case-sensitive prefix check on the raw text.
bool openable_address(std::string_view s) {
  return s.starts_with("http://") || s.starts_with("https://") || s.starts_with("mailto:") ||
         s.starts_with("tel:");
}

void open(Router& router, Router::Call& c) {
  const auto path = args::string(c.args, "path", c.command);
  const auto settings = router.config().plugin_settings;
  json setting = false;
  if (settings.is_object() && settings.contains("shell") && settings["shell"].is_object()) {
    setting = settings["shell"].value("open", json(false));
  }
  bool allowed = false;
  if (setting.is_boolean()) {
    allowed = setting.get<bool>() && openable_address(path);
  } else if (setting.is_string()) {
    try {
      allowed = std::regex_match(path, std::regex(setting.get<std::string>()));
    } catch (const std::regex_error&) {
      allowed = false;
    }
  }
  if (!allowed) {
    log::warn(kTarget,
              "Tried to call the shell open operation, but the plugin configuration denies calls "
              "from the "
              "pages; set plugins.shell.open to true or to a validation pattern to allow it");
    throw ArgError(
        "Scoped command argument at position 0 was found, but failed validation: no address "
        "may be opened");
  }
  GError* error = nullptr;
  // GIO starts the default handler for the address; on failure its message, or "unknown error"
  // when none was set, goes into the thrown error after the GError is freed.
  if (!g_app_info_launch_default_for_uri(path.c_str(), nullptr, &error)) {
    std::string text = error ? error->message : "unknown error";
    g_clear_error(&error);
    throw ArgError("failed to open " + path + ": " + text);
  }
  c.respond(json(nullptr));
}

}  // namespace

// All three commands run on the router's workers.
void register_shell_plugin(Router& router) {
  using W = Router::Where;
  router.add(
      "plugin:shell|execute", [&router](Router::Call& c) { execute(router, c); }, W::worker);
  router.add(
      "plugin:shell|spawn", [&router](Router::Call& c) { spawn(router, c); }, W::worker);
  router.add(
      "plugin:shell|open", [&router](Router::Call& c) { open(router, c); }, W::worker);
}

}  // namespace velmora::host
