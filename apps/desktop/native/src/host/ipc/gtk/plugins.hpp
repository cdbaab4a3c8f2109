// Plugins that need the window system; their handlers run on the GTK thread.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "host/ipc/router.hpp"

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace velmora::host {

using WindowGetter = std::function<GtkWindow*()>;
using ViewGetter = std::function<WebKitWebView*()>;

void register_dialog_plugin(Router& router, WindowGetter parent);
void register_process_plugin(Router& router);
void register_window_plugin(Router& router, WindowGetter window, ViewGetter view);
// Registers the host's own operations (path, app, resources, window, web view), then each
// named plugin in the order given, the builder's order. Answers the plugins' start-up
// scripts for every page in that same order, or an error naming a plugin this host lacks.
std::expected<std::vector<std::string>, std::string> register_plugins(
    Router& router, const std::vector<std::string>& plugins, WindowGetter window, ViewGetter view);

}  // namespace velmora::host
