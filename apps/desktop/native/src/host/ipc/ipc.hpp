// The page bridge: the only way the interface reaches the desktop.
#pragma once

#include <expected>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "host/ipc/types.hpp"

typedef struct _WebKitWebView WebKitWebView;
typedef struct _GtkWindow GtkWindow;

namespace velmora::host {

struct IpcConfig {
  std::string identifier;             // "com.velmora.desktop": names the app data folder
  std::string app_origin;             // "velmora://localhost": the only origin granted anything
  std::string version;                // "0.1.0"
  nlohmann::json plugin_settings;     // the host configuration's "plugins" object
  std::vector<std::string> sidecars;  // {"binaries/kopia"}
  std::vector<std::string> plugins;   // the builder's list, in registration order
  CommandHandler app_commands;        // may be empty
};

class Ipc {
 public:
  // Fails when the plugin list names a plugin this host does not have.
  static std::expected<std::unique_ptr<Ipc>, std::string> create(IpcConfig config);
  ~Ipc();
  Ipc(const Ipc&) = delete;
  Ipc& operator=(const Ipc&) = delete;

  // GTK thread. Registers both worlds' message handlers (with reply) and the start-up scripts
  // (bridge, link script, alert/confirm) on the view's user content manager; `window` parents
  // dialogs. Must be called before the first page load.
  void attach(WebKitWebView* view, GtkWindow* window);

  struct Impl;

 private:
  Ipc();
  std::unique_ptr<Impl> impl_;
};

}  // namespace velmora::host
