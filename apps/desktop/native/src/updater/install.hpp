// Installing an update: download beside the executable, check the signature of what was
// written, then rename it over the executable. Until the rename, the program on disk is
// untouched; on every failure the downloaded file is removed.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "updater/http.hpp"
#include "updater/minisign.hpp"
#include "updater/record.hpp"

namespace velmora::updater {

struct InstallLimits {
  std::uint64_t max_bytes = 256ull * 1024 * 1024;
  RateFloor rate;
};

// Free space beside the program that an update must leave.
inline constexpr std::uint64_t kFreeSpaceMargin = 64ull * 1024 * 1024;

// The limits for replacing `executable`: the build's maximum size, or else 8 times the
// executable's size and at least 256 MiB. VELMORA_UPDATER_MAX_BYTES,
// VELMORA_UPDATER_MIN_RATE (bytes a second) and VELMORA_UPDATER_RATE_WINDOW_MS in the
// environment can only tighten them (tests use them to reach the limits quickly); a value that
// would not is ignored, and the log says so once.
InstallLimits install_limits(const std::string& executable);

// A limit as an override finds it, and the strictest value it may be given; which side of
// `current` that lies on tells whether lower or higher is stricter.
struct LimitRange {
  std::uint64_t current;
  std::uint64_t strictest;
};

// The value an override's text gives a limit, or why it is ignored: it must be decimal digits
// only, of a number from `current` to `strictest`.
std::expected<std::uint64_t, std::string> parse_limit_override(std::string_view text,
                                                               LimitRange range);

// Whether this build may fetch updates over plain http from the loopback interface (the builds
// that test the updater against a local server).
bool loopback_http_build();

struct InstallRequest {
  std::string executable;  // the file to replace
  std::string public_key;  // the build's update-signing key
  std::string url;
  std::string signature;
  std::string offered_version;  // what the update record claims; the signature must agree
  std::string current_version;  // the running program's
  Transport transport = Transport::https_only;
  InstallLimits limits;
};

struct InstallProgress {
  std::function<void(std::optional<std::uint64_t> content_length)> started;
  // Bytes received since the previous call; pieces are gathered so that a large download
  // does not flood the page with messages.
  std::function<void(std::uint64_t chunk_length)> progress;
  // The download is complete (the signature check and the replacement follow).
  std::function<void()> finished;
};

// An offer's signature as the update record brings it: what can be judged before anything is
// downloaded (the key and the signature are valid and of a known algorithm, the signature is by
// this key, its trusted comment is the signed one and names the offered version, newer than the
// running one, for this platform and architecture). The parsed key and signature, or why the
// offer must be refused ("signature check failed: ...").
struct SignedOffer {
  PublicKey key;
  Signature signature;
};
std::expected<SignedOffer, std::string> check_offer(std::string_view public_key,
                                                    std::string_view signature,
                                                    std::string_view offered_version,
                                                    std::string_view current_version);

std::expected<void, std::string> download_and_install(const InstallRequest& request,
                                                      const InstallProgress& progress,
                                                      std::stop_token stop);

// Removes the partial downloads of `executable` that an ended process left beside it (the
// names ".<file name>.update-XXXXXX"), except those that a running installation holds and
// those written in the last minutes. Answers how many it removed.
int remove_leftover_downloads(const std::string& executable);

// The running program's executable as it was at start-up. Once an update has been renamed
// over it, /proc/self/exe names the old, deleted file; a relaunch must start this path.
const std::string& launch_path();

}  // namespace velmora::updater
