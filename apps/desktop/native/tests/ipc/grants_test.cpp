// The operations the host registers: those of the builder's plugins, in the builder's order.
#include "host/ipc/gtk/plugins.hpp"
#include "host/ipc/scripts.hpp"
#include "test_support.hpp"

namespace velmora::host::testing {
namespace {

const std::vector<std::string> kBuilderPlugins = {"shell", "fs",      "dialog",
                                                  "store", "updater", "process"};

std::expected<std::vector<std::string>, std::string> register_for(
    Router& router, const std::vector<std::string>& plugins) {
  return register_plugins(
      router, plugins, [] { return static_cast<GtkWindow*>(nullptr); },
      [] { return static_cast<WebKitWebView*>(nullptr); });
}

TEST(Grants, EveryGrantedOperationHasAHandler) {
  Router router(test_config("/nonexistent"), std::make_shared<RecordingSink>());
  ASSERT_TRUE(register_for(router, kBuilderPlugins).has_value());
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

TEST(Grants, PluginsComeFromTheBuildersListInItsOrder) {
  struct Case {
    const char* name;
    std::vector<std::string> plugins;
    std::vector<std::string> scripts;  // the plugins' start-up scripts, in order
    std::vector<const char*> present, absent;
  };
  const Case cases[] = {
      {"the builder's list",
       kBuilderPlugins,
       {scripts::links(), scripts::dialogs()},
       {"plugin:shell|spawn", "plugin:fs|mkdir", "plugin:dialog|confirm", "plugin:store|load",
        "plugin:updater|check", "plugin:process|restart"},
       {}},
      {"dialog before shell",
       {"dialog", "shell"},
       {scripts::dialogs(), scripts::links()},
       {"plugin:dialog|message", "plugin:shell|open"},
       {"plugin:store|load", "plugin:fs|mkdir"}},
      {"no plugins",
       {},
       {},
       {"plugin:path|join", "plugin:app|version", "plugin:window|title"},
       {"plugin:shell|execute", "plugin:dialog|confirm", "plugin:process|exit"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Router router(test_config("/nonexistent"), std::make_shared<RecordingSink>());
    auto scripts = register_for(router, c.plugins);
    ASSERT_TRUE(scripts.has_value()) << scripts.error();
    EXPECT_EQ(*scripts, c.scripts);
    for (const char* key : c.present) EXPECT_TRUE(router.has_handler(key)) << key;
    for (const char* key : c.absent) EXPECT_FALSE(router.has_handler(key)) << key;
  }

  Router router(test_config("/nonexistent"), std::make_shared<RecordingSink>());
  auto unknown = register_for(router, {"shell", "clipboard"});
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error(), "unknown plugin: clipboard");
}

}  // namespace
}  // namespace velmora::host::testing
