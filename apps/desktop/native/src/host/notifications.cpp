#include "host/notifications.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "log/log.hpp"
#include "text/utf8.hpp"

namespace velmora::host {
namespace {

constexpr std::string_view kTarget = "velmora_desktop_lib::host::notifications";
constexpr const char* kDataKey = "velmora-notifications";
constexpr const char* kBusName = "org.freedesktop.Notifications";
constexpr const char* kObjectPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
constexpr const char* kDefaultAction = "default";
// The desktop notification service's urgency "critical": the desktop keeps the notice until the
// user acts on it. Every notice the app shows is one the user must not miss.
constexpr guchar kUrgencyCritical = 2;
constexpr gint32 kNeverExpires = 0;

const char* text_of(const char* text) { return text ? text : ""; }

// One page notification and, once the service answered, its id at the service.
struct Shown {
  WebKitNotification* notification;  // owned reference
  guint32 service_id = 0;
};

class DesktopNotifications : public std::enable_shared_from_this<DesktopNotifications> {
 public:
  DesktopNotifications(std::string origin, std::string app_name, std::string desktop_entry)
      : origin_(std::move(origin)),
        app_name_(std::move(app_name)),
        desktop_entry_(std::move(desktop_entry)) {}

  ~DesktopNotifications() {
    if (bus_ && subscription_) g_dbus_connection_signal_unsubscribe(bus_, subscription_);
    for (auto& [id, shown] : shown_) forget(shown);
    for (WebKitNotification* n : waiting_) g_object_unref(n);
    if (bus_) g_object_unref(bus_);
  }

  const std::string& origin() const { return origin_; }
  FocusGate& focus() { return focus_; }
  // The activation token of the last click, once; empty when the service sent none.
  std::string take_click_token() { return std::exchange(click_token_, {}); }

  void connect_bus() { g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_bus_ready, weak()); }

  void show(WebKitNotification* notification) {
    if (bus_) {
      send(notification);
    } else if (bus_failed_) {
      log::warn(kTarget, "notification not shown: no session bus");
    } else {
      waiting_.push_back(WEBKIT_NOTIFICATION(g_object_ref(notification)));
    }
  }

 private:
  // Async callbacks hold a weak reference: the view may be gone when the answer comes.
  gpointer weak() { return new std::weak_ptr<DesktopNotifications>(shared_from_this()); }
  static std::shared_ptr<DesktopNotifications> take(gpointer data) {
    auto* weak = static_cast<std::weak_ptr<DesktopNotifications>*>(data);
    auto self = weak->lock();
    delete weak;
    return self;
  }

  static void on_bus_ready(GObject*, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_finish(result, &error);
    auto self = take(data);
    if (!self) {
      if (bus) g_object_unref(bus);
      if (error) g_error_free(error);
      return;
    }
    if (!bus) {
      log::warn(kTarget, "no session bus: notifications cannot be shown",
                {{"error", error ? error->message : ""}});
      g_error_free(error);
      self->bus_failed_ = true;
      for (WebKitNotification* n : self->waiting_) g_object_unref(n);
      self->waiting_.clear();
      return;
    }
    self->bus_ = bus;
    // Only the owner of the service's name can click or close our notifications.
    self->subscription_ = g_dbus_connection_signal_subscribe(
        bus, kBusName, kInterface, nullptr, kObjectPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        on_service_signal, new std::weak_ptr<DesktopNotifications>(self),
        [](gpointer p) { delete static_cast<std::weak_ptr<DesktopNotifications>*>(p); });
    auto waiting = std::move(self->waiting_);
    for (WebKitNotification* n : waiting) {
      self->send(n);
      g_object_unref(n);
    }
  }

  // Takes its own reference to `notification`.
  void send(WebKitNotification* notification) {
    const guint64 id = webkit_notification_get_id(notification);
    if (shown_.contains(id)) return;
    Shown entry{.notification = WEBKIT_NOTIFICATION(g_object_ref(notification))};
    g_signal_connect(notification, "closed", G_CALLBACK(on_page_closed), this);
    shown_.insert_or_assign(id, entry);

    if (!markup_) {
      // The first notification waits for the service's capabilities (one round trip).
      auto* request = new SendRequest{weak(), id};
      g_dbus_connection_call(bus_, kBusName, kObjectPath, kInterface, "GetCapabilities", nullptr,
                             G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                             on_capabilities, request);
      return;
    }
    notify(id);
  }

