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

// The page's half of the bridge, in the page's own script world. It holds no key: it hands
// each call to the bridge world as a DOM event and waits for the answer event. Its first
// statement reads an own, non-configurable property of the window, which page script can
// neither replace nor shadow, so a second run in the same page (document.open runs the start-up
// scripts again) stops there, before touching anything page script may have replaced.
constexpr const char* kPageBridge = R"JS((function () {
  'use strict';
  if (window.__VELMORA_IPC__ !== undefined) return;
  var ORIGIN = @ORIGIN@;
  if (window.top !== window) return;
  if (window.location.protocol + '//' + window.location.host !== ORIGIN) return;
  // Taken here, once: the page's own scripts run after this one and may replace any of them.
  var call = Function.prototype.call;
  var listen = call.bind(EventTarget.prototype.addEventListener);
  var dispatch = call.bind(EventTarget.prototype.dispatchEvent);
  var hasOwn = call.bind(Object.prototype.hasOwnProperty);
  var setHas = call.bind(Set.prototype.has);
  var setAdd = call.bind(Set.prototype.add);
  var mapGet = call.bind(Map.prototype.get);
  var mapSet = call.bind(Map.prototype.set);
  var mapHas = call.bind(Map.prototype.has);
  var mapDelete = call.bind(Map.prototype.delete);
  var stringify = JSON.stringify;
  var parse = JSON.parse;
  var toText = String;
  var PromiseCtor = Promise;
  var ErrorCtor = Error;
  var Event = CustomEvent;
  var freeze = Object.freeze;
  var defineProperty = Object.defineProperty;
  var fromBase64 = typeof Uint8Array.fromBase64 === 'function' ? Uint8Array.fromBase64.bind(Uint8Array) : null;
  var atob = window.atob.bind(window);
  var doc = document;
  var CALL = @CALL@;
  var ANSWER = @ANSWER@;
  var nextCall = 1;
  var installed = new Set();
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
    var id = nextCall++;
    var detail;
    try {
      detail = stringify({ id: id, cmd: toText(key), args: args === undefined ? {} : args });
    } catch (e) {
      return PromiseCtor.reject(e instanceof ErrorCtor ? e : new ErrorCtor(toText(e)));
    }
    return new PromiseCtor(function (resolve, reject) {
      listen(doc, ANSWER + id, function (event) {
        var answer;
        try {
          answer = parse(event.detail);
        } catch (e) {
          reject(new ErrorCtor('malformed answer'));
          return;
        }
        if (!answer.ok) reject(new ErrorCtor(answer.error));
        else resolve(hasOwn(answer, 'bytes') ? bytesOf(answer.bytes) : answer.value);
      }, { once: true });
      dispatch(doc, new Event(CALL, { detail: detail }));
    });
  }

  // True the first time a start-up script asks under its name in this page, false after.
  function once(name) {
    name = toText(name);
    if (setHas(installed, name)) return false;
    setAdd(installed, name);
    return true;
  }

  function registerChannel(callback) {
    var id = nextChannel++;
    mapSet(channels, id, { callback: callback, next: 0, pending: new Map() });
    return id;
  }

  function unregisterChannel(id) {
    mapDelete(channels, id);
  }

  // Messages carry a sequence number per channel and are handed on strictly in that order.
  function deliver(id, seq, message, last) {
    var ch = mapGet(channels, id);
    if (!ch) return;
    mapSet(ch.pending, seq, { message: message, last: last });
    while (mapHas(ch.pending, ch.next)) {
      var item = mapGet(ch.pending, ch.next);
      mapDelete(ch.pending, ch.next);
      ch.next += 1;
      try {
        ch.callback(item.message);
      } catch (e) {
        console.error(e);
      }
      if (item.last) {
        mapDelete(channels, id);
        return;
      }
    }
  }

  defineProperty(window, '__VELMORA_IPC__', {
    value: freeze({
      invoke: invoke,
      once: once,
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

// The bridge's own half, in a script world of its own in the top frame only. Page script never
// runs in that world: it cannot reach this world's globals, prototypes or message handler, and
// the key never leaves it. Each call event's text is parsed and written out again with this
// world's own JSON, so nothing the page made runs while the key is in hand. document.open
// removes the document's listeners and runs the start-up scripts again; the listener is then
// put back, and nothing else is done twice.
constexpr const char* kBridge = R"JS((function () {
  'use strict';
  var CALL = @CALL@;
  var ANSWER = @ANSWER@;
  if (window.__velmoraBridge !== undefined) {
    document.addEventListener(CALL, window.__velmoraBridge);
    return;
  }
  var ORIGIN = @ORIGIN@;
  if (window.top !== window) return;
  if (window.location.protocol + '//' + window.location.host !== ORIGIN) return;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var handler = handlers && handlers[@HANDLER@];
  if (!handler) return;
  var SECRET = @SECRET@;

  function answer(id, text) {
    document.dispatchEvent(new CustomEvent(ANSWER + id, { detail: text }));
  }

  function onCall(event) {
    var detail = event.detail;
    if (typeof detail !== 'string') return;
    var call;
    try {
      call = JSON.parse(detail);
    } catch (e) {
      return;
    }
    if (!call || typeof call !== 'object' || !Number.isSafeInteger(call.id) || typeof call.cmd !== 'string') return;
    var body = JSON.stringify({ secret: SECRET, cmd: call.cmd, args: call.args === undefined ? {} : call.args });
    handler.postMessage(body).then(
      function (text) {
        answer(call.id, String(text));
      },
      function (e) {
        answer(call.id, JSON.stringify({ ok: false, error: String(e && e.message ? e.message : e) }));
      },
    );
  }

  Object.defineProperty(window, '__velmoraBridge', { value: onCall });
  document.addEventListener(CALL, onCall);
})();
)JS";

constexpr const char* kOnce = R"JS((function () {
  var ipc = window.__VELMORA_IPC__;
  if (ipc === undefined || !ipc.once(@NAME@)) return;
@SCRIPT@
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

std::string json_text(std::string_view text) { return nlohmann::json(std::string(text)).dump(); }

std::string with_event_names(std::string s) {
  s = replace_all(std::move(s), "@CALL@", json_text(kCallEvent));
  return replace_all(std::move(s), "@ANSWER@", json_text(kAnswerEvent));
}

}  // namespace

std::string page_bridge(std::string_view origin) {
  return replace_all(with_event_names(kPageBridge), "@ORIGIN@", json_text(origin));
}

std::string bridge(std::string_view origin, std::string_view secret) {
  std::string s = with_event_names(kBridge);
  s = replace_all(std::move(s), "@ORIGIN@", json_text(origin));
  s = replace_all(std::move(s), "@HANDLER@", json_text(kBridgeHandlerName));
  return replace_all(std::move(s), "@SECRET@", json_text(secret));
}

std::string once(std::string_view name, std::string_view script) {
  std::string s = replace_all(kOnce, "@NAME@", json_text(name));
  return replace_all(std::move(s), "@SCRIPT@", std::string(script));
}

std::string links() { return kLinks; }
std::string dialogs() { return kDialogs; }

}  // namespace velmora::host::scripts
