#include "updater/install.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "updater/http.hpp"
#include "updater/minisign.hpp"

namespace velmora::updater {

namespace {

constexpr std::uint64_t kProgressStep = 256 * 1024;

std::string errno_text(int err) { return std::strerror(err); }

// The downloaded file; removed unless it has been renamed over the executable.
class TempFile {
 public:
  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
  }

  std::expected<void, std::string> create(const std::string& executable) {
    const std::filesystem::path exe(executable);
    const auto dir = exe.has_parent_path() ? exe.parent_path().string() : std::string(".");
    std::string pattern = dir + "/." + exe.filename().string() + ".update-XXXXXX";
    fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ < 0) {
      return std::unexpected("the update cannot be saved beside the program in " + dir + ": " +
                             errno_text(errno));
    }
    path_ = pattern;
    return {};
  }

  bool write(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        write_errno_ = n < 0 ? errno : EIO;
        return false;
      }
      bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return true;
  }
  std::string write_error() const {
    return "the update cannot be saved beside the program: " + errno_text(write_errno_);
  }

  // Feeds what is on disk, which is what would be installed, to the signature check.
  std::expected<void, std::string> read_into(SignatureCheck& check) {
    std::vector<std::uint8_t> buffer(1 << 16);
    off_t offset = 0;
    while (true) {
      const ssize_t n = ::pread(fd_, buffer.data(), buffer.size(), offset);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0)
        return std::unexpected("the downloaded update cannot be read: " + errno_text(errno));
      if (n == 0) return {};
      check.update({buffer.data(), static_cast<std::size_t>(n)});
      offset += n;
    }
  }

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  void committed() { path_.clear(); }

 private:
  int fd_ = -1;
  int write_errno_ = 0;
  std::string path_;
};

std::unexpected<std::string> signature_failure(const std::string& why) {
  return std::unexpected("signature check failed: " + why);
}

}  // namespace

std::expected<void, std::string> download_and_install(const InstallRequest& request,
                                                      const InstallProgress& progress,
                                                      std::stop_token stop) {
  // Key and signature are read first: when either is unusable, nothing is downloaded.
  auto key = parse_public_key(request.public_key);
  if (!key) return signature_failure(key.error());
  auto signature = parse_signature(request.signature);
  if (!signature) return signature_failure(signature.error());

  struct stat exe_stat {};
  if (::stat(request.executable.c_str(), &exe_stat) != 0) {
    return std::unexpected("the program's file " + request.executable +
                           " cannot be read: " + errno_text(errno));
  }

  TempFile file;
  if (auto made = file.create(request.executable); !made) return std::unexpected(made.error());

  std::uint64_t pending = 0;
  DownloadHandlers handlers{
      .started = progress.started,
      .write =
          [&](std::span<const std::uint8_t> piece) {
            if (!file.write(piece)) return false;
            pending += piece.size();
            if (pending >= kProgressStep && progress.progress) {
              progress.progress(pending);
              pending = 0;
            }
            return true;
          },
      .write_error = [&] { return file.write_error(); },
  };
  if (auto got = download(request.url, request.transport, handlers, stop); !got)
    return std::unexpected("download failed: " + got.error());
  if (pending > 0 && progress.progress) progress.progress(pending);
  if (progress.finished) progress.finished();

  if (::fsync(file.fd()) != 0)
    return std::unexpected("the update cannot be saved beside the program: " + errno_text(errno));
  SignatureCheck check(*key, std::move(*signature));
  if (auto read = file.read_into(check); !read) return std::unexpected(read.error());
  if (auto verified = check.finish(); !verified) return signature_failure(verified.error());

  if (stop.stop_requested()) return std::unexpected(std::string("the installation was cancelled"));
  // The new file gets the permissions of the one it replaces.
  if (::fchmod(file.fd(), exe_stat.st_mode & 07777) != 0)
    return std::unexpected("the update cannot be made executable: " + errno_text(errno));
  if (::rename(file.path().c_str(), request.executable.c_str()) != 0)
    return std::unexpected("the program cannot be replaced: " + errno_text(errno));
  file.committed();
  // Make the rename itself durable; the update is in place either way.
  const auto dir = std::filesystem::path(request.executable).parent_path();
  if (int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

const std::string& launch_path() {
  static const std::string path = [] {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.string();
  }();
  return path;
}

}  // namespace velmora::updater