  struct SendRequest {
    gpointer weak;
    guint64 id;
  };

  static void on_capabilities(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<SendRequest> request(static_cast<SendRequest*>(data));
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    auto self = take(request->weak);
    if (self && reply && !self->markup_) {
      GVariantIter* caps = nullptr;
      const char* cap = nullptr;
      bool markup = false;
      g_variant_get(reply, "(as)", &caps);
      while (g_variant_iter_next(caps, "&s", &cap))
        markup = markup || g_str_equal(cap, "body-markup");
      g_variant_iter_free(caps);
      self->markup_ = markup;
    }
    if (reply) g_variant_unref(reply);
    if (error) g_error_free(error);
    // Without an answer the body goes out escaped: literal entities beat live markup.
    if (self) self->notify(request->id);
  }

  void notify(guint64 id) {
    auto it = shown_.find(id);
    if (it == shown_.end()) return;  // the page closed it meanwhile
    WebKitNotification* n = it->second.notification;
    const std::string title =
        notice_text(text_of(webkit_notification_get_title(n)), NoticePart::title);
    const std::string body =
        notification_body(notice_text(text_of(webkit_notification_get_body(n)), NoticePart::body),
                          markup_.value_or(true));

    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&actions, "s", kDefaultAction);
    g_variant_builder_add(&actions, "s", app_name_.c_str());
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry",
                          g_variant_new_string(desktop_entry_.c_str()));
    g_variant_builder_add(&hints, "{sv}", "urgency", g_variant_new_byte(kUrgencyCritical));

    auto* request = new SendRequest{weak(), id};
    g_dbus_connection_call(
        bus_, kBusName, kObjectPath, kInterface, "Notify",
        g_variant_new("(susssasa{sv}i)", app_name_.c_str(), 0u, "", title.c_str(), body.c_str(),
                      &actions, &hints, kNeverExpires),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_notified, request);
  }

  static void on_notified(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<SendRequest> request(static_cast<SendRequest*>(data));
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    auto self = take(request->weak);
    if (!reply) {
      log::warn(kTarget, "notification not shown", {{"error", error ? error->message : ""}});
      g_error_free(error);
      if (self) self->drop(request->id);
      return;
    }
    guint32 service_id = 0;
    g_variant_get(reply, "(u)", &service_id);
    g_variant_unref(reply);
    if (!self) return;
    auto it = self->shown_.find(request->id);
    if (it == self->shown_.end()) {
      self->close_at_service(service_id);  // closed by the page before the service answered
      return;
    }
    it->second.service_id = service_id;
    const char* tag = webkit_notification_get_tag(it->second.notification);
    log::debug(kTarget, "notification shown",
               {{"tag", text_of(tag)}, {"id", std::to_string(service_id)}});
  }

  static void on_page_closed(WebKitNotification* notification, gpointer data) {
    auto* self = static_cast<DesktopNotifications*>(data);
    const guint64 id = webkit_notification_get_id(notification);
    auto it = self->shown_.find(id);
    if (it == self->shown_.end()) return;
    const guint32 service_id = it->second.service_id;
    self->drop(id);
    if (service_id) self->close_at_service(service_id);
  }

  static void on_service_signal(GDBusConnection*, const char*, const char*, const char*,
                                const char* signal, GVariant* params, gpointer data) {
    auto self = static_cast<std::weak_ptr<DesktopNotifications>*>(data)->lock();
    if (!self) return;
    if (g_str_equal(signal, "ActionInvoked") &&
        g_variant_is_of_type(params, G_VARIANT_TYPE("(us)"))) {
      guint32 service_id = 0;
      const char* action = nullptr;
      g_variant_get(params, "(u&s)", &service_id, &action);
      if (!g_str_equal(action, kDefaultAction)) return;
      if (WebKitNotification* n = self->by_service_id(service_id)) {
        self->focus_.clicked(g_get_monotonic_time());
        self->click_token_.clear();
        if (self->token_for_ == service_id) self->click_token_ = std::move(self->token_);
        self->token_.clear();
        webkit_notification_clicked(n);
      }
    } else if (g_str_equal(signal, "ActivationToken") &&
               g_variant_is_of_type(params, G_VARIANT_TYPE("(us)"))) {
      // Sent just before the click: on Wayland the window may come forward only with it.
      guint32 service_id = 0;
      const char* token = nullptr;
      g_variant_get(params, "(u&s)", &service_id, &token);
      if (!self->by_service_id(service_id)) return;
      self->token_for_ = service_id;
      self->token_ = token;
    } else if (g_str_equal(signal, "NotificationClosed") &&
               g_variant_is_of_type(params, G_VARIANT_TYPE("(uu)"))) {
      guint32 service_id = 0, reason = 0;
      g_variant_get(params, "(uu)", &service_id, &reason);
      WebKitNotification* n = self->by_service_id(service_id);
      if (!n) return;
      // Gone from the desktop: the page learns it, and nothing is closed twice.
      g_object_ref(n);
      self->drop(webkit_notification_get_id(n));
      webkit_notification_close(n);
      g_object_unref(n);
    }
  }

  WebKitNotification* by_service_id(guint32 service_id) const {
    if (service_id == 0) return nullptr;
    auto it = std::ranges::find_if(
        shown_, [&](const auto& e) { return e.second.service_id == service_id; });
    return it == shown_.end() ? nullptr : it->second.notification;
  }

  void close_at_service(guint32 service_id) {
    if (!bus_) return;
    g_dbus_connection_call(bus_, kBusName, kObjectPath, kInterface, "CloseNotification",
                           g_variant_new("(u)", service_id), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
                           nullptr, nullptr, nullptr);
  }

  void forget(Shown& shown) {
    g_signal_handlers_disconnect_by_data(shown.notification, this);
    g_object_unref(shown.notification);
  }

  void drop(guint64 id) {
    auto it = shown_.find(id);
    if (it == shown_.end()) return;
    forget(it->second);
    shown_.erase(it);
  }

  std::string origin_;
  std::string app_name_;
  std::string desktop_entry_;
  FocusGate focus_;
  GDBusConnection* bus_ = nullptr;
  bool bus_failed_ = false;
  guint subscription_ = 0;
  std::optional<bool> markup_;
  guint32 token_for_ = 0;  // the notice the last activation token was sent for
  std::string token_;
  std::string click_token_;
  std::deque<WebKitNotification*> waiting_;  // owned references, until the bus is there
  std::map<guint64, Shown> shown_;           // by the page notification's id
};

