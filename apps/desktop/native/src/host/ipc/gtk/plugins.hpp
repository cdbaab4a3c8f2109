// Plugins that need the window system; their handlers run on the GTK thread.
#pragma once

#include <functional>

#include "host/ipc/router.hpp"

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace velmora::host {

using WindowGetter = std::function<GtkWindow*()>;
using ViewGetter = std::function<WebKitWebView*()>;

void register_dialog_plugin(Router& router, WindowGetter parent);
void register_process_plugin(Router& router);
void register_window_plugin(Router& router, WindowGetter window, ViewGetter view);
// Every plugin of the host, in the host's order.
void register_all_plugins(Router& router, WindowGetter window, ViewGetter view);

}  // namespace velmora::host
