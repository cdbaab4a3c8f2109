// Atomic replacement through a locked temporary file: saves where the file system has no
// locks, failures that leave nothing behind, and a sweep that removes only what ended writers
// left, even when names change under it.
#include "atomic_replace/atomic_replace.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "files.hpp"

namespace {

// What the flock below does instead of the system's: fail every call with `refuse` (an
// errno; 0: lock for real), and run `before` first (set only while no other thread locks).
std::atomic<int> refuse{0};
std::function<void(int operation)> before;

}  // namespace

// This test program's flock, in front of the C library's: the library under test calls it.
extern "C" int flock(int fd, int operation) noexcept {
  if (before) before(operation);
  if (const int err = refuse.load()) {
    errno = err;
    return -1;
  }
  return static_cast<int>(::syscall(SYS_flock, fd, operation));
}

namespace velmora::atomic_replace {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPrefix = ".t.json.";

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
  std::vector<std::string> sweep() {
    auto removed = sweep_leftovers(target.string(), kPrefix);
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
