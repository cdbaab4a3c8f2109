#include "updater/install.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <stop_token>
#include <thread>

#include "files.hpp"
#include "test_keys.hpp"
#include "test_limit.hpp"
#include "test_log.hpp"
#include "test_server.hpp"
#include "updater/minisign.hpp"

namespace velmora::updater {
namespace {

namespace fs = std::filesystem;
using testing::SignOptions;
using testing::TestKey;

using velmora::testing::names_in;
using velmora::testing::read_file;

std::string new_program() {
  // Large enough for several progress messages.
  std::string bytes = testing::elf_program(700'000);
  for (std::size_t i = testing::kElfHeadBytes; i < bytes.size(); ++i)
    bytes[i] = static_cast<char>((i * 7) ^ (i >> 9));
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
            .offered_version = "0.2.0",
            .current_version = "0.1.0",
            .transport = Transport::https_or_loopback_http};
  }

  // Serves `size` bytes (an ELF header, then filler) in pieces of 64 KiB, with a Content-Length
  // or chunked; `sent` counts what the server has handed over.
  void serve_stream(std::uint64_t size, bool announce,
                    std::shared_ptr<std::atomic<std::uint64_t>> sent) {
    server.set_handler([size, announce, sent](const httplib::Request&, httplib::Response& res) {
      auto write_from = [size, sent](std::size_t offset, httplib::DataSink& sink) {
        std::string piece(std::min<std::uint64_t>(65'536, size - offset), 'z');
        if (offset == 0) {
          const auto head = testing::elf_program(testing::kElfHeadBytes);
          piece.replace(0, head.size(), head);
        }
        if (!sink.write(piece.data(), piece.size())) return false;
        *sent += piece.size();
        return true;
      };
      if (announce) {
        res.set_content_provider(
            size, "application/octet-stream",
            [write_from](std::size_t offset, std::size_t, httplib::DataSink& sink) {
              return write_from(offset, sink);
            });
      } else {
        res.set_chunked_content_provider(
            "application/octet-stream",
            [write_from, size](std::size_t offset, httplib::DataSink& sink) {
              if (offset >= size) {
                sink.done();
                return true;
              }
              return write_from(offset, sink);
            });
      }
    });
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
  std::ofstream(dir / ".velmora-desktop.update-Ab12Cd") << "left by a process that was killed";
  velmora::testing::date_back(dir / ".velmora-desktop.update-Ab12Cd", std::chrono::hours(24));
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
      // Known from the signature alone: not even the file's first byte is asked for.
      {"signed by another key",
       [](InstallTest& t) {
         t.serve(t.update);
         return t.request(TestKey().sign(t.update));
       },
       "signature check failed: the update is signed with a key other than", false},
      {"signed by another key in the whole-file form",
       [](InstallTest& t) {
         t.serve(t.update);
         return t.request(TestKey().sign(t.update, {.prehashed = false}));
       },
       "signature check failed: the update is signed with a key other than", false},
      {"a genuine older release offered as newer",
       [](InstallTest& t) {
         t.serve(t.update);
         return t.request(
             t.key.sign(t.update, {.trusted_comment = testing::release_comment("0.1.0")}));
       },
       "signature check failed: the update is signed as version 0.1.0, but offered as version "
       "0.2.0",
       false},
      {"a signature that does not name its release",
       [](InstallTest& t) {
         t.serve(t.update);
         return t.request(
             t.key.sign(t.update, {.trusted_comment = "timestamp:1767225600\tfile:velmora-desktop"}));
       },
       "signature check failed: the signature does not name the release it signs", false},
      {"a signed text file instead of a program",
       [](InstallTest& t) {
         const std::string note = "release notes, signed by mistake in place of the program\n";
         t.serve(note);
         return t.request(t.key.sign(note));
       },
       "the downloaded file is not a program for this computer (not an ELF executable)", true},
      {"a signed program cut short",
       [](InstallTest& t) {
         const auto cut = t.update.substr(0, 4096);
         t.serve(cut);
         return t.request(t.key.sign(cut));
       },
       "the downloaded file is not a program for this computer (a loadable segment lies past the "
       "end of the file)",
       true},
      // A build for another C library: it could not start here.
      {"a signed program whose interpreter this computer does not have",
       [](InstallTest& t) {
         const auto other = testing::elf_program_with_interpreter(
             (t.dir / "ld-musl-x86_64.so.1").string() + std::string(1, '\0'), 700'000);
         t.serve(other);
         return t.request(t.key.sign(other));
       },
       "the downloaded file is not a program for this computer (it needs the interpreter", true},
      {"a NUL byte in the trusted comment",
       [](InstallTest& t) {
         t.serve(t.update);
         return t.request(t.key.sign(
             t.update,
             {.trusted_comment = testing::release_comment("0.2.0") + std::string(" \0x", 3)}));
       },
       "signature check failed: the update's signature is not a valid minisign signature (its "
       "trusted comment holds a NUL byte)",
       false},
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
             res.set_redirect("http://updates.example/velmora-desktop");
           } else {
             res.set_content(t.update, "application/octet-stream");
           }
         });
         return t.request(t.key.sign(t.update), "/moved");
       },
       "download failed: the server redirected to an address that is not https: "
       "http://updates.example/velmora-desktop",
       true},
      {"redirect loop",
       [](InstallTest& t) {
         t.server.set_handler([&t](const httplib::Request&, httplib::Response& res) {
           res.set_redirect(t.server.base() + "/moved");
         });
         return t.request(t.key.sign(t.update), "/moved");
       },
       "download failed: the server redirected more than 5 times", true},
      {"plain http in a build that only speaks https",
       [](InstallTest& t) {
         t.serve(t.update);
         auto r = t.request(t.key.sign(t.update));
         r.transport = Transport::https_only;
         return r;
       },
       "download failed: the address must use https: http://127.0.0.1:", false},
      {"an address of a million characters",
       [](InstallTest& t) {
         auto r = t.request(t.key.sign(t.update), "/" + std::string(1'000'000, 'a'));
         r.transport = Transport::https_only;
         return r;
       },
       "aaaaaaaaaa…", false},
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
    EXPECT_LT(result.error().size(), 400u);  // what a server chose is cut short
    EXPECT_EQ(read_file(exe), old_bytes);
    EXPECT_EQ(fs::status(exe).permissions(), fs::perms(0755));
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"velmora-desktop"});
    EXPECT_EQ(server.requests().size() > asked_before, c.downloads);
  }
}

