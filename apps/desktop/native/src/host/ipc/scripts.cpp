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

// Both halves: tells the other half's observer that the document changed, so that it listens
// again. Uses the half's own saved makeComment, append, removeChild and document.
constexpr const char* kRing = R"JS(  function ring() {
    try {
      var bell = makeComment(doc, '');
      append(doc, bell);
      removeChild(doc, bell);
    } catch (ignored) {}
  })JS";

// The page's half of the bridge, in the page's own script world. It holds no key: it hands
// each call to the bridge world as a DOM event and waits for the answer event.
//
// Either half takes an event of the other by cancelling it, so the sender sees whether anyone
// did. document.open drops every listener of the window and the document, both halves' own,
// and runs the start-up scripts again only once the new document has a root element, which it
// may never get. What survives is each half's mutation observer on the document: opening a
// document that has children tells both, and a half whose event nobody took changes the
// document's children itself (a comment added and removed) to tell the other. On that news
// each half puts its listeners back and, from a later microtask, when the other half has
// done the same, sends again what nobody took.
//
// A call is sent from a microtask of this half, on a stack of its own: page script may call
// invoke() with its own stack nearly used up, and the bridge world's listener must still be
// able to run. invoke() either throws, and nothing is sent, or returns a promise that settles.
//
// Its first statement reads an own, non-configurable property of the window, which page
// script can neither replace nor shadow, so a second run in the same page only hands over to
// the first run's state through the frozen bridge object, before touching anything page
// script may have replaced.
constexpr const char* kPageBridge = R"JS((function () {
  'use strict';
  var first = window.__VELMORA_IPC__;
  if (first !== undefined) {
    try {
      first.attach();
    } catch (ignored) {}
    return;
  }
  var ORIGIN = @ORIGIN@;
  if (window.top !== window) return;
  if (window.location.protocol + '//' + window.location.host !== ORIGIN) return;
  // Taken here, once: the page's own scripts run after this one and may replace any of them.
  var call = Function.prototype.call;
  var listen = call.bind(EventTarget.prototype.addEventListener);
  var unlisten = call.bind(EventTarget.prototype.removeEventListener);
  var dispatch = call.bind(EventTarget.prototype.dispatchEvent);
  var take = call.bind(Event.prototype.preventDefault);
  var detailOf = call.bind(Object.getOwnPropertyDescriptor(CustomEvent.prototype, 'detail').get);
  var append = call.bind(Node.prototype.appendChild);
  var removeChild = call.bind(Node.prototype.removeChild);
  var makeComment = call.bind(Document.prototype.createComment);
  var observe = call.bind(MutationObserver.prototype.observe);
  var later = window.queueMicrotask.bind(window);
  var hasOwn = call.bind(Object.prototype.hasOwnProperty);
  var setHas = call.bind(Set.prototype.has);
  var setAdd = call.bind(Set.prototype.add);
  var mapGet = call.bind(Map.prototype.get);
  var mapSet = call.bind(Map.prototype.set);
  var mapHas = call.bind(Map.prototype.has);
  var mapDelete = call.bind(Map.prototype.delete);
  var mapForEach = call.bind(Map.prototype.forEach);
  var stringify = JSON.stringify;
  var parse = JSON.parse;
  var toText = String;
  var PromiseCtor = Promise;
  var ErrorCtor = Error;
  var Custom = CustomEvent;
  var Observer = MutationObserver;
  var freeze = Object.freeze;
  var defineProperty = Object.defineProperty;
  var fromBase64 = typeof Uint8Array.fromBase64 === 'function' ? Uint8Array.fromBase64.bind(Uint8Array) : null;
  var atob = window.atob.bind(window);
  var doc = document;
  var CALL = @CALL@;
  var ANSWER = @ANSWER@;
  // A call nobody took, sent this often, is refused: nothing is left to hand it to the host.
  var TRIES = 3;
  var nextCall = 1;
  var pending = new Map();  // id -> call, until answered
  var outbox = new Map();   // id -> call, until the bridge world took it or it is refused here
  var flushing = false;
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

