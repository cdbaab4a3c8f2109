// Atomic replacement through a locked temporary file: saves where the file system has no
// locks, failures that leave nothing behind, and a sweep that removes only what ended writers
// left, even when names change under it or a writer's lock failed for a moment.
#include "atomic_replace/atomic_replace.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <system_error>
#include <thread>

#include "files.hpp"
#include "test_limit.hpp"

namespace {

// What the flock below does instead of the system's: fail every call with `refuse` (an
// errno; 0: lock for real), or only the next one with `refuse_next`, and run `before` first
// (set only while no other thread locks).
std::atomic<int> refuse{0};
std::atomic<int> refuse_next{0};
std::function<void(int operation)> before;

}  // namespace

// This test program's flock, in front of the C library's: the library under test calls it.
extern "C" int flock(int fd, int operation) noexcept {
  if (before) before(operation);
  int err = refuse_next.exchange(0);
  if (!err) err = refuse.load();
  if (err) {
    errno = err;
    return -1;
  }
  return static_cast<int>(::syscall(SYS_flock, fd, operation));
}

namespace velmora::atomic_replace {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;
using namespace std::chrono_literals;

constexpr std::string_view kPrefix = ".t.json.";

// The other process of the two-process test is this program started again with these set: it
// sweeps the target's temporary files in a loop, with its clock ahead by the given seconds, and
// writes a byte to its standard output after each pass, until nobody reads them.
constexpr const char* kSweeperTarget = "VELMORA_TEST_SWEEPER_TARGET";
constexpr const char* kSweeperAhead = "VELMORA_TEST_SWEEPER_AHEAD";

[[maybe_unused]] const bool is_sweeper = [] {
  const char* target = std::getenv(kSweeperTarget);
  const char* ahead_text = std::getenv(kSweeperAhead);
  if (!target || !ahead_text) return false;
  long ahead = 0;
  std::from_chars(ahead_text, ahead_text + std::strlen(ahead_text), ahead);
  ::signal(SIGPIPE, SIG_IGN);
  while (true) {
    sweep_leftovers(target, kPrefix, Clock::now() + std::chrono::seconds(ahead));
    if (::write(STDOUT_FILENO, "", 1) != 1) std::_Exit(0);
  }
}();

// A sweeper process, ended when this is destroyed.
class SweeperProcess {
 public:
  SweeperProcess(const fs::path& target, std::chrono::seconds ahead) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category());
    passes_ = out[0];
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.push_back(std::string(kSweeperTarget) + "=" + target.string());
    env.push_back(std::string(kSweeperAhead) + "=" + std::to_string(ahead.count()));
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string exe = fs::read_symlink("/proc/self/exe").string();
    char* argv[] = {exe.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    const int spawned = ::posix_spawn(&pid_, exe.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) throw std::system_error(spawned, std::generic_category());
  }
  ~SweeperProcess() {
    if (pid_ > 0) end();
  }

  // Waits for two passes to end after this call: the second began after it, and looked at
  // everything that lay there then.
  bool wait_for_a_whole_pass() {
    char buffer[4096];
    ::fcntl(passes_, F_SETFL, O_NONBLOCK);
    while (::read(passes_, buffer, sizeof buffer) > 0) {
    }
    const auto deadline = velmora::testing::test_deadline();
    for (int passes = 0; passes < 2;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd p{.fd = passes_, .events = POLLIN, .revents = 0};
      if (left <= 0ms || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
      const ssize_t n = ::read(passes_, buffer, 1);
      if (n == 0) return false;  // it ended
      passes += n > 0;
    }
    return true;
  }

  // Ends it (it stops at its next pass) and answers its wait status.
  int end() {
    ::close(std::exchange(passes_, -1));
    int status = 0;
    const auto deadline = velmora::testing::test_deadline();
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(10ms);
    }
    pid_ = -1;
    return status;
  }

 private:
  pid_t pid_ = -1;
  int passes_ = -1;
};

using velmora::testing::names_in;
constexpr auto read = velmora::testing::read_file;