using Handle = std::shared_ptr<DesktopNotifications>;

DesktopNotifications* of(WebKitWebView* view) {
  auto* handle = static_cast<Handle*>(g_object_get_data(G_OBJECT(view), kDataKey));
  return handle ? handle->get() : nullptr;
}

// Web processes receive the permissions when they start: after a crash the new one needs them
// again.
void grant_origin(WebKitWebContext* context, gpointer data) {
  const auto* origin = static_cast<const std::string*>(data);
  WebKitSecurityOrigin* allowed = webkit_security_origin_new_for_uri(origin->c_str());
  GList* list = g_list_prepend(nullptr, allowed);
  webkit_web_context_initialize_notification_permissions(context, list, nullptr);
  g_list_free(list);
  webkit_security_origin_unref(allowed);
}

gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
  if (!WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return FALSE;
  const char* uri = webkit_web_view_get_uri(view);
  if (may_notify(text_of(uri), of(view)->origin())) {
    webkit_permission_request_allow(request);
    log::debug(kTarget, "notification permission granted");
  } else {
    webkit_permission_request_deny(request);
    log::warn(kTarget, "notification permission refused", {{"url", text_of(uri)}});
  }
  return TRUE;
}

gboolean on_show_notification(WebKitWebView* view, WebKitNotification* notification, gpointer) {
  const char* uri = webkit_web_view_get_uri(view);
  if (!may_notify(text_of(uri), of(view)->origin())) return TRUE;
  of(view)->show(notification);
  return TRUE;
}

// The web view answers the page's window.focus() by taking the keyboard focus, which leaves
// a window in the background where it is.
void on_view_grab_focus(GtkWidget* view, gpointer) {
  DesktopNotifications* notifications = of(WEBKIT_WEB_VIEW(view));
  if (!notifications->focus().admit(g_get_monotonic_time())) return;
  const std::string token = notifications->take_click_token();
  GtkWidget* toplevel = gtk_widget_get_toplevel(view);
  if (!GTK_IS_WINDOW(toplevel)) return;
#ifdef GDK_WINDOWING_WAYLAND
  // The compositor raises the window only for a request that carries the click's token.
  GdkDisplay* display = gtk_widget_get_display(toplevel);
  if (!token.empty() && GDK_IS_WAYLAND_DISPLAY(display))
    gdk_wayland_display_set_startup_notification_id(display, token.c_str());
#endif
  gtk_window_present(GTK_WINDOW(toplevel));
  log::debug(kTarget, "window brought forward after a notification click");
}

}  // namespace

