// Replacing a file atomically: the new content goes to a temporary file beside the target,
// named "<prefix>XXXXXX" (six letters or digits), which is flushed and renamed over the target.
// A crash leaves the old or the new content, and perhaps the temporary file. A writer holds an
// exclusive flock on its temporary file while it lives, so that sweep_leftovers, which removes
// the files of writers that ended without renaming, leaves it alone. A flock can fail without
// anyone holding the lock (ENOLCK is also a passing shortage of lock memory), so the sweep takes
// only files that nobody has written for kLeftoverAge, and a writer whose file was taken anyway
// writes its content to a new one.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::atomic_replace {

// How long a temporary file lies unwritten before the sweep takes it for a leftover. A live
// writer is quiet for far less: a save is one write, and a download that sends nothing for a
// minute is ended by its rate floor. The rest is room for a slow disk and for the clock of a
// network file system's server running behind this one.
inline constexpr std::chrono::minutes kLeftoverAge{10};

class ReplacementFile {
 public:
  // A new temporary file (mode 0600) beside `target`, locked. Where flock is refused (NFS
  // without a lock service, some FUSE file systems, or no lock memory for the moment) it is
  // made without the lock. Errors are the system's reason.
  static std::expected<ReplacementFile, std::string> create(std::string target,
                                                            std::string_view prefix);

  ReplacementFile(ReplacementFile&& other) noexcept;
  ReplacementFile& operator=(ReplacementFile&&) = delete;
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;
  // Removes the temporary file unless it has replaced the target.
  ~ReplacementFile();

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  bool locked() const { return locked_; }

  std::expected<void, std::string> write(std::span<const std::uint8_t> bytes);
  std::expected<void, std::string> write(std::string_view bytes);
  // Flushes the content to disk.
  std::expected<void, std::string> sync();
  // Flushes the content, renames the file over the target and flushes the folder. When the
  // temporary name no longer leads to this file (a sweep took it), the content goes to a new
  // temporary file first, with the same permissions.
  std::expected<void, std::string> replace();

 private:
  ReplacementFile(int fd, std::string path, std::string target, std::string prefix, bool locked)
      : fd_(fd),
        locked_(locked),
        path_(std::move(path)),
        target_(std::move(target)),
        prefix_(std::move(prefix)) {}
  std::expected<void, std::string> remake();

  int fd_ = -1;
  bool locked_ = false;
  std::string path_;  // empty once renamed over the target
  std::string target_;
  std::string prefix_;
};

// Removes the temporary files of `target` (`prefix` and six letters or digits, beside it) that
// writers left when they ended: only regular files of this user that no writer holds locked,
// that were last written kLeftoverAge or more before `now` (a time after `now` is young), and
// only while the name still refers to the file that was locked. Answers the removed names.
std::vector<std::string> sweep_leftovers(
    const std::string& target, std::string_view prefix,
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

}  // namespace velmora::atomic_replace
