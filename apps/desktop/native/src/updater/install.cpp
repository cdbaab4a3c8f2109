#include "updater/install.hpp"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <mutex>
#include <set>
#include <vector>

#include "atomic_replace/atomic_replace.hpp"
#include "log/log.hpp"
#include "updater/executable.hpp"
#include "updater/minisign.hpp"
#include "updater/release.hpp"
#include "updater/server_text.hpp"

#ifndef VELMORA_UPDATER_MAX_BYTES
#define VELMORA_UPDATER_MAX_BYTES 0
#endif
#ifndef VELMORA_UPDATER_LOOPBACK_HTTP
#define VELMORA_UPDATER_LOOPBACK_HTTP 0
#endif

namespace velmora::updater {

namespace {

constexpr std::string_view kTarget = "velmora_desktop_lib::updater";
constexpr std::uint64_t kProgressStep = 256 * 1024;
constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr std::string_view kTempInfix = ".update-";

std::string errno_text(int err) { return std::strerror(err); }

std::string folder_of(const std::string& executable) {
  const std::filesystem::path exe(executable);
  return exe.has_parent_path() ? exe.parent_path().string() : std::string(".");
}

std::string temp_prefix(const std::string& executable) {
  return "." + std::filesystem::path(executable).filename().string() + std::string(kTempInfix);
}

// An override that is ignored is logged once for each value (the limits are worked out for
// every installation).
void log_ignored(std::string_view name, std::string_view value, const std::string& why) {
  static std::mutex mutex;
  static std::set<std::string, std::less<>> logged;
  std::lock_guard lock(mutex);
  if (!logged.insert(std::string(name) + "=" + std::string(value)).second) return;
  log::warn(kTarget, "environment override ignored",
            {{"name", std::string(name)}, {"value", server_text(value)}, {"reason", why}});
}

// Applies the override in the environment variable `name` to `limit`.
void apply_override(const char* name, std::uint64_t& limit, std::uint64_t strictest) {
  const char* value = std::getenv(name);
  if (!value) return;
  auto parsed = parse_limit_override(value, {.current = limit, .strictest = strictest});
  if (!parsed) return log_ignored(name, value, parsed.error());
  limit = *parsed;
}

// Feeds what is on disk, which is what would be installed, to the signature check.
std::expected<void, std::string> read_into(int fd, SignatureCheck& check) {
  std::vector<std::uint8_t> buffer(1 << 16);
  off_t offset = 0;
  while (true) {
    const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected("the downloaded update cannot be read: " + errno_text(errno));
    if (n == 0) return {};
    check.update({buffer.data(), static_cast<std::size_t>(n)});
    offset += n;
  }
}

std::unexpected<std::string> signature_failure(const std::string& why) {
  return std::unexpected("signature check failed: " + why);
}

// How much may be written, and the text for a file that would pass it.
struct SizeCap {
  std::uint64_t bytes = 0;
  std::string why;