bool may_notify(std::string_view page_uri, std::string_view app_origin) {
  if (app_origin.empty() || !page_uri.starts_with(app_origin)) return false;
  if (page_uri.size() == app_origin.size()) return true;
  const char next = page_uri[app_origin.size()];
  return next == '/' || next == '?' || next == '#';
}

namespace {

bool in(unsigned char c, unsigned char lo, unsigned char hi) { return c >= lo && c <= hi; }

std::size_t utf8_length(unsigned char lead) {
  return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

// The code point at `at` of valid UTF-8 text.
char32_t code_point(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  const std::size_t len = utf8_length(lead);
  char32_t c = len == 1 ? lead : lead & (0x7F >> len);
  for (std::size_t k = 1; k < len; ++k)
    c = (c << 6) | (static_cast<unsigned char>(text[at + k]) & 0x3F);
  return c;
}

// Where the control strings of a text end (at BEL, or at ST: ESC \ or U+009C). The last answer
// is kept: the text is read from start to end, so a text of many strings that never end is
// still searched only once.
class StringEnds {
 public:
  explicit StringEnds(std::string_view text) : text_(text) {}

  // Just past the first terminator at or after `from`; npos when none follows.
  std::size_t after(std::size_t from) {
    if (searched_ && from >= from_ && (end_ == npos || found_ >= from)) return end_;
    searched_ = true;
    from_ = from;
    end_ = npos;
    for (std::size_t i = from; i < text_.size(); ++i) {
      const auto c = static_cast<unsigned char>(text_[i]);
      std::size_t len = 0;
      if (c == 0x07) {
        len = 1;
      } else if (c == 0x1B && i + 1 < text_.size() && text_[i + 1] == '\\') {
        len = 2;
      } else if (c == 0xC2 && i + 1 < text_.size() &&
                 static_cast<unsigned char>(text_[i + 1]) == 0x9C) {
        len = 2;  // U+009C: 0xC2 only ever leads a sequence, so this is never inside another
      }
      if (len) {
        found_ = i;
        end_ = i + len;
        break;
      }
    }
    return end_;
  }

  static constexpr std::size_t npos = std::string_view::npos;

 private:
  std::string_view text_;
  bool searched_ = false;
  std::size_t from_ = 0, found_ = 0, end_ = npos;
};

// The end of a control sequence's parameters, intermediates and final character from `at`. A
// sequence cut short ends where the characters stop fitting it.
std::size_t control_sequence_end(std::string_view text, std::size_t at) {
  std::size_t i = at;
  while (i < text.size() && in(static_cast<unsigned char>(text[i]), 0x20, 0x3F)) ++i;
  return i < text.size() && in(static_cast<unsigned char>(text[i]), 0x40, 0x7E) ? i + 1 : i;
}

// The end of a control string whose text starts at `at`, its introducer ending there: past its
// terminator. One that never ends loses only its introducer, so that it cannot hide the rest
// of the notice.
std::size_t control_string_end(std::size_t at, StringEnds& ends) {
  const std::size_t end = ends.after(at);
  return end == StringEnds::npos ? at : end;
}

// The end of the terminal escape sequence that starts with the ESC at `at`: a control
// sequence (ESC [ parameters final), a control string (ESC ] and the like), or an escape with
// its intermediates and final character.
std::size_t escape_end(std::string_view text, std::size_t at, StringEnds& ends) {
  std::size_t i = at + 1;
  const std::size_t n = text.size();
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  if (i >= n) return n;
  const unsigned char kind = byte(i);
  if (kind == '[') return control_sequence_end(text, i + 1);
  if (kind == ']' || kind == 'P' || kind == 'X' || kind == '^' || kind == '_')
    return control_string_end(i + 1, ends);
  while (i < n && in(byte(i), 0x20, 0x2F)) ++i;
  return i < n && in(byte(i), 0x30, 0x7E) ? i + 1 : i;
}

// The 8-bit forms of the control string introducers: DCS, SOS, OSC, PM and APC.
bool starts_control_string(char32_t c) {
  return c == 0x90 || c == 0x98 || c == 0x9D || c == 0x9E || c == 0x9F;
}

// Characters that change how the text around them reads without being shown themselves.
bool hidden(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;  // control characters
  return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E ||
         c == 0x200F || c == 0x061C;  // direction marks, embeddings, overrides, isolates
}

// A notice's text ends with this when it was cut; it counts towards the longest length.
constexpr std::string_view kEllipsis = "\u2026";

// The longest start of `text` (valid UTF-8, `offsets` the byte offset of each of its code
// points) that ends at a boundary between characters as the user sees them and has at most
// `most` code points. Pango's rules are the same in every locale for the fixed language given.
// A single character longer than that (a letter under hundreds of marks) is cut at a code point.
std::size_t whole_characters(const std::string& text, const std::vector<std::size_t>& offsets,
                             std::size_t most) {
  const int positions = static_cast<int>(offsets.size()) + 1;
  std::vector<PangoLogAttr> attrs(static_cast<std::size_t>(positions));
  static PangoLanguage* const fixed = pango_language_from_string("und");
  pango_get_log_attrs(text.data(), static_cast<int>(text.size()), -1, fixed, attrs.data(),
                      positions);
  for (std::size_t p = most; p > 0; --p) {
    if (attrs[p].is_cursor_position) return offsets[p];
  }
  return offsets[most];
}

}  // namespace

std::string notice_text(std::string_view raw, NoticePart part) {
  const std::string text = text::lossy_utf8(raw);
  const std::size_t limit = part == NoticePart::title ? kTitleCodePoints : kBodyCodePoints;
  // One code point past the limit tells that the text must be cut; nothing further is read.
  std::string out;
  std::vector<std::size_t> offsets;  // of each code point in `out`
  StringEnds ends(text);
  std::size_t i = 0;
  while (i < text.size() && offsets.size() <= limit) {
    if (text[i] == '\x1B') {
      i = escape_end(text, i, ends);
      continue;
    }
    const char32_t c = code_point(text, i);
    const std::size_t len = utf8_length(static_cast<unsigned char>(text[i]));
    if (c == 0x9B) {
      i = control_sequence_end(text, i + len);
      continue;
    }
    if (starts_control_string(c)) {
      i = control_string_end(i + len, ends);
      continue;
    }
    // Separators read as what they are: a tab as a space; a line or paragraph separator as a
    // line feed, which a title has none of.
    std::string_view shown(text.data() + i, len);
    if (c == '\t' || ((c == 0x2028 || c == 0x2029) && part == NoticePart::title)) {
      shown = " ";
    } else if (c == 0x2028 || c == 0x2029 || (c == '\n' && part == NoticePart::body)) {
      shown = "\n";
    } else if (hidden(c)) {
      shown = {};
    }
    if (!shown.empty()) {
      offsets.push_back(out.size());
      out += shown;
    }
    i += len;
  }
  if (offsets.size() <= limit) return out;
  out.resize(whole_characters(out, offsets, limit - 1));
  out += kEllipsis;
  return out;
}

std::string notification_body(std::string_view text, bool service_reads_markup) {
  if (!service_reads_markup) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

void attach_notifications(WebKitWebView* view, std::string app_origin, std::string app_name,
                          std::string desktop_entry) {
  WebKitWebContext* context = webkit_web_view_get_context(view);
  auto* granted = new std::string(app_origin);
  grant_origin(context, granted);
  g_signal_connect_data(
      context, "initialize-notification-permissions", G_CALLBACK(grant_origin), granted,
      [](gpointer p, GClosure*) { delete static_cast<std::string*>(p); }, GConnectFlags(0));

  auto* handle = new Handle(std::make_shared<DesktopNotifications>(
      std::move(app_origin), std::move(app_name), std::move(desktop_entry)));
  (*handle)->connect_bus();
  g_object_set_data_full(G_OBJECT(view), kDataKey, handle,
                         [](gpointer p) { delete static_cast<Handle*>(p); });
  g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), nullptr);
  g_signal_connect(view, "show-notification", G_CALLBACK(on_show_notification), nullptr);
  g_signal_connect(view, "grab-focus", G_CALLBACK(on_view_grab_focus), nullptr);
}

}  // namespace velmora::host
