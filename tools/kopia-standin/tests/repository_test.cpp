/*
 * Drives the repository through its public interface only. Each RepositoryTest case first creates
 * a repository with password "pw-123" inside a fresh temporary folder and opens it. The case then
 * snapshots, restores, tampers with blobs or writes hand-made manifests. Checks cover restored
 * bytes, modes and progress, the exact error wording passed on to the command line, and that a
 * failed restore leaves nothing written. A separate table test covers is_safe_relative_path by
 * itself.
 */
#include "repository.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <random>

namespace fs = std::filesystem;
namespace ks = velmora::kopia_standin;

namespace {

// mkdtemp replaces the trailing XXXXXX in place, so each instance gets a new empty folder, and the
// destructor removes that folder recursively while ignoring errors.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "kopia-standin-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Creates any missing parent folders first, so a test can write a nested path in one call. The
// temporary stream is closed and flushed at the end of the statement.
void write_file(const fs::path& p, const std::string& content) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
}

// Reads the file as raw bytes, zero bytes included, so binary content compares exactly.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// repo_ is optional because Repository can only come out of open's result and SetUp moves it in.
// Members are destroyed in reverse order, so repo_ goes before dir_ deletes the folder.
class RepositoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ks::Repository::create(repo_path(), "pw-123").has_value());
    auto repo = ks::Repository::open(repo_path(), "pw-123");
    ASSERT_TRUE(repo.has_value()) << repo.error();
    repo_.emplace(std::move(*repo));
  }
  fs::path repo_path() const { return dir_.path() / "repo"; }
  ks::Repository& repo() { return *repo_; }

  TempDir dir_;
  std::optional<ks::Repository> repo_;
};

TEST_F(RepositoryTest, RestoresWhatWasSnapshotted) {
  const fs::path src = dir_.path() / "src";
  // More than two chunks, with an uneven tail, so chunk boundaries are exercised.
  std::string big(ks::kChunkBytes * 2 + 12345, '\0');
  std::mt19937 rng(7);
  for (char& c : big) c = static_cast<char>(rng());
  write_file(src / "big.bin", big);
  write_file(src / "empty.txt", "");
  write_file(src / "a" / "b" / "deep.txt", "deep");
  write_file(src / "name with spaces ç.txt", "unicode");
  fs::create_directories(src / "empty-folder");
  // Mode 0700 on this file lets the restore check confirm that permissions carry across.
  fs::permissions(src / "a" / "b" / "deep.txt", fs::perms::owner_all);

  auto m = repo().snapshot(src, {"host", "user", ""}, {});
  ASSERT_TRUE(m.has_value()) << m.error();
  // Four files are counted, and the empty folder is not among them. Total is big plus 4 for "deep"
  // plus 7 for "unicode", with empty.txt adding 0.
  EXPECT_EQ(m->file_count, 4u);
  EXPECT_EQ(m->total_size, big.size() + 4 + 7);

  const fs::path out = dir_.path() / "out" / "nested";
  std::vector<double> percents;
  // Progress values are collected so the test can check that they never decrease and that the last
  // one is exactly 100.
  auto done =
      repo().restore(m->id, out, [&](const ks::Progress& p) { percents.push_back(p.percent()); });
  ASSERT_TRUE(done.has_value()) << done.error();
  EXPECT_EQ(read_file(out / "big.bin"), big);
  EXPECT_TRUE(fs::is_regular_file(out / "empty.txt"));
  EXPECT_EQ(fs::file_size(out / "empty.txt"), 0u);
  EXPECT_EQ(read_file(out / "a" / "b" / "deep.txt"), "deep");
  EXPECT_EQ(read_file(out / "name with spaces ç.txt"), "unicode");
  EXPECT_TRUE(fs::is_directory(out / "empty-folder"));
  EXPECT_EQ(fs::status(out / "a" / "b" / "deep.txt").permissions() & fs::perms::all,
            fs::perms::owner_all);
  ASSERT_FALSE(percents.empty());
  EXPECT_TRUE(std::ranges::is_sorted(percents));
  EXPECT_DOUBLE_EQ(percents.back(), 100.0);
  // No temporary files are left behind.
  for (const auto& e : fs::recursive_directory_iterator(out))
    EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
}

