#include "host/page_texts.hpp"

#include <webkit2/webkit2.h>

namespace velmora::host {
namespace {

// A string argument is changed only when it holds a NUL; everything else reaches the web view
// as the page gave it, so the functions answer and fail as before.
// Installs once per page: when the page has the start-up scripts run again (document.open),
// the first statement finds its own mark, an own non-configurable property of the window that
// page script can neither remove nor shadow, and nothing the page may have replaced is touched.
constexpr const char* kScript = R"JS((function () {
  'use strict';
  if (window.__velmoraPageTexts !== undefined) return;
  Object.defineProperty(window, '__velmoraPageTexts', { value: true });
  function visible(value) {
    return typeof value === 'string' && value.indexOf('\0') >= 0 ? value.split('\0').join('\\0') : value;
  }
  function visibleArgs(args) {
    return Array.prototype.map.call(args, visible);
  }
  ['alert', 'confirm', 'prompt'].forEach(function (name) {
    var original = window[name];
    if (typeof original !== 'function') return;
    window[name] = function () {
      return original.apply(window, visibleArgs(arguments));
    };
  });

  var Native = window.Notification;
  if (typeof Native !== 'function') return;
  function Notification(title, options) {
    if (!new.target) return Native.apply(this, arguments);
    var args = visibleArgs(arguments);
    if (options !== null && typeof options === 'object' && typeof options.body === 'string') {
      // The page's options stay as they are; the copy reads through to them.
      var copy = Object.create(options);
      Object.defineProperty(copy, 'body', { value: visible(options.body), enumerable: true });
      args[1] = copy;
    }
    return Reflect.construct(Native, args, new.target);
  }
  Object.setPrototypeOf(Notification, Native);
  Notification.prototype = Native.prototype;
  Object.defineProperty(window, 'Notification', {
    value: Notification, writable: true, configurable: true, enumerable: false,
  });
})();
)JS";

}  // namespace

void keep_page_nuls_visible(WebKitWebView* view) {
  WebKitUserScript* script =
      webkit_user_script_new(kScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), script);
  webkit_user_script_unref(script);
}

}  // namespace velmora::host
