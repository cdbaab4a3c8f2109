#include "atomic_replace/atomic_replace.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

#include "text/ascii.hpp"

namespace velmora::atomic_replace {

namespace {

constexpr std::size_t kSuffixLength = 6;  // mkostemp's XXXXXX
// A sweep can take a new file away in the moment before its writer locks it, or an unlocked one
// before it is renamed; then the writer makes another. Several in a row mean something keeps
// removing them.
constexpr int kAttempts = 8;

std::string errno_text(int err) { return std::strerror(err); }

std::string folder_of(const std::string& target) {
  const std::filesystem::path path(target);
  return path.has_parent_path() ? path.parent_path().string() : std::string(".");
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// True while `path` still names the file open as `fd`.
bool names_file(const std::string& path, int fd) {
  struct stat open_file {
  }, named{};
  return ::fstat(fd, &open_file) == 0 && ::lstat(path.c_str(), &named) == 0 &&
         same_file(open_file, named);
}

// What flock answers where it cannot lock the file now (no locks on this file system, or no
// lock memory for the moment), as opposed to a call that went wrong.
bool locks_unsupported(int err) { return err == ENOLCK || err == EOPNOTSUPP || err == EINVAL; }

bool is_temp_name(std::string_view name, std::string_view prefix) {
  return name.size() == prefix.size() + kSuffixLength && name.starts_with(prefix) &&
         std::ranges::all_of(name.substr(prefix.size()), text::is_ascii_alnum);
}

// True when the file was last written at least kLeftoverAge before `now`. Compared as seconds
// and nanoseconds: a file dated centuries ahead must not overflow a clock's duration.
bool left_long_enough(const struct stat& st, std::chrono::system_clock::time_point now) {
  using namespace std::chrono;
  const auto cutoff = (now - kLeftoverAge).time_since_epoch();
  const auto seconds = floor<std::chrono::seconds>(cutoff);
  const auto nanoseconds = duration_cast<std::chrono::nanoseconds>(cutoff - seconds).count();
  const timespec& written = st.st_mtim;
  return written.tv_sec < seconds.count() ||
         (written.tv_sec == seconds.count() && written.tv_nsec <= nanoseconds);
}

struct TempFile {
  int fd;
  std::string path;
  bool locked;
};

std::expected<TempFile, std::string> make_temp(const std::string& dir, std::string_view prefix) {
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::string path = dir + "/" + std::string(prefix) + std::string(kSuffixLength, 'X');
    const int fd = ::mkostemp(path.data(), O_CLOEXEC);  // mode 0600
    if (fd < 0) return std::unexpected(errno_text(errno));
    int locked;
    do locked = ::flock(fd, LOCK_EX);
    while (locked != 0 && errno == EINTR);
    if (locked == 0) {
      // Unlocked until now, the file may have been swept away: then it is not ours any more.
      if (names_file(path, fd)) return TempFile{fd, std::move(path), true};
      ::close(fd);
      continue;
    }
    const int err = errno;
    if (locks_unsupported(err)) return TempFile{fd, std::move(path), false};
    ::unlink(path.c_str());
    ::close(fd);
    return std::unexpected(errno_text(err));
  }
  return std::unexpected(
      std::string("each new temporary file was removed before it could be used"));
}

// Copies the whole content of `from` to `to`, from the start.
std::expected<void, std::string> copy_content(int from, int to) {
  std::vector<char> buffer(1 << 16);
  off_t offset = 0;
  while (true) {
    const ssize_t n = ::pread(from, buffer.data(), buffer.size(), offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(errno_text(errno));
    if (n == 0) return {};
    for (ssize_t done = 0; done < n;) {
      const ssize_t w =
          ::pwrite(to, buffer.data() + done, static_cast<std::size_t>(n - done), offset + done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return std::unexpected(errno_text(w < 0 ? errno : EIO));
      done += w;
    }
    offset += n;
  }
}

}  // namespace

std::expected<ReplacementFile, std::string> ReplacementFile::create(std::string target,
                                                                    std::string_view prefix) {
  auto made = make_temp(folder_of(target), prefix);
  if (!made) return std::unexpected(made.error());
  return ReplacementFile(made->fd, std::move(made->path), std::move(target), std::string(prefix),
                         made->locked);
}

ReplacementFile::ReplacementFile(ReplacementFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      locked_(other.locked_),
      path_(std::move(other.path_)),
      target_(std::move(other.target_)),
      prefix_(std::move(other.prefix_)) {
  other.path_.clear();
}

ReplacementFile::~ReplacementFile() {
  if (fd_ < 0) return;
  if (!path_.empty() && names_file(path_, fd_)) ::unlink(path_.c_str());
  ::close(fd_);  // releases the lock once the name is gone
}

std::expected<void, std::string> ReplacementFile::write(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::unexpected(errno_text(n < 0 ? errno : EIO));
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

std::expected<void, std::string> ReplacementFile::write(std::string_view bytes) {
  return write({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

std::expected<void, std::string> ReplacementFile::sync() {
  if (::fsync(fd_) != 0) return std::unexpected(errno_text(errno));
  return {};
}

std::expected<void, std::string> ReplacementFile::remake() {
  auto made = make_temp(folder_of(target_), prefix_);
  if (!made) return std::unexpected(made.error());
  // Removed again if the copy fails; afterwards it holds the old file, whose name is not ours.
  ReplacementFile fresh(made->fd, std::move(made->path), target_, prefix_, made->locked);
  struct stat old_file {};
  if (::fstat(fd_, &old_file) != 0) return std::unexpected(errno_text(errno));
  if (auto copied = copy_content(fd_, fresh.fd_); !copied) return copied;
  if (::fchmod(fresh.fd_, old_file.st_mode & 07777) != 0) return std::unexpected(errno_text(errno));
  if (auto synced = fresh.sync(); !synced) return synced;
  std::swap(fd_, fresh.fd_);
  std::swap(path_, fresh.path_);
  std::swap(locked_, fresh.locked_);
  return {};
}

std::expected<void, std::string> ReplacementFile::replace() {
  if (auto synced = sync(); !synced) return synced;
  for (int attempt = 0;; ++attempt) {
    // Checked first: under a name that leads to another file, the rename would put that one in
    // place of the target.
    if (names_file(path_, fd_)) {
      if (::rename(path_.c_str(), target_.c_str()) == 0) break;
      if (errno != ENOENT) return std::unexpected(errno_text(errno));
    }
    if (attempt == kAttempts) {
      return std::unexpected(
          std::string("each temporary file was removed before it could replace the file"));
    }
    // A sweep took the name; the content is still in the open file. (A folder that is gone
    // fails here with the system's reason.)
    if (auto remade = remake(); !remade) return remade;
  }
  path_.clear();
  // Makes the rename itself durable; the new content is in place either way.
  if (const int dfd = ::open(folder_of(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

std::vector<std::string> sweep_leftovers(const std::string& target, std::string_view prefix,
                                         std::chrono::system_clock::time_point now) {
  std::vector<std::string> removed;
  const int dir_fd = ::open(folder_of(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) return removed;
  DIR* dir = ::fdopendir(dir_fd);
  if (!dir) {
    ::close(dir_fd);
    return removed;
  }
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    if (is_temp_name(entry->d_name, prefix)) names.emplace_back(entry->d_name);
  }
  const uid_t me = ::geteuid();
  for (const auto& name : names) {
    // Judged by name first, so that nothing but a regular file of this user is ever opened (a
    // FIFO would block, a device might act on being opened).
    struct stat named {};
    if (::fstatat(dir_fd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(named.st_mode) || named.st_uid != me || !left_long_enough(named, now)) {
      continue;
    }
    const int fd =
        ::openat(dir_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) continue;
    struct stat opened {
    }, locked{};
    // A live writer holds the lock; one that ended holds nothing. A file that cannot be locked
    // at all may be a live writer's too. Once locked, the name must still lead to the same
    // file, which must still be old: it may have been renamed over or written meanwhile.
    if (::fstat(fd, &opened) == 0 && same_file(opened, named) &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::fstatat(dir_fd, name.c_str(), &locked, AT_SYMLINK_NOFOLLOW) == 0 &&
        same_file(opened, locked) && left_long_enough(locked, now) &&
        ::unlinkat(dir_fd, name.c_str(), 0) == 0) {
      removed.push_back(name);
    }
    ::close(fd);
  }
  ::closedir(dir);  // closes dir_fd
  return removed;
}

}  // namespace velmora::atomic_replace
