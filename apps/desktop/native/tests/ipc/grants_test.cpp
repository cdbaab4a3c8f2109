// A granted operation without a handler would answer "not found" instead of working.
#include "host/ipc/gtk/plugins.hpp"
#include "test_support.hpp"

namespace velmora::host::testing {
namespace {

TEST(Grants, EveryGrantedOperationHasAHandler) {
  Router router(test_config("/nonexistent"), std::make_shared<RecordingSink>());
  register_all_plugins(
      router, [] { return static_cast<GtkWindow*>(nullptr); },
      [] { return static_cast<WebKitWebView*>(nullptr); });
  for (const auto& key : granted_keys()) EXPECT_TRUE(router.has_handler(key)) << key;
  // The operations the interface and the start-up scripts call are all among them.
  for (const char* key :
       {"plugin:store|load", "plugin:store|get", "plugin:store|set", "plugin:store|save",
        "plugin:store|delete", "plugin:path|resolve_directory", "plugin:path|join",
        "plugin:path|dirname", "plugin:fs|mkdir", "plugin:dialog|open", "plugin:dialog|message",
        "plugin:dialog|confirm", "plugin:shell|execute", "plugin:shell|spawn", "plugin:shell|open",
        "plugin:updater|check", "plugin:updater|download_and_install", "plugin:process|restart"}) {
    EXPECT_TRUE(check_access(key, Caller{"main", true}).has_value()) << key;
  }
}

}  // namespace
}  // namespace velmora::host::testing
