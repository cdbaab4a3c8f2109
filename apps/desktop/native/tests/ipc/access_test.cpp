// Which invokes reach their operation, and the exact text of each refusal.
#include <filesystem>

#include "host/ipc/router.hpp"
#include "test_support.hpp"

namespace velmora::host::testing {
namespace {

using json = nlohmann::json;

struct AccessCase {
  const char* name;
  const char* key;
  const char* args;  // JSON; {APPDATA} and {HOME} are replaced by the test's folders
  bool local;
  const char* error;  // nullptr: admitted and answered successfully
};

std::string expand_vars(std::string text, const std::string& what, const std::string& with) {
  for (auto pos = text.find(what); pos != std::string::npos;
       pos = text.find(what, pos + with.size())) {
    text.replace(pos, what.size(), with);
  }
  return text;
}

const AccessCase kCases[] = {
    {"store load is admitted", "plugin:store|load", R"({"path":"velmora.json"})", true, nullptr},
    {"fs write is not granted", "plugin:fs|write_text_file", R"({"path":"{APPDATA}/Velmora/x"})",
     true, "Command plugin:fs|write_text_file not allowed by ACL"},
    {"fs remove is not granted", "plugin:fs|remove", R"({"path":"{APPDATA}/Velmora/x"})", true,
     "Command plugin:fs|remove not allowed by ACL"},
    {"child kill is not granted", "plugin:shell|kill", R"({"pid":1})", true,
     "Command plugin:shell|kill not allowed by ACL"},
    {"child stdin is not granted", "plugin:shell|stdin_write", R"({"pid":1,"buffer":"x"})", true,
     "Command plugin:shell|stdin_write not allowed by ACL"},
    {"unknown plugin", "plugin:clipboard|read_text", "{}", true,
     "Command plugin:clipboard|read_text not allowed by ACL"},
    {"side-car execute with the flag", "plugin:shell|execute",
     R"({"program":"binaries/kopia","args":["exit","0"],"options":{"sidecar":true,"env":{}}})",
     true, nullptr},
    {"side-car execute without the flag", "plugin:shell|execute",
     R"({"program":"binaries/kopia","args":["exit","0"],"options":{"env":{}}})", true,
     "The scoped command was called with the improper sidecar flag set"},
    {"another program", "plugin:shell|execute",
     R"({"program":"/bin/sh","args":["-c","true"],"options":{}})", true,
     "program not allowed on the configured shell scope: /bin/sh"},
    {"another side-car name", "plugin:shell|spawn",
     R"({"program":"binaries/rclone","args":[],"options":{"sidecar":true},"onEvent":"__CHANNEL__:1"})",
     true, "program not allowed on the configured shell scope: binaries/rclone"},
    {"mkdir below Velmora", "plugin:fs|mkdir",
     R"({"path":"{APPDATA}/Velmora/repo/acc-1","options":{"recursive":true}})", true, nullptr},
    {"mkdir of an existing folder again", "plugin:fs|mkdir",
     R"({"path":"{APPDATA}/Velmora/repo/acc-1","options":{"recursive":true}})", true, nullptr},
    {"mkdir inside secrets", "plugin:fs|mkdir",
     R"({"path":"{APPDATA}/Velmora/secrets/k","options":{"recursive":true}})", true,
     "forbidden path: {APPDATA}/Velmora/secrets/k"},
    {"mkdir of secrets itself", "plugin:fs|mkdir",
     R"({"path":"{APPDATA}/Velmora/secrets","options":{"recursive":true}})", true,
     "forbidden path: {APPDATA}/Velmora/secrets"},
    {"mkdir in home outside the roots", "plugin:fs|mkdir",
     R"({"path":"{HOME}/elsewhere","options":{"recursive":true}})", true,
     "forbidden path: {HOME}/elsewhere"},
    {"dot-dot into secrets", "plugin:fs|mkdir",
     R"({"path":"{APPDATA}/Velmora/repo/../secrets/k","options":{"recursive":true}})", true,
     "forbidden path: {APPDATA}/Velmora/secrets/k"},
    {"dot-dot out of the roots", "plugin:fs|exists", R"({"path":"{HOME}/Documents/../.ssh"})", true,
     "forbidden path: {HOME}/.ssh"},
    {"documents folder is a root", "plugin:fs|mkdir",
     R"({"path":"{HOME}/Documents/restore","options":{"recursive":true}})", true, nullptr},
    {"app command without a dispatcher", "scheduler_status", "{}", true,
     "Command scheduler_status not found"},
    {"link opening is refused by the shell setting", "plugin:shell|open",
     R"({"path":"https://example.org"})", true,
     "Scoped command argument at position 0 was found, but failed validation: no address may be "
     "opened"},
    {"updater without its settings", "plugin:updater|check", "{}", true,
     "the updater settings have no `pubkey`"},
    {"another page: store", "plugin:store|load", R"({"path":"velmora.json"})", false,
     "Command plugin:store|load not allowed by ACL"},
    {"another page: app command", "scheduler_status", "{}", false,
     "Command scheduler_status not allowed by ACL"},
    {"malformed arguments", "plugin:store|load", R"({"path":7})", true,
     "invalid argument `path` of load: expected a string"},
    // A NUL in what the page sent is kept, shown as "\0", in the refusal text.
    {"NUL in a file path", "plugin:fs|exists", R"({"path":"/etc/passwd\u0000/x"})", true,
     "forbidden path: /etc/passwd\\0/x"},
    {"NUL in a side-car name", "plugin:shell|execute",
     R"({"program":"binaries/kopia\u0000/bin/sh","args":[],"options":{"sidecar":true}})", true,
     "program not allowed on the configured shell scope: binaries/kopia\\0/bin/sh"},
    {"NUL in a store name", "plugin:store|load", R"({"path":"velmora.json\u0000.bak"})", true,
     "forbidden path: {APPDATA}/velmora.json\\0.bak"},
};

class AccessTest : public TempHome {};

TEST_F(AccessTest, InvokesAreAdmittedOrRefusedAsGranted) {
  Router router(test_config(sidecar_dir()), std::make_shared<RecordingSink>());
  register_core_plugins(router);
  const std::string appdata = app_data().string();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto args = json::parse(
        expand_vars(expand_vars(c.args, "{APPDATA}", appdata), "{HOME}", home.string()));
    auto result = invoke_sync(router, c.key, args, c.local);
    if (c.error) {
      ASSERT_FALSE(result.has_value()) << *result;
      EXPECT_EQ(result.error(),
                expand_vars(expand_vars(c.error, "{APPDATA}", appdata), "{HOME}", home.string()));
    } else {
      EXPECT_TRUE(result.has_value()) << result.error();
    }
  }
  // Refused folders were not created; the admitted ones were.
  EXPECT_TRUE(std::filesystem::is_directory(app_data() / "Velmora/repo/acc-1"));
  EXPECT_FALSE(std::filesystem::exists(app_data() / "Velmora/secrets"));
  EXPECT_FALSE(std::filesystem::exists(home / "elsewhere"));
}

TEST(CommandScopes, DenyEntriesRefuseBeforeAllowEntriesAreConsulted) {
  const nlohmann::json kopia = {{"name", "binaries/kopia"}, {"sidecar", true}, {"args", true}};
  const CommandScope allow_only{json::array({kopia}), json::array()};
  const CommandScope deny_kopia{json::array({kopia}), json::array({{{"name", "binaries/kopia"}}})};
  const CommandScope deny_elsewhere{json::array(), json::array({{{"name", "binaries/kopia"}}})};
  const CommandScope deny_plain_only{
      json::array({kopia}), json::array({{{"name", "binaries/kopia"}, {"sidecar", false}}})};
  const std::string refused = "program not allowed on the configured shell scope: binaries/kopia";
  struct Case {
    const char* name;
    std::vector<const CommandScope*> scopes;
    ScopedProgram request;
    std::string error;  // empty: admitted
  };
  const Case cases[] = {
      {"allowed", {&allow_only}, {"binaries/kopia", true, true}, ""},
      {"denied in the same scope", {&deny_kopia}, {"binaries/kopia", true, true}, refused},
      {"denied by another matching entry's scope",
       {&allow_only, &deny_elsewhere},
       {"binaries/kopia", true, false},
       refused},
      {"deny names the other side-car flag",
       {&deny_plain_only},
       {"binaries/kopia", true, true},
       ""},
      {"deny with the flag it names", {&deny_plain_only}, {"binaries/kopia", false, true}, refused},
      {"not allowed",
       {&allow_only},
       {"binaries/rclone", true, true},
       "program not allowed on the configured shell scope: binaries/rclone"},
      {"wrong flag",
       {&allow_only},
       {"binaries/kopia", false, true},
       "The scoped command was called with the improper sidecar flag set"},
      {"no scope at all", {}, {"binaries/kopia", true, true}, refused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = check_command_scopes(c.scopes, c.request);
    if (c.error.empty()) {
      EXPECT_TRUE(r.has_value()) << r.error();
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error(), c.error);
    }
  }
}

TEST_F(AccessTest, ApplicationCommandsGoToTheDispatcherWithoutAGrant) {
  auto config = test_config(sidecar_dir());
  std::string seen;
  config.app_commands = [&seen](const std::string& name, json args, Responder respond) {
    seen = name + " " + args.dump();
    respond(json{{"running", false}});
  };
  Router router(std::move(config), std::make_shared<RecordingSink>());
  auto result = invoke_sync(router, "scheduler_status", json{{"x", 1}});
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->json()["running"], false);
  EXPECT_EQ(seen, R"(scheduler_status {"x":1})");
}

TEST_F(AccessTest, GrantedDialogOperationReachesItsHandler) {
  Router router(test_config(sidecar_dir()), std::make_shared<RecordingSink>());
  router.add(
      "plugin:dialog|confirm",
      [](Router::Call& c) { c.respond(json(c.args["message"] == "Silinsin mi?")); },
      Router::Where::caller_thread);
  auto result = invoke_sync(router, "plugin:dialog|confirm", json{{"message", "Silinsin mi?"}});
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, json(true));
}

}  // namespace
}  // namespace velmora::host::testing
