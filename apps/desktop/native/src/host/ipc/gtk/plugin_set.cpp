// The plugins this host has, registered in the builder's order.
#include "host/ipc/gtk/plugins.hpp"
#include "host/ipc/scripts.hpp"

namespace velmora::host {

std::expected<std::vector<std::string>, std::string> register_plugins(
    Router& router, const std::vector<std::string>& plugins, WindowGetter window, ViewGetter view) {
  register_path_plugin(router);
  register_app_plugin(router);
  register_resources_plugin(router);
  register_window_plugin(router, window, std::move(view));

  std::vector<std::string> scripts;
  for (const auto& name : plugins) {
    if (name == "shell") {
      register_shell_plugin(router);
      scripts.push_back(scripts::links());
    } else if (name == "fs") {
      register_fs_plugin(router);
    } else if (name == "dialog") {
      register_dialog_plugin(router, window);
      scripts.push_back(scripts::dialogs());
    } else if (name == "store") {
      register_store_plugin(router);
    } else if (name == "updater") {
      register_updater_plugin(router);
    } else if (name == "process") {
      register_process_plugin(router);
    } else {
      return std::unexpected("unknown plugin: " + name);
    }
  }
  return scripts;
}

}  // namespace velmora::host