// Scans every regular file in the repository for the file's content and its name. Either would
// show up if chunk data or the manifest were stored unencrypted.
TEST_F(RepositoryTest, StoresNothingInTheClear) {
  const fs::path src = dir_.path() / "src";
  write_file(src / "secret-name.txt", "very secret content 0123456789");
  ASSERT_TRUE(repo().snapshot(src, {"host", "user", ""}, {}).has_value());
  for (const auto& e : fs::recursive_directory_iterator(repo_path())) {
    if (!e.is_regular_file()) continue;
    const std::string data = read_file(e.path());
    EXPECT_EQ(data.find("very secret content"), std::string::npos) << e.path();
    EXPECT_EQ(data.find("secret-name"), std::string::npos) << e.path();
  }
}

// Both a wrong and an empty password must fail. A second create must fail and mention the existing
// repository, and the original password must still open it afterwards.
TEST_F(RepositoryTest, RefusesWrongPasswordAndSecondCreate) {
  auto wrong = ks::Repository::open(repo_path(), "pw-124");
  ASSERT_FALSE(wrong.has_value());
  EXPECT_EQ(wrong.error(), "invalid repository password");
  EXPECT_FALSE(ks::Repository::open(repo_path(), "").has_value());
  auto again = ks::Repository::create(repo_path(), "other");
  ASSERT_FALSE(again.has_value());
  EXPECT_NE(again.error().find("existing repository"), std::string::npos);
  EXPECT_TRUE(ks::Repository::open(repo_path(), "pw-123").has_value());
}

TEST_F(RepositoryTest, UnknownOrMalformedSnapshotIdsAreNotFound) {
  // A malformed id is quoted, so one that came from outside cannot add a line of its own.
  const std::pair<std::string, std::string> cases[] = {
      {"0123456789abcdef0123456789abcdef", "snapshot 0123456789abcdef0123456789abcdef not found"},
      {"../../etc/passwd", "snapshot \"../../etc/passwd\" not found"},
      {"", "snapshot \"\" not found"},
      {"ABCDEF0123456789ABCDEF0123456789", "snapshot \"ABCDEF0123456789ABCDEF0123456789\" not found"},
      {"k1\nERROR: \"x\\", "snapshot \"k1\\x0aERROR: \\\"x\\\\\" not found"},
  };
  // Only the lowercase 32-hex id is printed bare; uppercase hex counts as malformed. Malformed ids
  // are quoted, with the newline written as \x0a and with quote and backslash escaped by a
  // backslash.
  for (const auto& [id, message] : cases) {
    auto r = repo().restore(id, dir_.path() / "out", {});
    ASSERT_FALSE(r.has_value()) << id;
    EXPECT_EQ(r.error(), message);
  }
  // None of the failed lookups may create the target folder.
  EXPECT_FALSE(fs::exists(dir_.path() / "out"));
}

TEST_F(RepositoryTest, DetectsTamperedContent) {
  const fs::path src = dir_.path() / "src";
  write_file(src / "f.txt", "content");
  auto m = repo().snapshot(src, {"host", "user", ""}, {});
  ASSERT_TRUE(m.has_value());
  // Sets the byte at offset 30 of every blob file to 0x55, so content, manifest or both are
  // altered.
  for (const auto& e : fs::recursive_directory_iterator(repo_path() / "blobs")) {
    if (!e.is_regular_file()) continue;
    std::fstream f(e.path(), std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(30);
    f.put('\x55');
  }
  auto r = repo().restore(m->id, dir_.path() / "out", {});
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().find("damaged"), std::string::npos) << r.error();
  // The failure must come before f.txt is written, not after a partial write.
  EXPECT_FALSE(fs::exists(dir_.path() / "out" / "f.txt"));
}

