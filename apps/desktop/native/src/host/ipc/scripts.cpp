#include "host/ipc/scripts.hpp"

#include <nlohmann/json.hpp>

namespace velmora::host::scripts {

namespace {

std::string replace_all(std::string text, std::string_view from, const std::string& to) {
  for (auto pos = text.find(from); pos != std::string::npos;
       pos = text.find(from, pos + to.size())) {
    text.replace(pos, from.size(), to);
  }
  return text;
}

constexpr const char* kBridge = R"JS((function () {
  'use strict';
  var ORIGIN = @ORIGIN@;
  if (window.top !== window) return;
  if (window.location.protocol + '//' + window.location.host !== ORIGIN) return;
  if (Object.prototype.hasOwnProperty.call(window, '__VELMORA_IPC__')) return;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var handler = handlers && handlers[@HANDLER@];
  if (!handler) return;
  var SECRET = @SECRET@;
  // The page's own scripts run after this one and may replace any global or prototype
  // method. Whatever touches the key is therefore taken here, once, and the message is a
  // prototype-less object, so no inherited toJSON or setter ever sees it.
  var post = Function.prototype.bind.call(handler.postMessage, handler);
  var stringify = JSON.stringify;
  var parse = JSON.parse;
  var hasOwn = Function.prototype.call.bind(Object.prototype.hasOwnProperty);
  var fromBase64 = typeof Uint8Array.fromBase64 === 'function' ? Uint8Array.fromBase64.bind(Uint8Array) : null;
  var atob = window.atob.bind(window);
  var channels = new Map();
  var nextChannel = 1;

  // File contents arrive as Base64 text.
  function bytesOf(text) {
    if (fromBase64) return fromBase64(text);
    var binary = atob(text);
    var out = new Uint8Array(binary.length);
    for (var i = 0; i < binary.length; i++) out[i] = binary.charCodeAt(i);
    return out;
  }

  function invoke(key, args) {
    var body;
    try {
      body = stringify({ __proto__: null, secret: SECRET, cmd: String(key), args: args === undefined ? {} : args });
    } catch (e) {
      return Promise.reject(e instanceof Error ? e : new Error(String(e)));
    }
    return post(body).then(function (text) {
      var answer = parse(text);
      if (!answer.ok) throw new Error(answer.error);
      return hasOwn(answer, 'bytes') ? bytesOf(answer.bytes) : answer.value;
    });
  }

  function registerChannel(callback) {
    var id = nextChannel++;
    channels.set(id, { callback: callback, next: 0, pending: new Map() });
    return id;
  }

  function unregisterChannel(id) {
    channels.delete(id);
  }

  // Messages carry a sequence number per channel and are handed on strictly in that order.
  function deliver(id, seq, message, last) {
    var ch = channels.get(id);
    if (!ch) return;
    ch.pending.set(seq, { message: message, last: last });
    while (ch.pending.has(ch.next)) {
      var item = ch.pending.get(ch.next);
      ch.pending.delete(ch.next);
      ch.next += 1;
      try {
        ch.callback(item.message);
      } catch (e) {
        console.error(e);
      }
      if (item.last) {
        channels.delete(id);
        return;
      }
    }
  }

  Object.defineProperty(window, '__VELMORA_IPC__', {
    value: Object.freeze({
      invoke: invoke,
      registerChannel: registerChannel,
      unregisterChannel: unregisterChannel,
      deliver: deliver,
    }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
)JS";

constexpr const char* kLinks = R"JS((function () {
  'use strict';
  if (window.top !== window) return;
  var ipc = window.__VELMORA_IPC__;
  if (!ipc) return;
  var OPENABLE = /^(https?:\/\/|mailto:|tel:)/;
  function install() {
    document.body.addEventListener('click', function (event) {
      var el = event.target;
      while (el && !(el instanceof HTMLAnchorElement)) el = el.parentElement;
      if (!el) return;
      var href = el.href;
      if (href && OPENABLE.test(href) && el.target === '_blank') {
        event.preventDefault();
        ipc.invoke('plugin:shell|open', { path: href }).catch(function () {});
      }
    });
  }
  if (document.readyState === 'interactive' || document.readyState === 'complete') {
    install();
  } else {
    window.addEventListener('DOMContentLoaded', install, true);
  }
})();
)JS";

constexpr const char* kDialogs = R"JS((function () {
  'use strict';
  if (window.top !== window) return;
  var ipc = window.__VELMORA_IPC__;
  if (!ipc) return;
  // As String(x) gives it: alert() with no argument shows "undefined".
  window.alert = function (message) {
    ipc.invoke('plugin:dialog|message', { message: String(message) }).catch(function () {});
  };
  window.confirm = function (message) {
    return ipc.invoke('plugin:dialog|confirm', { message: String(message) });
  };
})();
)JS";

}  // namespace

std::string bridge(std::string_view origin, std::string_view secret) {
  std::string s = kBridge;
  s = replace_all(std::move(s), "@ORIGIN@", nlohmann::json(std::string(origin)).dump());
  s = replace_all(std::move(s), "@HANDLER@", nlohmann::json(kHandlerName).dump());
  s = replace_all(std::move(s), "@SECRET@", nlohmann::json(std::string(secret)).dump());
  return s;
}

std::string links() { return kLinks; }
std::string dialogs() { return kDialogs; }

}  // namespace velmora::host::scripts
