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
      detail = id + ' ' + stringify({ cmd: toText(key), args: args === undefined ? {} : args });
    } catch (e) {
      var why = e instanceof ErrorCtor ? e.message : e;
      return PromiseCtor.reject(new ErrorCtor("the call's arguments cannot be sent: " + toText(why)));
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
// runs in that world, but it still shares the document with it: a named element (an img, form,
// embed, object or iframe with name="dispatchEvent") shadows the document's own methods in
// every world, and an error or a rejected promise that escapes this world is delivered to the
// page with this world's objects attached, and through them its built-ins. So every built-in
// used here is taken once, at install, before any page script has run, and called through
// those saved references; no name is looked up on a DOM object at call time. Every listener
// body and every promise ends in a handler of its own, and the page is handed texts only.
//
// A call event's text is "<id> <JSON of cmd and args>". It is parsed and written out again with
// this world's own JSON, so nothing the page made runs while the key is in hand; whatever goes
// wrong with a call that names its id is answered with a refusal text. document.open removes
// the document's listeners and runs the start-up scripts again; the listener is then put back,
// and nothing else is done twice.
constexpr const char* kBridge = R"JS((function () {
  'use strict';
  var CALL = @CALL@;
  var ANSWER = @ANSWER@;
  var ORIGIN = @ORIGIN@;

  function install() {
    var again = Object.getOwnPropertyDescriptor(window, '__velmoraBridge');
    if (again !== undefined) {
      again.value();
      return;
    }
    if (window.top !== window) return;
    if (window.location.protocol + '//' + window.location.host !== ORIGIN) return;
    var handlers = window.webkit && window.webkit.messageHandlers;
    var handler = handlers && handlers[@HANDLER@];
    if (!handler) return;
    var SECRET = @SECRET@;

    var call = Function.prototype.call;
    var bind = call.bind(Function.prototype.bind);
    var listen = bind(call, EventTarget.prototype.addEventListener);
    var dispatch = bind(call, EventTarget.prototype.dispatchEvent);
    var detailOf = bind(call, Object.getOwnPropertyDescriptor(CustomEvent.prototype, 'detail').get);
    var post = bind(call, handler.postMessage, handler);
    var then = bind(call, Promise.prototype.then);
    var indexOf = bind(call, String.prototype.indexOf);
    var slice = bind(call, String.prototype.slice);
    var test = bind(call, RegExp.prototype.test);
    var isPrototypeOf = bind(call, Object.prototype.isPrototypeOf);
    var construct = Reflect.construct;
    var Custom = CustomEvent;
    var ErrorProto = Error.prototype;
    var parse = JSON.parse;
    var stringify = JSON.stringify;
    var toText = String;
    var isArray = Array.isArray;
    var defineProperty = Object.defineProperty;
    var doc = document;
    var ID = /^[1-9][0-9]{0,15}$/;

    // A caught value as text, and never the value itself. Only this world's own errors and the
    // host's texts get here; anything else is not read at all.
    function reason(e) {
      if (typeof e === 'string') return e;
      try {
        if (e !== null && typeof e === 'object' && isPrototypeOf(ErrorProto, e)) return toText(e.message);
      } catch (ignored) {}
      return 'unknown error';
    }

    function answer(id, text) {
      try {
        dispatch(doc, construct(Custom, [ANSWER + id, { detail: text }]));
      } catch (ignored) {
        // A caller whose answer cannot even be sent cannot be told anything.
      }
    }

    function refuse(id, text) {
      answer(id, stringify({ ok: false, error: text }));
    }

    function ignore() {}

    // The text of the call, or null when the event is none of the page half's calls (then
    // there is no caller to answer). Reading the detail of an event the page made may run the
    // page's code, so whatever it throws is dropped unread.
    function callText(event) {
      try {
        var detail = detailOf(event);
        return typeof detail === 'string' ? detail : null;
      } catch (ignored) {
        return null;
      }
    }

    function onCall(event) {
      var id = null;
      try {
        var detail = callText(event);
        if (detail === null) return;
        var space = indexOf(detail, ' ');
        if (space < 0 || !test(ID, slice(detail, 0, space))) return;
        id = slice(detail, 0, space);
        var message;
        try {
          message = parse(slice(detail, space + 1));
        } catch (e) {
          refuse(id, 'malformed invoke message: ' + reason(e));
          return;
        }
        if (!message || typeof message !== 'object' || isArray(message) || typeof message.cmd !== 'string') {
          refuse(id, 'malformed invoke message');
          return;
        }
        var body;
        try {
          var args = message.args === undefined ? {} : message.args;
          body = stringify({ secret: SECRET, cmd: message.cmd, args: args });
        } catch (e) {
          refuse(id, 'the call cannot be passed on: ' + reason(e));
          return;
        }
        then(
          then(
            post(body),
            function (text) {
              answer(id, toText(text));
            },
            function (e) {
              refuse(id, reason(e));
            },
          ),
          undefined,
          ignore,
        );
      } catch (e) {
        if (id !== null) refuse(id, 'the host could not take the call: ' + reason(e));
      }
    }

    function attach() {
      try {
        listen(doc, CALL, onCall);
      } catch (ignored) {}
    }

    defineProperty(window, '__velmoraBridge', { value: attach });
    attach();
  }

  try {
    install();
  } catch (ignored) {}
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
