// Fuzz entry: a store file with any content, opened and read through the page bridge as the
// interface does (load, get, keys, entries, close). A file that is not a JSON object must be
// refused with an error answer; nothing may crash or hang.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>

#include "host/ipc/router.hpp"

namespace {

using velmora::host::Caller;
using velmora::host::InvokeResult;
using velmora::host::Router;
using velmora::host::RouterConfig;

struct NoSink final : velmora::host::ChannelSink {
  void send(std::int64_t, nlohmann::json, bool) override {}
};

struct Bridge {
  Bridge() {
    // HOME and the data folder below a private temporary folder.
    std::string pattern = (std::filesystem::temp_directory_path() / "velmora-fuzz-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    ::setenv("HOME", pattern.c_str(), 1);
    ::unsetenv("XDG_DATA_HOME");
    data = std::filesystem::path(pattern) / ".local/share/com.velmora.desktop";
    std::filesystem::create_directories(data);
    RouterConfig config;
    config.identifier = "com.velmora.desktop";
    config.version = "0.1.0";
    router = std::make_unique<Router>(config, std::make_shared<NoSink>());
    velmora::host::register_core_plugins(*router);
  }

  InvokeResult call(const std::string& key, nlohmann::json args) {
    auto promise = std::make_shared<std::promise<InvokeResult>>();
    auto answered = promise->get_future();
    router->invoke(key, std::move(args), Caller{"main", true},
                   [promise](InvokeResult r) { promise->set_value(std::move(r)); });
    return answered.get();
  }

  std::filesystem::path data;
  std::unique_ptr<Router> router;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Bridge bridge;
  {
    std::ofstream out(bridge.data / "fuzz.json", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  auto rid = bridge.call("plugin:store|load", {{"path", "fuzz.json"}});
  if (!rid) return 0;
  if (!rid->json().is_number_integer()) __builtin_trap();
  (void)bridge.call("plugin:store|get", {{"rid", rid->json()}, {"key", "locale"}});
  (void)bridge.call("plugin:store|keys", {{"rid", rid->json()}});
  (void)bridge.call("plugin:store|entries", {{"rid", rid->json()}});
  if (!bridge.call("plugin:resources|close", {{"rid", rid->json()}})) __builtin_trap();
  return 0;
}
