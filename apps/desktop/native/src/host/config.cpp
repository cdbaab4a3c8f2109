/*
 * Builds the configuration compiled into the host: the one main window, the page security policy,
 * the plugin settings and the package identity, with both version fields taken from
 * program_version. host_config takes the API, monitoring, updater and development-server values
 * from the build settings. security_policy turns the two optional origins into the base policy
 * text that the document server later widens for each page.
 */
#include "host/config.hpp"

#include "host/build_settings.hpp"

namespace velmora::host {

// Weak, so that a test build can link the same program under a later version (the one its
// updater installs).
[[gnu::weak]] std::string_view program_version() { return "0.1.0"; }

std::string HostConfig::origin() const {
  return use_dev_server ? std::string(kDevServerOrigin) : std::string(kAppOrigin);
}

std::string security_policy(std::string_view api_origin, std::string_view monitoring_origin) {
  std::string connect = "'self' " + std::string(kLocalApiOrigin);
  if (!api_origin.empty()) connect += " " + std::string(api_origin);
  if (!monitoring_origin.empty()) connect += " " + std::string(monitoring_origin);
  return "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; connect-src " +
         connect + "; img-src 'self' data:;";
}

HostConfig host_config() {
  HostConfig c;
  c.product_name = "Velmora";
  c.version = std::string(program_version());
  c.identifier = "com.velmora.desktop";
  c.windows.push_back({.label = "main",
                       .url = "index.html",
                       .title = "Velmora",
                       .width = 1100,
                       .height = 720,
                       .min_width = 960,
                       .min_height = 600});
  c.security_policy = security_policy(build::kApiOrigin, build::kMonitoringOrigin);
  c.use_dev_server = build::kUseDevServer;
  c.dev_url = std::string(kDevServerOrigin);
  c.frontend_dist = "../dist";
  c.icons = {"icons/32x32.png", "icons/128x128.png", "icons/icon.icns", "icons/icon.ico"};
  c.external_bin = {"binaries/kopia"};

  // Each plugin's settings are a JSON object keyed by the plugin's name; the updater's endpoint
  // list holds exactly one endpoint, set at build time.
  c.plugins = {
      {"shell", {{"open", false}}},
      {"updater",
       {{"active", true},
        {"dialog", false},
        {"endpoints", nlohmann::json::array({std::string(build::kUpdaterEndpoint)})},
        {"pubkey", std::string(build::kUpdaterPubkey)},
        {"windows", {{"installMode", "passive"}}}}},
  };
  return c;
}

PackageInfo package_info() {
  return {.name = "Velmora",
          .version = std::string(program_version()),
          .authors = "Velmora",
          .description = "Velmora desktop",
          .package_name = "velmora-desktop"};
}

}  // namespace velmora::host