TEST_F(RepositoryTest, RefusesStoredNamesThatLeaveTheTarget) {
  // A one-byte chunk gives the hand-made manifests a real chunk id, so only the bad name can make
  // the restore fail.
  const auto chunk = repo().put_chunk(
      std::span<const unsigned char>(reinterpret_cast<const unsigned char*>("x"), 1));
  ASSERT_TRUE(chunk.has_value());
  for (const std::string bad :
       {"../escape.txt", "a/../../escape.txt", "/tmp/escape.txt", "a//b", "./a", "a/.."}) {
    ks::Manifest m;
    m.id = "00112233445566778899aabbccddeeff";
    m.source = {"h", "u", "/src"};
    m.start_time = m.end_time = ks::now_rfc3339();
    m.file_count = 2;
    m.entries = {{"fine.txt", false, 1, 0644, {*chunk}}, {bad, false, 1, 0644, {*chunk}}};
    ASSERT_TRUE(repo().write_manifest(m).has_value());
    const fs::path out = dir_.path() / "out";
    auto r = repo().restore(m.id, out, {});
    ASSERT_FALSE(r.has_value()) << bad;
    EXPECT_NE(r.error().find("unsafe file name"), std::string::npos) << r.error();
    EXPECT_FALSE(fs::exists(out / "fine.txt")) << "nothing is written before the names are checked";
    EXPECT_FALSE(fs::exists(dir_.path() / "escape.txt"));
  }
}

// A directory symlink at out/sub points outside the target. The restore must fail rather than
// write sub/f.txt through it.
TEST_F(RepositoryTest, DoesNotFollowALinkPlantedInTheTarget) {
  const fs::path src = dir_.path() / "src";
  write_file(src / "sub" / "f.txt", "content");
  auto m = repo().snapshot(src, {"host", "user", ""}, {});
  ASSERT_TRUE(m.has_value());
  const fs::path out = dir_.path() / "out";
  const fs::path elsewhere = dir_.path() / "elsewhere";
  fs::create_directories(out);
  fs::create_directories(elsewhere);
  fs::create_directory_symlink(elsewhere, out / "sub");
  auto r = repo().restore(m->id, out, {});
  ASSERT_FALSE(r.has_value());
  EXPECT_FALSE(fs::exists(elsewhere / "f.txt"));
}

// Names such as "..a", "a.." and ".hidden" pass, because only whole "." or ".." components are
// refused. Empty, absolute, trailing-slash and doubled-slash names are refused too.
TEST(SafeRelativePath, Table) {
  struct Case {
    std::string path;
    bool safe;
  };
  for (const Case& c : std::vector<Case>{{"a", true},
                                         {"a/b/c.txt", true},
                                         {"..a", true},
                                         {"a..", true},
                                         {".hidden", true},
                                         {"", false},
                                         {"..", false},
                                         {"../a", false},
                                         {"a/../b", false},
                                         {"a/..", false},
                                         {"/abs", false},
                                         {"a/", false},
                                         {"a//b", false},
                                         {".", false},
                                         {std::string("a\0b", 3), false}}) {
    // The last case is built with an explicit length of 3, so the NUL stays in the string and must
    // be refused.
    EXPECT_EQ(ks::is_safe_relative_path(c.path), c.safe) << c.path;
  }
}

}  // namespace

namespace {

// b.txt sits under "z", after a.txt, so its absence after the refusal shows the existing-file
// check runs before any entry is written.
TEST_F(RepositoryTest, WithoutOverwritingAnExistingFileFailsBeforeWritingAnything) {
  const fs::path src = dir_.path() / "src";
  write_file(src / "a.txt", "old from backup");
  write_file(src / "z" / "b.txt", "b");
  auto m = repo().snapshot(src, {"host", "user", ""}, {});
  ASSERT_TRUE(m.has_value()) << m.error();

  const fs::path out = dir_.path() / "out";
  write_file(out / "a.txt", "newer on disk");
  auto refused = repo().restore(m->id, out, {}, /*overwrite_files=*/false);
  ASSERT_FALSE(refused.has_value());
  // The error names the full target path in quotes, and the newer file on disk stays untouched.
  EXPECT_EQ(refused.error(), "unable to create \"" + (out / "a.txt").string() + "\", it already exists");
  EXPECT_EQ(read_file(out / "a.txt"), "newer on disk");
  EXPECT_FALSE(fs::exists(out / "z" / "b.txt"));

  // The default replaces it, as before.
  auto replaced = repo().restore(m->id, out, {});
  ASSERT_TRUE(replaced.has_value()) << replaced.error();
  EXPECT_EQ(read_file(out / "a.txt"), "old from backup");
}

}  // namespace