class AtomicReplace : public ::testing::Test {
 public:
  void SetUp() override {
    dir = velmora::testing::make_temp_folder("velmora-replace");
    target = dir / "t.json";
    std::ofstream(target) << "old";
  }
  void TearDown() override {
    refuse = 0;
    before = nullptr;
    fs::remove_all(dir);
  }

  std::expected<void, std::string> save(const fs::path& to, std::string_view content) {
    auto file = ReplacementFile::create(to.string(), kPrefix);
    if (!file) return std::unexpected(file.error());
    if (auto written = file->write(content); !written) return written;
    return file->replace();
  }
  // By default as a sweep sees the files once they have lain there past the age limit; the
  // age rule has its own tests.
  std::vector<std::string> sweep(Clock::time_point now = Clock::now() + kLeftoverAge + 1min) {
    auto removed = sweep_leftovers(target.string(), kPrefix, now);
    std::sort(removed.begin(), removed.end());
    return removed;
  }

  fs::path dir;
  fs::path target;
};

TEST_F(AtomicReplace, SavesWhereTheFileSystemRefusesLocks) {
  const int refusals[] = {ENOLCK, EOPNOTSUPP, EINVAL};
  for (const int err : refusals) {
    SCOPED_TRACE(std::strerror(err));
    fs::remove_all(dir);
    fs::create_directories(dir / "folder/inside");
    std::ofstream(target) << "old";
    // Left by a writer that was killed; without locks nobody can tell it from a live one.
    std::ofstream(dir / ".t.json.Ab12Cd") << "half";
    refuse = err;

    for (int i = 0; i < 3; ++i) {
      auto file = ReplacementFile::create(target.string(), kPrefix);
      ASSERT_TRUE(file.has_value()) << file.error();
      EXPECT_FALSE(file->locked());
      ASSERT_TRUE(file->write("new " + std::to_string(i)).has_value());
      auto replaced = file->replace();
      ASSERT_TRUE(replaced.has_value()) << replaced.error();
    }
    EXPECT_EQ(read(target), "new 2");
    EXPECT_EQ(sweep(), std::vector<std::string>{});
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{".t.json.Ab12Cd", "folder", "t.json"}));

    // A save that fails without a lock removes its file too.
    auto failed = save(dir / "folder", "x");
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{".t.json.Ab12Cd", "folder", "t.json"}));
    refuse = 0;
  }
}

TEST_F(AtomicReplace, AFailedSaveGivesTheSystemsReasonAndLeavesNothing) {
  struct Case {
    const char* name;
    std::function<fs::path(AtomicReplace&)> prepare;  // answers the file to save
    int err;
  };
  const Case cases[] = {
      {"the folder is missing", [](AtomicReplace& t) { return t.dir / "gone/t.json"; }, ENOENT},
      {"the lock fails for another reason",
       [](AtomicReplace& t) {
         refuse = EBADF;
         return t.target;
       },
       EBADF},
      {"the target is a folder",
       [](AtomicReplace& t) {
         fs::create_directories(t.dir / "t.json.d/inside");
         return t.dir / "t.json.d";
       },
       EISDIR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto to = c.prepare(*this);
    const auto before_save = names_in(dir);
    auto saved = save(to, "new");
    refuse = 0;
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error(), std::strerror(c.err));
    EXPECT_EQ(names_in(dir), before_save);
    EXPECT_EQ(read(target), "old");
  }
}