@RING@

  function settle(id, entry, event) {
    try {
      take(event);
    } catch (ignored) {}
    if (mapGet(pending, id) !== entry) return;  // answered already
    mapDelete(pending, id);
    mapDelete(outbox, id);
    try {
      unlisten(doc, ANSWER + id, entry.listener);
    } catch (ignored) {}
    var answer;
    try {
      answer = parse(detailOf(event));
    } catch (e) {
      entry.reject(new ErrorCtor('malformed answer'));
      return;
    }
    if (!answer.ok) entry.reject(new ErrorCtor(answer.error));
    else entry.resolve(hasOwn(answer, 'bytes') ? bytesOf(answer.bytes) : answer.value);
  }

  // True once the bridge world took the call, or it has been refused here.
  function send(id, entry) {
    if (entry.refusal !== null) {
      entry.reject(entry.refusal);
      return true;
    }
    try {
      listen(doc, ANSWER + id, entry.listener);
      var event = new Custom(CALL, { bubbles: false, cancelable: true, composed: false, detail: entry.detail });
      if (!dispatch(doc, event)) return true;
    } catch (ignored) {}
    if (++entry.tries < TRIES) return false;
    mapDelete(pending, id);
    try {
      unlisten(doc, ANSWER + id, entry.listener);
    } catch (ignored) {}
    entry.reject(new ErrorCtor('the call cannot be sent: the bridge does not take it'));
    return true;
  }

  function flush() {
    flushing = false;
    var missed = false;
    try {
      mapForEach(outbox, function (entry, id) {
        if (send(id, entry)) mapDelete(outbox, id);
        else missed = true;
      });
    } catch (ignored) {}
    if (missed) ring();
  }

  function schedule() {
    if (flushing) return;
    later(flush);
    flushing = true;
  }

  // The document's listeners may be gone: put back those of the calls still waiting, and send
  // again, after the bridge world's observer has had its turn, what nobody took.
  function attach() {
    try {
      mapForEach(pending, function (entry, id) {
        listen(doc, ANSWER + id, entry.listener);
      });
    } catch (ignored) {}
    try {
      schedule();
    } catch (ignored) {}
  }

  function invoke(key, args) {
    var id = nextCall++;
    var entry = { detail: null, refusal: null, resolve: null, reject: null, listener: null, tries: 0 };
    var promise = new PromiseCtor(function (resolve, reject) {
      entry.resolve = resolve;
      entry.reject = reject;
    });
    // The executor found no stack to run in: the promise is rejected with that error already.
    if (entry.reject === null) return promise;
    try {
      entry.detail = id + ' ' + stringify({ cmd: toText(key), args: args === undefined ? {} : args });
    } catch (e) {
      var why = e instanceof ErrorCtor ? e.message : e;
      entry.refusal = new ErrorCtor("the call's arguments cannot be sent: " + toText(why));
    }
    entry.listener = function (event) {
      settle(id, entry, event);
    };
    // Even a refusal is settled from the microtask: short of stack, a rejection may stop half
    // done and leave its promise pending for ever. In this order, so that whatever throws here
    // leaves nothing to be sent or settled.
    schedule();
    if (entry.refusal === null) mapSet(pending, id, entry);
    mapSet(outbox, id, entry);
    return promise;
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

  observe(new Observer(attach), doc, { childList: true });
  var ipc = {
    invoke: invoke,
    once: once,
    registerChannel: registerChannel,
    unregisterChannel: unregisterChannel,
    deliver: deliver,
  };
  // For this script's next run in the page; calling it any time does no harm.
  defineProperty(ipc, 'attach', { value: attach });
  defineProperty(window, '__VELMORA_IPC__', {
    value: freeze(ipc),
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
// body, observer and microtask ends in a handler of its own, and the page is handed texts only.
//
// A call event's text is "<id> <JSON of cmd and args>". The listener only reads it and takes
// the event; the call itself is handled from a microtask, on a stack of its own, since a page
// may dispatch the event with its stack nearly used up. It is parsed and written out again
// with this world's own JSON, so nothing the page made runs while the key is in hand; whatever
// goes wrong with a call that names its id is answered with a refusal text. An answer nobody
// took (see the page's half) is offered again once both halves listen again, at most a few
// times: a page's own listener for a call it made by hand may simply not take it.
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
    var take = bind(call, Event.prototype.preventDefault);
    var detailOf = bind(call, Object.getOwnPropertyDescriptor(CustomEvent.prototype, 'detail').get);
    var append = bind(call, Node.prototype.appendChild);
    var removeChild = bind(call, Node.prototype.removeChild);
    var makeComment = bind(call, Document.prototype.createComment);
    var observe = bind(call, MutationObserver.prototype.observe);
    var later = bind(window.queueMicrotask, window);
    var post = bind(call, handler.postMessage, handler);
    var then = bind(call, Promise.prototype.then);
    var indexOf = bind(call, String.prototype.indexOf);
    var slice = bind(call, String.prototype.slice);
    var test = bind(call, RegExp.prototype.test);
    var isPrototypeOf = bind(call, Object.prototype.isPrototypeOf);
    var mapSet = bind(call, Map.prototype.set);
    var mapDelete = bind(call, Map.prototype.delete);
    var mapForEach = bind(call, Map.prototype.forEach);
    var construct = Reflect.construct;
    var Custom = CustomEvent;
    var Observer = MutationObserver;
    var ErrorProto = Error.prototype;
    var parse = JSON.parse;
    var stringify = JSON.stringify;
    var toText = String;
    var isArray = Array.isArray;
    var defineProperty = Object.defineProperty;
    var doc = document;
    var ID = /^[1-9][0-9]{0,15}$/;
    // What a refusal says when even its own text cannot be written.
    var REFUSED = '{"ok":false,"error":"the call was refused"}';
    var OFFERS = 3;
    var untaken = new Map();  // id -> answer nobody took yet

    // A caught value as text, and never the value itself. Only this world's own errors and the
    // host's texts get here; anything else is not read at all.
    function reason(e) {
      if (typeof e === 'string') return e;
      try {
        if (e !== null && typeof e === 'object' && isPrototypeOf(ErrorProto, e)) return toText(e.message);
      } catch (ignored) {}
      return 'unknown error';
    }

    function ignore() {}

@RING@

    // True once the page took the answer, or it has been offered often enough.
    function offer(id, reply) {
      try {
        if (!dispatch(doc, construct(Custom, [ANSWER + id, { cancelable: true, detail: reply.text }]))) return true;
      } catch (ignored) {
        // Not even the event could be made: offered again from the observer's fresh stack.
      }
      return ++reply.offers >= OFFERS;
    }

    function answer(id, text) {
      try {
        var reply = { text: text, offers: 0 };
        if (offer(id, reply)) return;
        mapSet(untaken, id, reply);
      } catch (ignored) {}
      ring();
    }

    function refuse(id, text) {
      var body;
      try {
        body = '{"ok":false,"error":' + stringify(toText(text)) + '}';
      } catch (ignored) {
        body = REFUSED;
      }
      answer(id, body);
    }

    function offerAgain() {
      var missed = false;
      try {
        mapForEach(untaken, function (reply, id) {
          if (offer(id, reply)) mapDelete(untaken, id);
          else missed = true;
        });
      } catch (ignored) {}
      if (missed) ring();
    }

    function handle(id, text) {
      try {
        var message;
        try {
          message = parse(text);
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
        refuse(id, 'the host could not take the call: ' + reason(e));
      }
    }

    // Reading the detail of an event the page made may run the page's code, so whatever it
    // throws is dropped unread; an event that is none of the page half's calls (no text, no
    // id) has no caller to answer.
    function onCall(event) {
      try {
        var detail = detailOf(event);
        if (typeof detail !== 'string') return;
        var space = indexOf(detail, ' ');
        if (space < 0 || !test(ID, slice(detail, 0, space))) return;
        // Queued before the event is taken, so that a call taken is always handled.
        later(function () {
          try {
            handle(slice(detail, 0, space), slice(detail, space + 1));
          } catch (ignored) {}
        });
        take(event);
      } catch (ignored) {
        // The page's stack ran out here: its half sends only from a fresh one.
      }
    }

    // The document's listeners may be gone: listen again, and offer again, once the page's
    // half has had its turn, the answers nobody took.
    function attach() {
      try {
        listen(doc, CALL, onCall);
      } catch (ignored) {}
      try {
        later(function () {
          try {
            offerAgain();
          } catch (ignored) {}
        });
      } catch (ignored) {}
    }

    observe(construct(Observer, [attach]), doc, { childList: true });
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

// The event names and the code that both halves share.
std::string with_shared_parts(std::string s) {
  s = replace_all(std::move(s), "@RING@", kRing);
  s = replace_all(std::move(s), "@CALL@", json_text(kCallEvent));
  return replace_all(std::move(s), "@ANSWER@", json_text(kAnswerEvent));
}

}  // namespace

std::string page_bridge(std::string_view origin) {
  return replace_all(with_shared_parts(kPageBridge), "@ORIGIN@", json_text(origin));
}

std::string bridge(std::string_view origin, std::string_view secret) {
  std::string s = with_shared_parts(kBridge);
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
