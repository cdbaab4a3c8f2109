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

#include "updater/record.hpp"

namespace velmora::updater {

struct InstallRequest {
  std::string executable;  // the file to replace
  std::string public_key;  // the build's update-signing key
  std::string url;
  std::string signature;
  Transport transport = Transport::https_only;
};

struct InstallProgress {
  std::function<void(std::optional<std::uint64_t> content_length)> started;
  // Bytes received since the previous call; pieces are gathered so that a large download
  // does not flood the page with messages.
  std::function<void(std::uint64_t chunk_length)> progress;
  // The download is complete (the signature check and the replacement follow).
  std::function<void()> finished;
};

std::expected<void, std::string> download_and_install(const InstallRequest& request,
                                                      const InstallProgress& progress,
                                                      std::stop_token stop);

// The running program's executable as it was at start-up. Once an update has been renamed
// over it, /proc/self/exe names the old, deleted file; a relaunch must start this path.
const std::string& launch_path();

}  // namespace velmora::updater