  void tighten(std::uint64_t limit, std::string reason) {
    if (limit < bytes) {
      bytes = limit;
      why = std::move(reason);
    }
  }
  std::string refusal(std::optional<std::uint64_t> announced) const {
    return why + (announced ? " (the server announces " + std::to_string(*announced) + " bytes)"
                            : std::string(" (the server sent more)"));
  }
};

SizeCap size_cap(const InstallRequest& request, const Signature& signature,
                 const std::string& dir) {
  SizeCap cap{.bytes = request.limits.max_bytes,
              .why = "the update is larger than this program accepts (" +
                     std::to_string(request.limits.max_bytes) + " bytes)"};
  if (!signature.prehashed) {
    cap.tighten(kMaxLegacySignedBytes,
                "the update is signed in the whole-file form, which is accepted only for files up "
                "to " +
                    std::to_string(kMaxLegacySignedBytes / kMiB) + " MiB");
  }
  struct statvfs fs {};
  if (::statvfs(dir.c_str(), &fs) == 0) {
    const std::uint64_t free = static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize;
    cap.tighten(free > kFreeSpaceMargin ? free - kFreeSpaceMargin : 0,
                "there is not enough free space beside the program for the update (" +
                    std::to_string(free / kMiB) + " MiB free, " +
                    std::to_string(kFreeSpaceMargin / kMiB) + " MiB of it kept free)");
  }
  return cap;
}

}  // namespace

InstallLimits install_limits(const std::string& executable) {
  InstallLimits limits;
  if constexpr (VELMORA_UPDATER_MAX_BYTES > 0) {
    limits.max_bytes = VELMORA_UPDATER_MAX_BYTES;
  } else {
    struct stat st {};
    const std::uint64_t size =
        ::stat(executable.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    limits.max_bytes = std::max<std::uint64_t>(8 * size, 256 * kMiB);
  }
  constexpr auto kMost = std::numeric_limits<std::uint64_t>::max();
  apply_override("VELMORA_UPDATER_MAX_BYTES", limits.max_bytes, 1);
  apply_override("VELMORA_UPDATER_MIN_RATE", limits.rate.bytes_per_second, kMost);
  // At least a millisecond: over an empty window every download keeps any rate.
  auto window = static_cast<std::uint64_t>(limits.rate.window.count());
  apply_override("VELMORA_UPDATER_RATE_WINDOW_MS", window, 1);
  limits.rate.window = std::chrono::milliseconds(static_cast<std::int64_t>(window));
  return limits;
}

std::expected<std::uint64_t, std::string> parse_limit_override(std::string_view text,
                                                               LimitRange range) {
  std::uint64_t n = 0;
  const char* end = text.data() + text.size();
  const auto [at, ec] = std::from_chars(text.data(), end, n);
  if (text.empty() || ec == std::errc::invalid_argument || at != end)
    return std::unexpected(std::string("not a whole number"));
  if (ec == std::errc::result_out_of_range) return std::unexpected(std::string("too large"));
  const bool lower_is_stricter = range.strictest <= range.current;
  const auto [least, most] = std::minmax(range.current, range.strictest);
  if (n < least || n > most) {
    const bool looser = lower_is_stricter ? n > range.current : n < range.current;
    if (looser)
      return std::unexpected("it would loosen the limit of " + std::to_string(range.current));
    return std::unexpected(lower_is_stricter
                               ? "it is less than " + std::to_string(range.strictest) +
                                     ", the least this limit may be"
                               : "it is more than " + std::to_string(range.strictest) +
                                     ", the most this limit may be");
  }
  return n;
}

bool loopback_http_build() { return VELMORA_UPDATER_LOOPBACK_HTTP != 0; }

std::expected<SignedOffer, std::string> check_offer(std::string_view public_key,
                                                    std::string_view signature,
                                                    std::string_view offered_version,
                                                    std::string_view current_version) {
  auto key = parse_public_key(public_key);
  if (!key) return signature_failure(key.error());
  auto parsed = parse_signature(signature);
  if (!parsed) return signature_failure(parsed.error());
  if (auto signer = check_signer(*key, *parsed); !signer) return signature_failure(signer.error());
  if (auto release = check_release(parsed->trusted_comment, {.offered_version = offered_version,
                                                             .current_version = current_version,
                                                             .platform = this_target(),
                                                             .arch = this_arch()});
      !release) {
    return signature_failure(release.error());
  }
  return SignedOffer{.key = *key, .signature = std::move(*parsed)};
}

std::expected<void, std::string> download_and_install(const InstallRequest& request,
                                                      const InstallProgress& progress,
                                                      std::stop_token stop) {
  // Key, signature and the release it names are checked first: when any of them is wrong,
  // nothing is downloaded.
  auto offer = check_offer(request.public_key, request.signature, request.offered_version,
                           request.current_version);
  if (!offer) return std::unexpected(offer.error());
  auto& [key, signature] = *offer;

  struct stat exe_stat {};
  if (::stat(request.executable.c_str(), &exe_stat) != 0) {
    return std::unexpected("the program's file " + request.executable +
                           " cannot be read: " + errno_text(errno));
  }

  remove_leftover_downloads(request.executable);
  const auto dir = folder_of(request.executable);
  // Removed on every way out, unless it has replaced the executable.
  auto file =
      atomic_replace::ReplacementFile::create(request.executable, temp_prefix(request.executable));
  if (!file) {
    return std::unexpected("the update cannot be saved beside the program in " + dir + ": " +
                           file.error());
  }
  const SizeCap cap = size_cap(request, signature, dir);

  std::uint64_t written = 0;
  std::uint64_t pending = 0;
  DownloadHandlers handlers{
      .started = [&](std::optional<std::uint64_t> length) -> std::optional<std::string> {
        if (length && *length > cap.bytes) return cap.refusal(length);
        if (progress.started) progress.started(length);
        return std::nullopt;
      },
      .write = [&](std::span<const std::uint8_t> piece) -> std::optional<std::string> {
        if (piece.size() > cap.bytes - written) return cap.refusal(std::nullopt);
        if (auto saved = file->write(piece); !saved)
          return "the update cannot be saved beside the program: " + saved.error();
        written += piece.size();
        pending += piece.size();
        if (pending >= kProgressStep && progress.progress) {
          progress.progress(pending);
          pending = 0;
        }
        return std::nullopt;
      },
      .rate = request.limits.rate,
  };
  if (auto got = download(request.url, request.transport, handlers, stop); !got)
    return std::unexpected("download failed: " + got.error());
  if (pending > 0 && progress.progress) progress.progress(pending);
  if (progress.finished) progress.finished();

  if (auto synced = file->sync(); !synced)
    return std::unexpected("the update cannot be saved beside the program: " + synced.error());
  SignatureCheck check(key, std::move(signature));
  if (auto read = read_into(file->fd(), check); !read) return std::unexpected(read.error());
  if (auto verified = check.finish(); !verified) return signature_failure(verified.error());
  if (auto runs = check_executable_file(file->fd()); !runs) return std::unexpected(runs.error());

  if (stop.stop_requested()) return std::unexpected(std::string("the installation was cancelled"));
  // The new file gets the permissions of the one it replaces.
  if (::fchmod(file->fd(), exe_stat.st_mode & 07777) != 0)
    return std::unexpected("the update cannot be made executable: " + errno_text(errno));
  if (auto replaced = file->replace(); !replaced)
    return std::unexpected("the program cannot be replaced: " + replaced.error());
  return {};
}

int remove_leftover_downloads(const std::string& executable) {
  return static_cast<int>(
      atomic_replace::sweep_leftovers(executable, temp_prefix(executable)).size());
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
