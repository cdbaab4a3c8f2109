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
  var channels = new Map();
  var nextChannel = 1;

  function invoke(key, args) {
    var body;
    try {
      body = JSON.stringify({ secret: SECRET, cmd: String(key), args: args === undefined ? {} : args });
    } catch (e) {
      return Promise.reject(e instanceof Error ? e : new Error(String(e)));
    }
    return handler.postMessage(body).then(function (text) {
      var answer = JSON.parse(text);
      if (answer.ok) return answer.value;
      throw new Error(answer.error);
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
  window.alert = function (message) {
    ipc.invoke('plugin:dialog|message', { message: arguments.length ? String(message) : '' })
      .catch(function () {});
  };
  window.confirm = function (message) {
    return ipc.invoke('plugin:dialog|confirm', { message: arguments.length ? String(message) : '' });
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
