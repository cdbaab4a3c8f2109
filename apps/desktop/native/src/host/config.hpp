// The host configuration compiled into the program: identity, window, page policy, plugins.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::host {

inline constexpr std::string_view kScheme = "velmora";
inline constexpr std::string_view kAppOrigin = "velmora://localhost";
inline constexpr std::string_view kDevServerOrigin = "http://127.0.0.1:1420";
// The local development service that the interface falls back to.
inline constexpr std::string_view kLocalApiOrigin = "http://127.0.0.1:3001";

struct WindowConfig {
  std::string label;
  std::string url;  // relative to the documents' root
  std::string title;
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
};

struct HostConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowConfig> windows;
  std::string security_policy;
  bool use_dev_server = false;
  std::string dev_url;
  std::string frontend_dist;
  std::vector<std::string> icons;
  std::vector<std::string> external_bin;
  nlohmann::json plugins;

  // Where pages come from: the app scheme, or the development server.
  std::string origin() const;
};

struct PackageInfo {
  std::string name;
  std::string version;
  std::string authors;
  std::string description;
  std::string package_name;
};

// The version the program reports and compares updates against.
std::string_view program_version();

// The policy for a given API origin ("" for builds that talk to the local service only) and
// error-monitoring origin ("" for builds without monitoring).
std::string security_policy(std::string_view api_origin, std::string_view monitoring_origin = "");

HostConfig host_config();
PackageInfo package_info();

}  // namespace velmora::host
