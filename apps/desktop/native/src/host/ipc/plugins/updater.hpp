// The self-updater's operations for the page: check the update endpoint, then download,
// verify and install the offered executable.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/ipc/router.hpp"

namespace velmora::host {

struct UpdaterSettings {
  std::vector<std::string> endpoints;  // templates with {{target}}, {{arch}}, {{current_version}}
  std::optional<std::string> pubkey;   // absent: the settings are unusable
  std::string current_version;
  std::string executable;  // the file an installed update replaces
  // Whether plain http to the loopback interface may serve updates (builds that test the
  // updater); otherwise an endpoint that is not https leaves the updater off.
  bool loopback_http = false;
};

// From the host configuration's `updater` member, the program's version and its executable.
UpdaterSettings updater_settings(const RouterConfig& config);

void register_updater_plugin(Router& router, UpdaterSettings settings);

}  // namespace velmora::host
