// Fuzz entry: the argument records of host operations. The input is a JSON text (the page's
// arguments); the readers of argument members and the path operations that read them must
// answer with a value or an argument error, never crash or hang.
#include <cstddef>
#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <string_view>

#include "host/ipc/args.hpp"
#include "host/ipc/router.hpp"

namespace {

using namespace velmora::host;

struct NoSink final : ChannelSink {
  void send(std::int64_t, nlohmann::json, bool) override {}
};

// Operations whose handlers only read their arguments and compute (no file is touched).
constexpr const char* kCommands[] = {
    "plugin:path|basename", "plugin:path|dirname",   "plugin:path|extname",
    "plugin:path|is_absolute", "plugin:path|join",   "plugin:path|normalize",
    "plugin:path|resolve",  "plugin:app|version",    "plugin:app|name",
};

void read_members(const nlohmann::json& a) {
  constexpr std::string_view kCommand = "fuzz";
  for (std::string_view name : {"path", "paths", "rid", "key", "options", "onEvent"}) {
    try {
      (void)args::string(a, name, kCommand);
    } catch (const ArgError&) {
    }
    try {
      (void)args::opt_string(a, name, kCommand);
    } catch (const ArgError&) {
    }
    try {
      (void)args::integer(a, name, kCommand);
    } catch (const ArgError&) {
    }
    try {
      (void)args::opt_bool(a, name, kCommand, false);
    } catch (const ArgError&) {
    }
    try {
      (void)args::channel(a, name, kCommand);
    } catch (const ArgError&) {
    }
  }
  try {
    (void)args::options(a, kCommand);
  } catch (const ArgError&) {
  }
  (void)to_text(a);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Router router = [] {
    RouterConfig config;
    config.identifier = "com.velmora.desktop";
    config.version = "0.1.0";
    return Router(config, std::make_shared<NoSink>());
  }();
  static const bool registered = [] {
    register_core_plugins(router);
    return true;
  }();
  (void)registered;
  if (size == 0) return 0;
  // The first byte picks the operation; the rest is its argument text.
  const char* command = kCommands[data[0] % std::size(kCommands)];
  auto parsed = nlohmann::json::parse(reinterpret_cast<const char*>(data) + 1,
                                      reinterpret_cast<const char*>(data) + size, nullptr, false);
  if (parsed.is_discarded()) return 0;
  read_members(parsed);
  auto promise = std::make_shared<std::promise<InvokeResult>>();
  auto answered = promise->get_future();
  router.invoke(command, parsed, Caller{"main", true},
                [promise](InvokeResult r) { promise->set_value(std::move(r)); });
  auto result = answered.get();
  if (result) (void)to_text(*result);
  return 0;
}