TEST_F(AtomicReplace, TheSweepRemovesOnlyUnlockedRegularFilesOfThisUser) {
  const std::vector<std::string> left_over = {".t.json.000000", ".t.json.Ab12Cd"};
  for (const auto& name : left_over) std::ofstream(dir / name) << "half";
  std::vector<std::string> kept = {".t.json.Ab1-Cd", ".t.json.Ab12Cde", ".u.json.Ab12Cd",
                                   "t.json.Ab12Cd"};
  for (const auto& name : kept) std::ofstream(dir / name) << "someone else's";
  ASSERT_EQ(::mkfifo((dir / ".t.json.Fifo01").c_str(), 0600), 0);  // opening it would block
  fs::create_directory(dir / ".t.json.Dir123");
  std::ofstream(dir / "outside") << "kept";
  fs::create_symlink(dir / "outside", dir / ".t.json.Lnk123");
  kept.insert(kept.end(), {".t.json.Fifo01", ".t.json.Dir123", ".t.json.Lnk123", "outside"});
  if (::geteuid() == 0) {
    std::ofstream(dir / ".t.json.Other1") << "another user's";
    ASSERT_EQ(::chown((dir / ".t.json.Other1").c_str(), 65534, 65534), 0);
    kept.push_back(".t.json.Other1");
  }
  // A save still writing holds its file locked.
  auto live = ReplacementFile::create(target.string(), kPrefix);
  ASSERT_TRUE(live.has_value()) << live.error();
  ASSERT_TRUE(live->locked());
  kept.push_back(fs::path(live->path()).filename().string());

  EXPECT_EQ(sweep(), left_over);
  kept.push_back("t.json");
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(names_in(dir), kept);
  EXPECT_EQ(read(dir / "outside"), "kept");
}

TEST_F(AtomicReplace, TheSweepLeavesANameThatWasReplacedBeforeItsLock) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& replacement)> make;
  };
  const Case cases[] = {
      {"by another file", [](const fs::path& p) { std::ofstream(p) << "a live writer's"; }},
      {"by a link to a file elsewhere",
       [this](const fs::path& p) { fs::create_symlink(dir / "outside", p); }},
  };
  std::ofstream(dir / "outside") << "kept";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto name = dir / ".t.json.Ab12Cd";
    const auto replacement = dir / "replacement";
    std::ofstream(name) << "half";
    c.make(replacement);
    // Between the sweep's open and its lock, the name comes to mean another file.
    before = [&](int operation) {
      if (operation != (LOCK_EX | LOCK_NB)) return;
      before = nullptr;
      fs::rename(replacement, name);
    };
    EXPECT_EQ(sweep(), std::vector<std::string>{});
    EXPECT_TRUE(fs::exists(fs::symlink_status(name)));
    EXPECT_EQ(read(name), fs::is_symlink(name) ? "kept" : "a live writer's");
    EXPECT_EQ(read(dir / "outside"), "kept");
    fs::remove(name);
  }
}

TEST_F(AtomicReplace, AFileSweptBeforeItsWriterLocksItIsMadeAgain) {
  std::vector<std::string> swept;
  before = [&](int operation) {
    if (operation != LOCK_EX) return;
    before = nullptr;
    swept = sweep();  // the new file is not locked yet
  };
  auto saved = save(target, "new");
  ASSERT_TRUE(saved.has_value()) << saved.error();
  EXPECT_EQ(swept.size(), 1u);
  EXPECT_EQ(read(target), "new");
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"t.json"});
}