TEST_F(InstallTest, NothingIsWrittenPastTheSizeCap) {
  constexpr std::uint64_t kMiB = 1024 * 1024;
  struct Case {
    const char* name;
    std::uint64_t served;
    bool announce;  // Content-Length, else chunked
    bool whole_file_form;
    std::uint64_t max_bytes;
    const char* error;
  };
  const Case cases[] = {
      {"announced above the cap", 3 * kMiB, true, false, kMiB,
       "download failed: the update is larger than this program accepts (1048576 bytes) (the "
       "server announces 3145728 bytes)"},
      {"announced as ten terabytes", 10'000'000'000'000ull, true, false, 256 * kMiB,
       "download failed: "},
      {"chunked past the cap", 3 * kMiB, false, false, kMiB,
       "download failed: the update is larger than this program accepts (1048576 bytes) (the "
       "server sent more)"},
      {"whole-file form announced above 16 MiB", 17 * kMiB, true, true, 256 * kMiB,
       "download failed: the update is signed in the whole-file form, which is accepted only for "
       "files up to 16 MiB (the server announces 17825792 bytes)"},
      {"whole-file form chunked past 16 MiB", 17 * kMiB, false, true, 256 * kMiB,
       "download failed: the update is signed in the whole-file form, which is accepted only for "
       "files up to 16 MiB (the server sent more)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto sent = std::make_shared<std::atomic<std::uint64_t>>(0);
    serve_stream(c.served, c.announce, sent);
    // The signature is of other bytes: the cap must end the download before it is checked.
    auto req = request(key.sign(update, {.prehashed = !c.whole_file_form}));
    req.limits.max_bytes = c.max_bytes;
    std::uint64_t written = 0;
    auto result = download_and_install(
        req, {.progress = [&](std::uint64_t n) { written += n; }}, {});
    ASSERT_FALSE(result.has_value());
    EXPECT_NE(result.error().find(c.error), std::string::npos) << result.error();
    const auto cap = c.whole_file_form ? kMaxLegacySignedBytes : c.max_bytes;
    EXPECT_LE(written, cap);
    if (c.announce) {
      EXPECT_EQ(written, 0u);
    }
    EXPECT_LT(sent->load(), std::min(c.served, cap + 16 * kMiB));  // the server was cut off
    EXPECT_EQ(read_file(exe), old_bytes);
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"velmora-desktop"});
  }
}

