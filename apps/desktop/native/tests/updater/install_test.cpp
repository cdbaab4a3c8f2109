#include "updater/install.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stop_token>

#include "test_keys.hpp"
#include "test_server.hpp"

namespace velmora::updater {
namespace {

namespace fs = std::filesystem;
using testing::TestKey;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

std::string new_program() {
  // Large enough for several progress messages.
  std::string bytes(700'000, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7) ^ (i >> 9));
  return bytes;
}

class InstallTest : public ::testing::Test {
 public:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("velmora-updater-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    exe = dir / "velmora-desktop";
    std::ofstream(exe, std::ios::binary) << old_bytes;
    fs::permissions(exe, fs::perms(0755));
  }
  void TearDown() override { fs::remove_all(dir); }

  InstallRequest request(std::string signature, std::string path = "/files/velmora-desktop") {
    return {.executable = exe.string(),
            .public_key = key.public_key(),
            .url = server.base() + path,
            .signature = std::move(signature),
            .transport = Transport::https_or_loopback_http};
  }

  void serve(std::string bytes) {
    server.set_handler([bytes](const httplib::Request&, httplib::Response& res) {
      res.set_content(bytes, "application/octet-stream");
    });
  }

  const std::string old_bytes = "the program as installed";
  const std::string update = new_program();
  const TestKey key;
  velmora::testing::TestServer server;
  fs::path dir;
  fs::path exe;
};

TEST_F(InstallTest, ReplacesTheExecutableWithTheVerifiedDownload) {
  serve(update);
  std::optional<std::uint64_t> announced;
  std::uint64_t received = 0;
  int finished = 0;
  InstallProgress progress{.started = [&](std::optional<std::uint64_t> n) { announced = n; },
                           .progress = [&](std::uint64_t n) { received += n; },
                           .finished = [&] { ++finished; }};

  auto result = download_and_install(request(key.sign(update)), progress, {});

  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(read_file(exe), update);
  EXPECT_EQ(fs::status(exe).permissions(), fs::perms(0755));
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"velmora-desktop"});
  EXPECT_EQ(announced, update.size());
  EXPECT_EQ(received, update.size());
  EXPECT_EQ(finished, 1);
}

TEST_F(InstallTest, EveryFailureLeavesTheProgramUntouchedAndNothingBesideIt) {
  struct Case {
    const char* name;
    std::function<InstallRequest(InstallTest&)> prepare;
    const char* error;
    bool downloads;  // whether the server is asked at all
  };
  std::stop_source stopper;
  const std::vector<Case> cases = {
      {"connection dropped half-way",
       [](InstallTest& t) {
         const auto half = t.update.size() / 2;
         t.server.set_handler([&t, half](const httplib::Request&, httplib::Response& res) {
           res.set_content_provider(
               t.update.size(), "application/octet-stream",
               [&t, half](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                 if (offset >= half) return false;  // the connection goes away
                 sink.write(t.update.data() + offset, std::min(length, half - offset));
                 return true;
               });
         });
         return t.request(t.key.sign(t.update));
       },
       "download failed: ", true},
      {"tampered file",
       [](InstallTest& t) {
         auto tampered = t.update;
         tampered[123'456] ^= 0x01;
         t.serve(tampered);
         return t.request(t.key.sign(t.update));
       },
       "signature check failed: the downloaded file does not match its signature", true},
      {"signed by another key",
       [](InstallTest& t) {
         t.serve(t.update);
         return t.request(TestKey().sign(t.update));
       },
       "signature check failed: the update is signed with a key other than", true},
      {"placeholder key",
       [](InstallTest& t) {
         t.serve(t.update);
         auto r = t.request(t.key.sign(t.update));
         r.public_key = "VELMORA_UPDATE_SIGNING_KEY_PLACEHOLDER_SET_AT_BUILD_TIME_0";
         return r;
       },
       "signature check failed: the update-signing public key of this program is not a valid "
       "public key",
       false},
      {"malformed signature",
       [](InstallTest& t) {
         t.serve(t.update);
         return t.request("untrusted comment: nothing else\n");
       },
       "signature check failed: the update's signature is not a valid minisign signature", false},
      {"file not found",
       [](InstallTest& t) {
         t.server.set_handler([](const httplib::Request&, httplib::Response& res) {
           res.status = 404;
           res.set_content("no such file", "text/plain");
         });
         return t.request(t.key.sign(t.update));
       },
       "download failed: the server answered HTTP 404", true},
      {"redirect to plain http",
       [](InstallTest& t) {
         t.server.set_handler([&t](const httplib::Request& req, httplib::Response& res) {
           if (req.path == "/moved") {
             res.set_redirect(t.server.base() + "/files/velmora-desktop");
           } else {
             res.set_content(t.update, "application/octet-stream");
           }
         });
         return t.request(t.key.sign(t.update), "/moved");
       },
       "download failed: ", true},
      {"plain http in a build that only speaks https",
       [](InstallTest& t) {
         t.serve(t.update);
         auto r = t.request(t.key.sign(t.update));
         r.transport = Transport::https_only;
         return r;
       },
       "download failed: the address must use https: http://127.0.0.1:", false},
      {"cancelled while downloading",
       [&stopper](InstallTest& t) {
         // A copy, sharing the stop state: the server may still be sending after `stopper`
         // has been replaced or has gone.
         t.server.set_handler(
             [&t, stop = stopper](const httplib::Request&, httplib::Response& res) {
               res.set_content_provider(
                   t.update.size(), "application/octet-stream",
                   [&t, stop](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                     if (offset > 0) stop.request_stop();
                     sink.write(t.update.data() + offset, std::min<std::size_t>(length, 4096));
                     return true;
                   });
             });
         return t.request(t.key.sign(t.update));
       },
       "download failed: the download was cancelled", true},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    stopper = std::stop_source();
    const auto asked_before = server.requests().size();
    auto req = c.prepare(*this);
    int finished = 0;
    auto result = download_and_install(req, {.finished = [&] { ++finished; }}, stopper.get_token());
    ASSERT_FALSE(result.has_value());
    EXPECT_NE(result.error().find(c.error), std::string::npos) << result.error();
    EXPECT_EQ(read_file(exe), old_bytes);
    EXPECT_EQ(fs::status(exe).permissions(), fs::perms(0755));
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"velmora-desktop"});
    EXPECT_EQ(server.requests().size() > asked_before, c.downloads);
  }
}

}  // namespace
}  // namespace velmora::updater
