// The updater's operations as the page calls them, against a loopback update server.
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>

#include "files.hpp"
#include "host/ipc/plugins/updater.hpp"
#include "test_keys.hpp"
#include "test_limit.hpp"
#include "test_log.hpp"
#include "test_server.hpp"
#include "test_support.hpp"
#include "updater/record.hpp"
#include "updater/release.hpp"

namespace velmora::host {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using testing::invoke_sync;
using testing::RecordingSink;

constexpr char kEndpointPath[] = "/v1/desktop/update/{{target}}/{{arch}}/{{current_version}}";

using velmora::testing::read_file;

class UpdaterPlugin : public ::testing::Test {
 public:
  void SetUp() override {
    dir = velmora::testing::make_temp_folder("velmora-updater");
    exe = dir / "velmora-desktop";
    std::ofstream(exe, std::ios::binary) << "the program as installed";
    fs::permissions(exe, fs::perms(0755));
  }
  void TearDown() override {
    router.reset();
    fs::remove_all(dir);
  }

  void start(std::string endpoint, std::optional<std::string> pubkey, bool loopback_http = true) {
    sink = std::make_shared<RecordingSink>();
    router = std::make_unique<Router>(RouterConfig{.version = "0.1.0"}, sink);
    register_updater_plugin(*router, {.endpoints = {std::move(endpoint)},
                                      .pubkey = std::move(pubkey),
                                      .current_version = "0.1.0",
                                      .executable = exe.string(),
                                      .loopback_http = loopback_http});
  }
  void start() { start(server.base() + kEndpointPath, key.public_key()); }

  // The endpoint offers `version`, served from /files/next.
  void offer(const std::string& version, const std::string& file, const std::string& signature) {
    const json record = {{"version", version},
                         {"notes", "Yenilikler"},
                         {"pub_date", "2026-03-01T10:00:00Z"},
                         {"url", server.base() + "/files/next"},
                         {"signature", signature}};
    server.set_handler([record, file](const httplib::Request& req, httplib::Response& res) {
      if (req.path == "/files/next") {
        res.set_content(file, "application/octet-stream");
      } else {
        res.set_content(record.dump(), "application/json");
      }
    });
  }

  // A signature of an empty file as the release `version` of this computer.
  std::string signed_as(const std::string& version) const {
    return key.sign("", {.trusted_comment = updater::testing::release_comment(version)});
  }

  // Answers as JSON values, the way the page reads them.
  static std::expected<json, std::string> as_json(InvokeResult r) {
    if (!r) return std::unexpected(r.error());
    return r->json();
  }
  std::expected<json, std::string> check() {
    return as_json(invoke_sync(*router, "plugin:updater|check", json::object()));
  }
  std::expected<json, std::string> install(const json& rid, std::int64_t channel = 7) {
    return as_json(invoke_sync(*router, "plugin:updater|download_and_install",
                               {{"rid", rid}, {"onEvent", "__CHANNEL__:" + std::to_string(channel)}}));
  }

