// Path operations. The user folders come from a file, so these run on the workers too.
#include "host/ipc/args.hpp"
#include "host/ipc/paths.hpp"
#include "host/ipc/router.hpp"

namespace velmora::host {

namespace {

// The "paths" field must be an array whose every element is a string; a missing field, a non-array
// or any other element fails the call, and the order is kept.
std::vector<std::string> path_list(const nlohmann::json& a, std::string_view command) {
  const auto* v = args::find(a, "paths");
  if (!v || !v->is_array()) args::fail(command, "paths", "a list of strings");
  std::vector<std::string> out;
  for (const auto& p : *v) {
    if (!p.is_string()) args::fail(command, "paths", "a list of strings");
    out.push_back(p.get<std::string>());
  }
  return out;
}

}  // namespace

void register_path_plugin(Router& router) {
  using W = Router::Where;
  // Copied by value into the resolve_directory handler, so that handler does not hold the router.
  const std::string identifier = router.config().identifier;

  router.add(
      "plugin:path|resolve_directory",
      [identifier](Router::Call& c) {
        const auto id = args::integer(c.args, "directory", c.command);
        // The integer id is narrowed to int before the lookup.
        auto dir = paths::base_directory(static_cast<int>(id), identifier);
        if (!dir) {
          c.respond(std::unexpected("unknown base directory: " + std::to_string(id)));
          return;
        }
        // An absent or empty "path" answers the base folder itself; otherwise join normalises the
        // result, so ".." pieces are collapsed against the base folder.
        if (auto sub = args::opt_string(c.args, "path", c.command); sub && !sub->empty()) {
          *dir = paths::join(*dir, *sub);
        }
        c.respond(nlohmann::json(*dir));
      },
      W::worker);

  router.add(
      "plugin:path|join",
      [](Router::Call& c) {
        std::string joined;
        for (const auto& p : path_list(c.args, c.command)) {
          // A later absolute piece does not restart the path; pieces are appended.
          joined = joined.empty() ? p : joined + "/" + p;
        }
        // An empty list joins to "", which normalize turns into ".".
        c.respond(nlohmann::json(paths::normalize(joined)));
      },
      W::worker);

  router.add(
      "plugin:path|resolve",
      [](Router::Call& c) {
        std::string resolved;
        for (const auto& p : path_list(c.args, c.command)) {
          // Unlike join, an absolute piece restarts the result: {"a","/b","c"} gives "/b/c"; a
          // relative result is then made absolute against the working folder, and an empty list
          // gives the working folder.
          resolved = paths::is_absolute(p) || resolved.empty() ? p : resolved + "/" + p;
        }
        c.respond(nlohmann::json(paths::absolute(resolved)));
      },
      W::worker);

  // Each of these reads one "path" string and answers the function's result as is.
  const std::pair<const char*, std::string (*)(std::string_view)> unary[] = {
      {"plugin:path|dirname", paths::dirname},
      {"plugin:path|extname", paths::extname},
      {"plugin:path|normalize", paths::normalize},
  };
  for (const auto& [key, fn] : unary) {
    router.add(
        key,
        [fn](Router::Call& c) {
          c.respond(nlohmann::json(fn(args::string(c.args, "path", c.command))));
        },
        W::worker);
  }

  router.add(
      "plugin:path|basename",
      [](Router::Call& c) {
        auto base = paths::basename(args::string(c.args, "path", c.command));
        // The suffix is stripped only when the name is longer than it: "a.txt" with ext ".txt"
        // gives "a", but ".txt" stays ".txt".
        if (auto ext = args::opt_string(c.args, "ext", c.command);
            ext && !ext->empty() && base.size() > ext->size() && base.ends_with(*ext)) {
          base.resize(base.size() - ext->size());
        }
        c.respond(nlohmann::json(base));
      },
      W::worker);

  router.add(
      "plugin:path|is_absolute",
      [](Router::Call& c) {
        // Tests the leading '/' of the raw string only; nothing is normalised.
        c.respond(nlohmann::json(paths::is_absolute(args::string(c.args, "path", c.command))));
      },
      W::worker);
}

}  // namespace velmora::host