TEST_F(AtomicReplace, TheSweepTakesOnlyFilesLeftUnwrittenForTheAgeLimit) {
  constexpr timespec kWritten{1'700'000'000, 500'000'000};
  const Clock::time_point written{std::chrono::duration_cast<Clock::duration>(
      std::chrono::seconds(kWritten.tv_sec) + std::chrono::nanoseconds(kWritten.tv_nsec))};
  struct Case {
    const char* name;
    timespec mtime;
    Clock::time_point now;
    bool swept;
  };
  const Case cases[] = {
      {"just written", kWritten, written, false},
      {"written a second short of the limit", kWritten, written + kLeftoverAge - 1s, false},
      {"unwritten for the limit", kWritten, written + kLeftoverAge, true},
      {"left by a writer that ended a month ago", kWritten, written + 30 * 24h, true},
      {"dated an hour after the sweep's clock", kWritten, written - 1h, false},
      // Beyond what a clock's nanoseconds can count.
      {"dated in the year 2400", {13'600'000'000, 0}, written, false},
  };
  const auto name = dir / ".t.json.Ab12Cd";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Nobody holds it: only its time tells a writer whose lock failed from one that ended.
    std::ofstream(name) << "half";
    const timespec times[] = {c.mtime, c.mtime};
    ASSERT_EQ(::utimensat(AT_FDCWD, name.c_str(), times, 0), 0) << std::strerror(errno);
    EXPECT_EQ(sweep(c.now).size(), c.swept ? 1u : 0u);
    EXPECT_EQ(fs::exists(name), !c.swept);
    fs::remove(name);
  }
}

TEST_F(AtomicReplace, ASaveWhoseTemporaryFileWasTakenWritesItAgain) {
  struct Case {
    const char* name;
    const char* made_again;  // what another writer put under the same name, or none
  };
  const Case cases[] = {
      {"removed", nullptr},
      {"removed, and the name made again by another writer", "someone else's"},
  };
  // More than one read of the copy.
  std::string content(200'000, 'x');
  for (std::size_t i = 0; i < content.size(); i += 1000)
    content[i] = static_cast<char>('a' + i % 26);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto file = ReplacementFile::create(target.string(), kPrefix);
    ASSERT_TRUE(file.has_value()) << file.error();
    ASSERT_TRUE(file->write(content).has_value());
    ASSERT_EQ(::fchmod(file->fd(), 0750), 0);  // as the updater makes its download executable
    const fs::path taken = file->path();
    fs::remove(taken);
    if (c.made_again) std::ofstream(taken) << c.made_again;

    auto replaced = file->replace();
    ASSERT_TRUE(replaced.has_value()) << replaced.error();
    EXPECT_TRUE(read(target) == content) << "the target holds other content";
    EXPECT_EQ(fs::status(target).permissions(), fs::perms(0750));
    if (c.made_again) {
      EXPECT_EQ(read(taken), c.made_again);
      fs::remove(taken);
    }
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"t.json"});
  }
}

TEST_F(AtomicReplace, SavesWhoseLockFailedOnceSurviveAnotherProcessSweeping) {
  struct Case {
    const char* name;
    std::chrono::seconds ahead;  // of the sweeper's clock
    bool file_stays;             // through the sweeps while it is written
  };
  const Case cases[] = {
      {"the sweeper leaves young files", 0s, true},
      // As a sweeper on a machine whose clock is far ahead, or a writer stalled for long.
      {"the sweeper takes them for old",
       std::chrono::ceil<std::chrono::seconds>(kLeftoverAge + 1min), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SweeperProcess sweeper(target, c.ahead);
    std::string last;
    for (int i = 0; i < 50; ++i) {
      last = "save " + std::to_string(i);
      // A passing shortage of lock memory in this process; the sweeper's locks work.
      refuse_next = ENOLCK;
      auto file = ReplacementFile::create(target.string(), kPrefix);
      ASSERT_TRUE(file.has_value()) << file.error();
      ASSERT_FALSE(file->locked());
      ASSERT_TRUE(file->write(last).has_value());
      ASSERT_TRUE(sweeper.wait_for_a_whole_pass());
      EXPECT_EQ(fs::exists(file->path()), c.file_stays) << i;
      auto replaced = file->replace();
      EXPECT_TRUE(replaced.has_value()) << i << ": " << replaced.error();
    }
    EXPECT_EQ(sweeper.end(), 0);  // ended normally, when nobody read its passes any more
    EXPECT_EQ(read(target), last);
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"t.json"});
  }
}

TEST_F(AtomicReplace, SavesAndSweepsAtOnceLoseNothing) {
  std::atomic<bool> done{false};
  std::thread sweeper([&] {
    while (!done) sweep();
  });
  int failures = 0;
  for (int i = 0; i < 200; ++i) {
    auto saved = save(target, std::to_string(i));
    if (!saved) ADD_FAILURE() << "save " << i << ": " << saved.error(), ++failures;
  }
  done = true;
  sweeper.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(read(target), "199");
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"t.json"});
}

}  // namespace
}  // namespace velmora::atomic_replace