  const updater::testing::TestKey key;
  velmora::testing::TestServer server;
  std::shared_ptr<RecordingSink> sink;
  std::unique_ptr<Router> router;
  fs::path dir;
  fs::path exe;
};

TEST_F(UpdaterPlugin, OffersOnlyANewerVersion) {
  start();
  struct Case {
    std::function<void(UpdaterPlugin&)> serve;
    const char* offered;  // null: no update
  };
  const Case cases[] = {
      {[](UpdaterPlugin& t) {
         t.server.set_handler(
             [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
       },
       nullptr},
      {[](UpdaterPlugin& t) { t.offer("0.1.0", "", "sig"); }, nullptr},
      {[](UpdaterPlugin& t) { t.offer("0.0.9", "", "sig"); }, nullptr},
      {[](UpdaterPlugin& t) { t.offer("0.1.0-rc.1", "", "sig"); }, nullptr},
      {[](UpdaterPlugin& t) { t.offer("0.1.1-rc.1", "", t.signed_as("0.1.1-rc.1")); },
       "0.1.1-rc.1"},
      {[](UpdaterPlugin& t) { t.offer("0.10.0", "", t.signed_as("0.10.0")); }, "0.10.0"},
  };
  for (const auto& c : cases) {
    c.serve(*this);
    auto answer = check();
    ASSERT_TRUE(answer) << answer.error();
    if (!c.offered) {
      EXPECT_TRUE(answer->is_null()) << answer->dump();
      continue;
    }
    SCOPED_TRACE(c.offered);
    EXPECT_EQ((*answer)["version"], c.offered);
    EXPECT_EQ((*answer)["currentVersion"], "0.1.0");
    EXPECT_EQ((*answer)["date"], "2026-03-01T10:00:00Z");
    EXPECT_EQ((*answer)["body"], "Yenilikler");
    EXPECT_TRUE((*answer)["rid"].is_number_integer());
  }
  const auto asked = server.requests();
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked.front().target,
            "/v1/desktop/update/linux/" + std::string(updater::this_arch()) + "/0.1.0");
}

// What the signature alone refuses is never offered: the check answers no update, logs why
// once for each version, and downloads nothing.
TEST_F(UpdaterPlugin, AnOfferItsSignatureRefusesIsNoOffer) {
  struct Case {
    const char* name;
    std::function<std::string(UpdaterPlugin&)> signature;  // of the offer of 0.3.0
    const char* reason;
    bool placeholder_key = false;
  };
  const auto as = [](std::string comment) {
    return [comment](UpdaterPlugin& t) { return t.key.sign("", {.trusted_comment = comment}); };
  };
  const Case cases[] = {
      {"a genuine older release replayed as newer", as(updater::testing::release_comment("0.1.0")),
       "the update is signed as version 0.1.0, but offered as version 0.3.0"},
      {"signed by another key",
       [](UpdaterPlugin&) {
         return updater::testing::TestKey().sign(
             "", {.trusted_comment = updater::testing::release_comment("0.3.0")});
       },
       "the update is signed with a key other than this program's update-signing key"},
      {"for another architecture",
       as(updater::release_comment("0.3.0", updater::this_target(), "sparc64")),
       "the update is signed for the architecture \"sparc64\""},
      {"for another platform",
       as(updater::release_comment("0.3.0", "windows", updater::this_arch())),
       "the update is signed for the platform \"windows\""},
      {"a trusted comment altered",
       [](UpdaterPlugin& t) {
         auto signature = t.signed_as("0.3.0");
         signature.replace(signature.find("version=0.3.0"), 13, "version=0.3.1");
         return signature;
       },
       "the signature or its trusted comment has been altered"},
      {"a trusted comment longer than minisign accepts",
       as(updater::testing::release_comment("0.3.0") + " " + std::string(2 * 8192, 'x')),
       "its trusted comment line is longer than 8190 bytes"},
      {"a NUL byte in the trusted comment",
       as(updater::testing::release_comment("0.3.0") + std::string(" \0x", 3)),
       "its trusted comment holds a NUL byte"},
      {"a carriage return in the trusted comment",
       as(updater::testing::release_comment("0.3.0") + " \rx"),
       "its trusted comment holds a carriage return"},
      {"not a signature", [](UpdaterPlugin&) { return std::string("sig"); },
       "not a valid minisign signature"},
      {"the build's placeholder key", [](UpdaterPlugin& t) { return t.signed_as("0.3.0"); },
       "the update-signing public key of this program is not a valid public key", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    start(server.base() + kEndpointPath,
          c.placeholder_key ? "VELMORA_UPDATE_SIGNING_KEY_PLACEHOLDER_SET_AT_BUILD_TIME_0"
                            : key.public_key());
    offer("0.3.0", "the program", c.signature(*this));
    const velmora::testing::LogCapture log;
    for (int i = 0; i < 3; ++i) {
      auto answer = check();
      ASSERT_TRUE(answer) << answer.error();
      EXPECT_TRUE(answer->is_null()) << answer->dump();
    }
    EXPECT_EQ(log.count("update not offered"), 1u) << log.text();
    EXPECT_EQ(log.count(c.reason), 1u) << log.text();
    EXPECT_EQ(server.count("/files/next"), 0u);
    EXPECT_EQ(read_file(exe), "the program as installed");
  }
  // Another version refused is told of too.
  start();
  const velmora::testing::LogCapture log;
  for (const char* version : {"0.3.0", "0.4.0", "0.3.0"}) {
    offer(version, "", signed_as("0.1.0"));
    ASSERT_TRUE(check());
  }
  EXPECT_EQ(log.count("update not offered"), 2u) << log.text();
}

TEST_F(UpdaterPlugin, ACheckThatCannotBeMadeFailsWithItsReason) {
  struct Case {
    const char* name;
    std::function<void(UpdaterPlugin&)> prepare;
    const char* error;
  };
  const Case cases[] = {
      {"server error",
       [](UpdaterPlugin& t) {
         t.start();
         t.server.set_handler(
             [](const httplib::Request&, httplib::Response& res) { res.status = 503; });
       },
       "update check failed: the update server answered HTTP 503"},
      {"not a record",
       [](UpdaterPlugin& t) {
         t.start();
         t.server.set_handler([](const httplib::Request&, httplib::Response& res) {
           res.set_content("<html>maintenance</html>", "text/html");
         });
       },
       "update check failed: the update server's answer is not a valid update record (not JSON)"},
      {"nobody listening",
       [](UpdaterPlugin& t) {
         t.start("http://127.0.0.1:1" + std::string(kEndpointPath), t.key.public_key());
       },
       "update check failed: "},
      {"no public key setting",
       [](UpdaterPlugin& t) { t.start(t.server.base() + kEndpointPath, std::nullopt); },
       "the updater settings have no `pubkey`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare(*this);
    auto answer = check();
    ASSERT_FALSE(answer.has_value());
    EXPECT_NE(answer.error().find(c.error), std::string::npos) << answer.error();
  }
}

TEST_F(UpdaterPlugin, AnEndpointThatIsNotHttpsLeavesTheUpdaterOff) {
  struct Case {
    const char* name;
    std::string endpoint;
    bool loopback_http;  // the build's setting
  };
  const Case cases[] = {
      {"plain http to another host", "http://updates.example" + std::string(kEndpointPath), true},
      // A release build left with the development service's address.
      {"loopback http in a build that fetches over https only", server.base() + kEndpointPath,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    start(c.endpoint, key.public_key(), c.loopback_http);
    offer("0.2.0", "", "sig");
    for (int i = 0; i < 2; ++i) {
      auto answer = check();
      ASSERT_TRUE(answer) << answer.error();
      EXPECT_TRUE(answer->is_null()) << answer->dump();
    }
    EXPECT_TRUE(server.requests().empty());
  }
}

TEST_F(UpdaterPlugin, RemovesLeftoverDownloadsWhenItStarts) {
  std::ofstream(dir / ".velmora-desktop.update-Ab12Cd") << "left by a process that was killed";
  velmora::testing::date_back(dir / ".velmora-desktop.update-Ab12Cd", std::chrono::hours(24));
  start();
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"velmora-desktop"});
}

TEST_F(UpdaterPlugin, InstallsTheOfferedUpdateAndReportsProgress) {
  start();
  const std::string next = updater::testing::elf_program(600'000);
  offer("0.2.0", next, key.sign(next));
  auto offered = check();
  ASSERT_TRUE(offered && offered->is_object());

  auto installed = install((*offered)["rid"]);
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(read_file(exe), next);

  const auto events = sink->wait_closed(7);
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front(),
            (json{{"event", "Started"}, {"data", {{"contentLength", next.size()}}}}));
  EXPECT_EQ(events.back(), (json{{"event", "Finished"}}));
  std::uint64_t received = 0;
  for (std::size_t i = 1; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i]["event"], "Progress");
    received += events[i]["data"]["chunkLength"].get<std::uint64_t>();
  }
  EXPECT_EQ(received, next.size());
}

// A genuine, signed offer of a program that could not start here is offered, then not installed.
TEST_F(UpdaterPlugin, DoesNotInstallAProgramThatCannotStart) {
  start();
  const std::string interpreter = (dir / "ld-musl-x86_64.so.1").string();
  const std::string next =
      updater::testing::elf_program_with_interpreter(interpreter + std::string(1, '\0'), 10'000);
  offer("0.2.0", next, key.sign(next));
  auto offered = check();
  ASSERT_TRUE(offered && offered->is_object());

  auto installed = install((*offered)["rid"]);
  ASSERT_FALSE(installed.has_value());
  EXPECT_NE(installed.error().find("it needs the interpreter \"" + interpreter +
                                   "\", which this computer does not have"),
            std::string::npos)
      << installed.error();
  EXPECT_EQ(server.count("/files/next"), 1u);
  EXPECT_EQ(read_file(exe), "the program as installed");
  EXPECT_EQ(velmora::testing::names_in(dir), std::vector<std::string>{"velmora-desktop"});
}

TEST_F(UpdaterPlugin, RefusesAnUnknownUpdateAndASecondInstallationAtOnce) {
  start();
  EXPECT_EQ(install(99).error(), "no update with id 99; check again");

  // The download waits until the test lets it go on.
  std::mutex m;
  std::condition_variable cv;
  bool go = false;
  const std::string next = updater::testing::elf_program(10'000);
  const json record = {
      {"version", "0.2.0"}, {"url", server.base() + "/files/next"}, {"signature", key.sign(next)}};
  server.set_handler([&](const httplib::Request& req, httplib::Response& res) {
    if (req.path != "/files/next") return res.set_content(record.dump(), "application/json");
    std::unique_lock lock(m);
    cv.wait_until(lock, velmora::testing::test_deadline(), [&] { return go; });
    res.set_content(next, "application/octet-stream");
  });
  auto offered = check();
  ASSERT_TRUE(offered && offered->is_object());
  const auto rid = (*offered)["rid"];

  auto first = std::async(std::launch::async, [&] { return install(rid, 1); });
  // The first one is running once its download has been asked for.
  velmora::testing::eventually([&] { return server.count("/files/next") > 0; });
  ASSERT_EQ(server.count("/files/next"), 1u);
  EXPECT_EQ(install(rid, 2).error(), "an update is already being installed");
  {
    std::lock_guard lock(m);
    go = true;
  }
  cv.notify_all();
  auto result = first.get();
  EXPECT_TRUE(result) << result.error();
  EXPECT_EQ(read_file(exe), next);
}

}  // namespace
}  // namespace velmora::host