TEST_F(InstallTest, ATrickleEndsBelowTheRateFloor) {
  auto stop_serving = std::make_shared<std::atomic<bool>>(false);
  server.set_handler([stop_serving](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(
        1 << 20, "application/octet-stream",
        [stop_serving](std::size_t, std::size_t, httplib::DataSink& sink) {
          if (*stop_serving) return false;
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
          return sink.write("zz", 2);  // about 20 bytes a second
        });
  });
  auto req = request(key.sign(update));
  req.limits.rate = {.bytes_per_second = 10 * 1024, .window = std::chrono::milliseconds(1000)};
  auto result = download_and_install(req, {}, {});
  *stop_serving = true;
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(),
            "download failed: the server sent less than 10 KiB/s on average over 1 s");
  // The floor is judged about once a second once the window has passed; the trickle alone
  // would take hours.
  EXPECT_LT(std::chrono::steady_clock::now(), velmora::testing::test_deadline());
  EXPECT_EQ(read_file(exe), old_bytes);
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"velmora-desktop"});
}

TEST_F(InstallTest, LimitsComeFromTheProgramsSizeAndTheEnvironmentOnlyTightensThem) {
  constexpr std::uint64_t kMiB = 1024 * 1024;
  const auto big = dir / "big-program";
  { std::ofstream(big, std::ios::binary).seekp(100 * kMiB - 1) << 'x'; }
  EXPECT_EQ(install_limits(exe.string()).max_bytes, 256 * kMiB);
  EXPECT_EQ(install_limits(big.string()).max_bytes, 800 * kMiB);
  EXPECT_EQ(install_limits(exe.string()).rate.bytes_per_second, 10u * 1024);
  EXPECT_EQ(install_limits(exe.string()).rate.window, std::chrono::seconds(60));

  ::setenv("VELMORA_UPDATER_MAX_BYTES", "1000", 1);
  ::setenv("VELMORA_UPDATER_RATE_WINDOW_MS", "2000", 1);
  ::setenv("VELMORA_UPDATER_MIN_RATE", "100", 1);  // below the floor: ignored
  const auto tightened = install_limits(exe.string());
  EXPECT_EQ(tightened.max_bytes, 1000u);
  EXPECT_EQ(tightened.rate.window, std::chrono::milliseconds(2000));
  EXPECT_EQ(tightened.rate.bytes_per_second, 10u * 1024);
  // Loosening, wrapping or not numbers: ignored, and each said once however often it is read.
  const velmora::testing::LogCapture log;
  ::setenv("VELMORA_UPDATER_MAX_BYTES", "99999999999999", 1);
  ::setenv("VELMORA_UPDATER_RATE_WINDOW_MS", "18446744073709551615", 1);
  ::setenv("VELMORA_UPDATER_MIN_RATE", "not a number", 1);
  for (int i = 0; i < 3; ++i) {
    const auto loosened = install_limits(exe.string());
    EXPECT_EQ(loosened.max_bytes, 256 * kMiB);
    EXPECT_EQ(loosened.rate.window, std::chrono::seconds(60));
    EXPECT_EQ(loosened.rate.bytes_per_second, 10u * 1024);
  }
  EXPECT_EQ(log.count("environment override ignored"), 3u) << log.text();
  EXPECT_EQ(log.count("name=VELMORA_UPDATER_RATE_WINDOW_MS value=18446744073709551615 "
                      "reason=it would loosen the limit of 60000"),
            1u)
      << log.text();
  for (const char* name :
       {"VELMORA_UPDATER_MAX_BYTES", "VELMORA_UPDATER_RATE_WINDOW_MS", "VELMORA_UPDATER_MIN_RATE"})
    ::unsetenv(name);
}

