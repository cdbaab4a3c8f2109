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
#include "test_server.hpp"
#include "test_support.hpp"
#include "updater/record.hpp"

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
    std::string pattern = (fs::temp_directory_path() / "velmora-updater-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir = pattern;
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
      {[](UpdaterPlugin& t) { t.offer("0.1.1-rc.1", "", "sig"); }, "0.1.1-rc.1"},
      {[](UpdaterPlugin& t) { t.offer("0.10.0", "", "sig"); }, "0.10.0"},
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
    cv.wait_for(lock, std::chrono::seconds(20), [&] { return go; });
    res.set_content(next, "application/octet-stream");
  });
  auto offered = check();
  ASSERT_TRUE(offered && offered->is_object());
  const auto rid = (*offered)["rid"];

  auto first = std::async(std::launch::async, [&] { return install(rid, 1); });
  // The first one is running once its download has been asked for.
  for (int i = 0; i < 2000 && server.count("/files/next") == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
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
