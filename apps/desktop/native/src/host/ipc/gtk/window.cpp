// Read-only getters of the main window and its web view. Sizes and positions are in physical
// pixels, as the page's own devicePixelRatio-based code expects.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "host/ipc/args.hpp"
#include "host/ipc/gtk/plugins.hpp"

namespace velmora::host {

namespace {

using json = nlohmann::json;

json size_of(int w, int h, int scale) { return {{"width", w * scale}, {"height", h * scale}}; }
json position_of(int x, int y, int scale) { return {{"x", x * scale}, {"y", y * scale}}; }

GdkWindowState state_of(GtkWindow* w) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
  return gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
}

}  // namespace

void register_window_plugin(Router& router, WindowGetter window, ViewGetter view) {
  using W = Router::Where;
  using Getter = std::function<json(GtkWindow*)>;
  const std::pair<const char*, Getter> getters[] = {
      {"title",
       [](GtkWindow* w) {
         const char* t = gtk_window_get_title(w);
         return json(t ? t : "");
       }},
      {"is_visible",
       [](GtkWindow* w) { return json(static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(w)))); }},
      {"is_focused", [](GtkWindow* w) { return json(static_cast<bool>(gtk_window_is_active(w))); }},
      {"is_maximized",
       [](GtkWindow* w) { return json(static_cast<bool>(gtk_window_is_maximized(w))); }},
      {"is_minimized",
       [](GtkWindow* w) { return json((state_of(w) & GDK_WINDOW_STATE_ICONIFIED) != 0); }},
      {"is_fullscreen",
       [](GtkWindow* w) { return json((state_of(w) & GDK_WINDOW_STATE_FULLSCREEN) != 0); }},
      {"is_resizable",
       [](GtkWindow* w) { return json(static_cast<bool>(gtk_window_get_resizable(w))); }},
      {"is_decorated",
       [](GtkWindow* w) { return json(static_cast<bool>(gtk_window_get_decorated(w))); }},
      {"is_closable",
       [](GtkWindow* w) { return json(static_cast<bool>(gtk_window_get_deletable(w))); }},
      {"is_enabled",
       [](GtkWindow* w) {
         return json(static_cast<bool>(gtk_widget_get_sensitive(GTK_WIDGET(w))));
       }},
      {"is_always_on_top",
       [](GtkWindow* w) { return json((state_of(w) & GDK_WINDOW_STATE_ABOVE) != 0); }},
      {"get_all_windows", [](GtkWindow*) { return json::array({"main"}); }},
      {"scale_factor",
       [](GtkWindow* w) { return json(gtk_widget_get_scale_factor(GTK_WIDGET(w))); }},
      {"inner_size",
       [](GtkWindow* w) {
         int width = 0, height = 0;
         gtk_window_get_size(w, &width, &height);
         return size_of(width, height, gtk_widget_get_scale_factor(GTK_WIDGET(w)));
       }},
      {"outer_size",
       [](GtkWindow* w) {
         GdkRectangle r{0, 0, 0, 0};
         if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w)))
           gdk_window_get_frame_extents(gdk, &r);
         return size_of(r.width, r.height, gtk_widget_get_scale_factor(GTK_WIDGET(w)));
       }},
      {"inner_position",
       [](GtkWindow* w) {
         int x = 0, y = 0;
         if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w)))
           gdk_window_get_origin(gdk, &x, &y);
         return position_of(x, y, gtk_widget_get_scale_factor(GTK_WIDGET(w)));
       }},
      {"outer_position",
       [](GtkWindow* w) {
         int x = 0, y = 0;
         gtk_window_get_position(w, &x, &y);
         return position_of(x, y, gtk_widget_get_scale_factor(GTK_WIDGET(w)));
       }},
  };
  for (const auto& [name, getter] : getters) {
    router.add(
        std::string("plugin:window|") + name,
        [window, getter](Router::Call& c) {
          GtkWindow* w = window();
          if (!w) throw ArgError("window not found");
          c.respond(getter(w));
        },
        W::caller_thread);
  }

  router.add(
      "plugin:webview|webview_size",
      [view](Router::Call& c) {
        auto* v = view();
        if (!v) throw ArgError("webview not found");
        GtkAllocation a;
        gtk_widget_get_allocation(GTK_WIDGET(v), &a);
        c.respond(size_of(a.width, a.height, gtk_widget_get_scale_factor(GTK_WIDGET(v))));
      },
      W::caller_thread);
  router.add(
      "plugin:webview|webview_position",
      [view](Router::Call& c) {
        auto* v = view();
        if (!v) throw ArgError("webview not found");
        int x = 0, y = 0;
        GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(v));
        gtk_widget_translate_coordinates(GTK_WIDGET(v), top, 0, 0, &x, &y);
        c.respond(position_of(x, y, gtk_widget_get_scale_factor(GTK_WIDGET(v))));
      },
      W::caller_thread);
}

}  // namespace velmora::host