TEST(LimitOverride, OnlyDecimalNumbersThatTightenTheLimit) {
  constexpr auto kMost = std::numeric_limits<std::uint64_t>::max();
  const LimitRange max_bytes{.current = 256ull << 20, .strictest = 1};
  const LimitRange window_ms{.current = 60'000, .strictest = 1};
  const LimitRange min_rate{.current = 10 * 1024, .strictest = kMost};
  struct Case {
    const char* text;
    LimitRange range;
    std::optional<std::uint64_t> value;  // nullopt: ignored
    const char* why = "";
  };
  const Case cases[] = {
      {"18446744073709551615", window_ms, std::nullopt, "it would loosen the limit of 60000"},
      {"9223372036854775808", window_ms, std::nullopt, "it would loosen the limit of 60000"},
      {"18446744073709551616", window_ms, std::nullopt, "too large"},
      {"-1", window_ms, std::nullopt, "not a whole number"},
      {"", window_ms, std::nullopt, "not a whole number"},
      {"12abc", window_ms, std::nullopt, "not a whole number"},
      {" 12", window_ms, std::nullopt, "not a whole number"},
      {"+12", window_ms, std::nullopt, "not a whole number"},
      {"1e3", window_ms, std::nullopt, "not a whole number"},
      {"0", window_ms, std::nullopt, "it is less than 1, the least this limit may be"},
      {"60001", window_ms, std::nullopt, "it would loosen the limit of 60000"},
      {"60000", window_ms, 60'000},
      {"2000", window_ms, 2'000},
      {"1", window_ms, 1},
      {"0", max_bytes, std::nullopt, "it is less than 1, the least this limit may be"},
      {"268435457", max_bytes, std::nullopt, "it would loosen the limit of 268435456"},
      {"0001000", max_bytes, 1'000},
      {"100", min_rate, std::nullopt, "it would loosen the limit of 10240"},
      {"0", min_rate, std::nullopt, "it would loosen the limit of 10240"},
      {"20480", min_rate, 20'480},
      {"18446744073709551615", min_rate, kMost},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\" against " + std::to_string(c.range.current));
    auto parsed = parse_limit_override(c.text, c.range);
    if (c.value) {
      ASSERT_TRUE(parsed.has_value()) << parsed.error();
      EXPECT_EQ(*parsed, *c.value);
    } else {
      ASSERT_FALSE(parsed.has_value()) << *parsed;
      EXPECT_EQ(parsed.error(), c.why);
    }
  }
}

TEST_F(InstallTest, LeftoverDownloadsAreRemovedUnlessARunningInstallationHoldsThem) {
  const std::vector<std::string> leftovers = {".velmora-desktop.update-Ab12Cd",
                                              ".velmora-desktop.update-zzzzzz"};
  for (const auto& name : leftovers) std::ofstream(dir / name) << "part of an old download";
  // Held, as a running installation holds its own.
  const auto held = dir / ".velmora-desktop.update-Held01";
  std::ofstream(held) << "being downloaded";
  const int held_fd = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held_fd, 0);
  ASSERT_EQ(::flock(held_fd, LOCK_EX), 0);
  // Not partial downloads of this program.
  const std::vector<std::string> others = {".velmora-desktop.update-toolong7",
                                           ".other-program.update-Ab12Cd",
                                           "velmora-desktop.update-Ab12Cd", "notes.txt"};
  for (const auto& name : others) std::ofstream(dir / name) << "someone else's";
  fs::create_directory(dir / ".velmora-desktop.update-Folder");
  fs::create_symlink(exe, dir / ".velmora-desktop.update-Link01");
  // Old enough to be taken for leftovers, so that only what they are keeps them.
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (!entry.is_symlink()) velmora::testing::date_back(entry.path(), std::chrono::hours(24));
  }

  EXPECT_EQ(remove_leftover_downloads(exe.string()), 2);

  auto expected = others;
  expected.insert(expected.end(), {"velmora-desktop", ".velmora-desktop.update-Held01",
                                   ".velmora-desktop.update-Folder",
                                   ".velmora-desktop.update-Link01"});
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names_in(dir), expected);
  EXPECT_EQ(read_file(exe), old_bytes);

  // Once its installation has ended, it goes too.
  ::close(held_fd);
  EXPECT_EQ(remove_leftover_downloads(exe.string()), 1);
  EXPECT_FALSE(fs::exists(held));
}

}  // namespace
}  // namespace velmora::updater
