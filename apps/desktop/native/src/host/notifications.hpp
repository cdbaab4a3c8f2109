// Desktop notifications of the main web view, shown through the desktop's notification
// service (org.freedesktop.Notifications on the session bus). The host shows them itself: the
// web view's own handler gives up for good when the service is slow to answer its first call,
// which loses every notice of the session on a busy machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

typedef struct _WebKitWebView WebKitWebView;

namespace velmora::host {

// True when a page at `page_uri` may show desktop notifications: the app's own documents only.
bool may_notify(std::string_view page_uri, std::string_view app_origin);

// Which text of a notice a page gave.
enum class NoticePart { title, body };

// The longest title and body, in code points, that reach the desktop ("…" included).
inline constexpr std::size_t kTitleCodePoints = 200;
inline constexpr std::size_t kBodyCodePoints = 1000;

// A notice's text as the desktop may show it: valid UTF-8 without control characters, terminal
// escape sequences or direction overrides, which could make a notice read differently from
// what it says. A tab reads as a space; a body keeps its line feeds and shows a line or
// paragraph separator as one, a title shows it as a space. A text over its longest length is
// cut between two characters as the user sees them (a flag, a letter with its accents, an
// emoji sequence stay whole) and ends with "…". The same in every locale.
std::string notice_text(std::string_view text, NoticePart part);

// The body as the notification service must receive it: a service that reads markup gets the
// text escaped, so that a notice's text can never turn into formatting or links.
std::string notification_body(std::string_view text, bool service_reads_markup);

// The page may bring the window forward only while it handles a notification click, the one
// case in which the web view passes the page's window.focus() on to the host.
class FocusGate {
 public:
  // How long after a click the page's focus request is honoured (the page handles the click
  // asynchronously, so this allows for a busy machine).
  static constexpr std::int64_t kWindowMicros = 10'000'000;

  void clicked(std::int64_t now_micros) { open_until_ = now_micros + kWindowMicros; }
  // True for the first focus request within the window after a click; each click admits one.
  bool admit(std::int64_t now_micros) {
    const bool open = now_micros < open_until_;
    open_until_ = 0;
    return open;
  }

 private:
  std::int64_t open_until_ = 0;
};

// Grants the app's origin notification permission before any page asks (the web view refuses
// a request made outside a user gesture without asking the host, and the app asks after the
// unlock) and refuses every other origin; shows the view's notifications on the desktop under
// `app_name`, routes a click back to the page, and presents the view's window when the page
// asks for focus while handling that click. Call before the first load.
void attach_notifications(WebKitWebView* view, std::string app_origin, std::string app_name,
                          std::string desktop_entry);

}  // namespace velmora::host
