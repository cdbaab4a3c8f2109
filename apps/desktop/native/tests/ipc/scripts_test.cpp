// The start-up scripts run in a bare JavaScript context with a stand-in bridge.
#include "host/ipc/scripts.hpp"

#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::host {
namespace {

class ScriptContext {
 public:
  // One virtual machine for the process, never released: its teardown inside the engine
  // calls libstdc++ code of this binary that the sanitizer then misjudges.
  ScriptContext() {
    static JSCVirtualMachine* vm = jsc_virtual_machine_new();
    context_ = jsc_context_new_with_virtual_machine(vm);
  }
  ~ScriptContext() { g_object_unref(context_); }

  // Evaluates `code`; the result as text, or the exception's text.
  std::string eval(const std::string& code) {
    JSCValue* value = jsc_context_evaluate(context_, code.c_str(), -1);
    std::string out;
    if (JSCException* e = jsc_context_get_exception(context_)) {
      out = std::string("exception: ") + jsc_exception_get_message(e);
      jsc_context_clear_exception(context_);
    } else {
      gchar* text = jsc_value_to_string(value);
      out = text ? text : "";
      g_free(text);
    }
    g_object_unref(value);
    return out;
  }

 private:
  JSCContext* context_;
};

// A page's globals as either half of the bridge needs them: a window at our origin and a
// document with one root element. As in the DOM, listeners run during the dispatch and what
// they throw is reported rather than passed on, a cancelled event is seen by its sender,
// microtasks run once the script has ended, and an observer hears of changes to the
// document's children in a microtask.
constexpr const char* kPage = R"(
    var window = globalThis;
    window.top = window;
    window.location = { protocol: 'velmora:', host: 'localhost' };
    window.atob = function (text) { return text; };
    var reported = [];
    window.queueMicrotask = function (job) {
      Promise.resolve().then(job).catch(function (e) { reported.push(String(e)); });
    };
    function EventTarget() {}
    EventTarget.prototype.addEventListener = function (type, listener) {
      this.listeners = this.listeners || [];
      for (var i = 0; i < this.listeners.length; i++) {
        if (this.listeners[i][0] === type && this.listeners[i][1] === listener) return;
      }
      this.listeners.push([type, listener]);
    };
    EventTarget.prototype.removeEventListener = function (type, listener) {
      this.listeners = (this.listeners || []).filter(function (l) { return l[0] !== type || l[1] !== listener; });
    };
    EventTarget.prototype.dispatchEvent = function (event) {
      (this.listeners || []).slice().forEach(function (l) {
        if (l[0] !== event.type) return;
        try { l[1](event); } catch (e) { reported.push(String(e)); }
      });
      return !event.defaultPrevented;
    };
    function Event(type, init) {
      this.type = type;
      this.cancelable = !!(init && init.cancelable);
      this.defaultPrevented = false;
    }
    Event.prototype.preventDefault = function () { if (this.cancelable) this.defaultPrevented = true; };
    function CustomEvent(type, init) { Event.call(this, type, init); this.saved = init.detail; }
    CustomEvent.prototype = Object.create(Event.prototype);
    Object.defineProperty(CustomEvent.prototype, 'detail', { get: function () { return this.saved; } });
    var observers = [];
    var notifying = false;
    function MutationObserver(callback) { this.callback = callback; this.targets = []; this.changed = false; }
    MutationObserver.prototype.observe = function (target) {
      this.targets.push(target);
      if (observers.indexOf(this) < 0) observers.push(this);
    };
    function changed(target) {
      observers.forEach(function (o) { if (o.targets.indexOf(target) >= 0) o.changed = true; });
      if (notifying) return;
      notifying = true;
      queueMicrotask(function () {
        notifying = false;
        observers.forEach(function (o) {
          if (!o.changed) return;
          o.changed = false;
          try { o.callback([], o); } catch (e) { reported.push(String(e)); }
        });
      });
    }
    function Node() { this.childNodes = []; }
    Node.prototype = Object.create(EventTarget.prototype);
    Node.prototype.appendChild = function (child) { this.childNodes.push(child); changed(this); return child; };
    Node.prototype.removeChild = function (child) {
      var at = this.childNodes.indexOf(child);
      if (at < 0) throw new Error('not a child');
      this.childNodes.splice(at, 1);
      changed(this);
      return child;
    };
    function Document() { Node.call(this); }
    Document.prototype = Object.create(Node.prototype);
    Document.prototype.createComment = function () { return new Node(); };
    var document = new Document();
    document.appendChild(new Node());
    // As document.open: the document's listeners go, then its children, if it has any.
    function openDocument() {
      document.listeners = [];
      document.childNodes.slice().forEach(function (child) { document.removeChild(child); });
    })";

// document.open runs the start-up scripts again in the same page, after page script may have
// replaced whatever they would use. The second run hands over to the first run's state and
// touches nothing else.
TEST(PageBridge, ASecondRunInATamperedPageUsesNothingThePageReplaced) {
  ScriptContext js;
  js.eval(kPage);
  const std::string bridge = scripts::page_bridge("velmora://localhost");
  const std::string links =
      scripts::once("plugin-script-0", "window.installs = (window.installs || 0) + 1;");
  ASSERT_EQ(js.eval(bridge), "undefined");
  ASSERT_EQ(js.eval(links), "undefined");
  js.eval(R"(
    var first = window.__VELMORA_IPC__;
    var touched = [];
    [[Object, 'defineProperty'], [Object, 'freeze'], [JSON, 'stringify'], [JSON, 'parse'],
     [Object.prototype, 'hasOwnProperty'], [Function.prototype, 'bind'], [Function.prototype, 'call'],
     [EventTarget.prototype, 'addEventListener'], [EventTarget.prototype, 'dispatchEvent'],
     [Set.prototype, 'has'], [Set.prototype, 'add'], [window, 'String']].forEach(function (entry) {
      var name = entry[1];
      entry[0][name] = function () { touched.push(name); throw new Error('tampered'); };
    });)");
  EXPECT_EQ(js.eval(bridge), "undefined");
  EXPECT_EQ(js.eval(links), "undefined");
  EXPECT_EQ(js.eval("touched.join()"), "");
  EXPECT_EQ(js.eval("window.__VELMORA_IPC__ === first"), "true");
  EXPECT_EQ(js.eval("Object.isFrozen(first)"), "true");
  EXPECT_EQ(js.eval("'' + window.installs"), "1");
  // A name asked for a second time is refused; page script cannot reset it.
  EXPECT_EQ(js.eval("'' + first.once('plugin-script-0')"), "false");
}

TEST(PageBridge, ACallTravelsAsAnEventWithoutAKeyAndItsAnswerSettlesIt) {
  ScriptContext js;
  js.eval(kPage);
  js.eval(scripts::page_bridge("velmora://localhost"));
  js.eval(R"(
    var sent = [];
    document.addEventListener('velmora-ipc-call', function (event) {
      event.preventDefault();
      sent.push(event.detail);
      var space = event.detail.indexOf(' ');
      var call = JSON.parse(event.detail.slice(space + 1));
      var answer = call.cmd === 'ok' ? { ok: true, value: call.args } : { ok: false, error: 'refused' };
      var id = event.detail.slice(0, space);
      document.dispatchEvent(new CustomEvent('velmora-ipc-answer-' + id, { detail: JSON.stringify(answer) }));
    });
    var results = [];
    window.__VELMORA_IPC__.invoke('ok', { n: 1 }).then(function (v) { results.push(JSON.stringify(v)); });
    window.__VELMORA_IPC__.invoke('no').catch(function (e) { results.push(e.message); });)");
  EXPECT_EQ(js.eval("JSON.stringify(sent)"),
            R"(["1 {\"cmd\":\"ok\",\"args\":{\"n\":1}}","2 {\"cmd\":\"no\",\"args\":{}}"])");
  EXPECT_EQ(js.eval("results.join('|')"), R"({"n":1}|refused)");
}

// A value the page's JSON cannot write is refused with a text of the bridge's own.
TEST(PageBridge, ArgumentsThatCannotBeWrittenAreRefusedWithAText) {
  ScriptContext js;
  js.eval(kPage);
  js.eval(scripts::page_bridge("velmora://localhost"));
  js.eval(R"(
    var outcome = '';
    var cyclic = {}; cyclic.self = cyclic;
    window.__VELMORA_IPC__.invoke('ok', cyclic).catch(function (e) {
      outcome = (e instanceof Error) + ' ' + e.message;
    });)");
  EXPECT_EQ(js.eval("outcome.split(':')[0]"), "true the call's arguments cannot be sent");
}

// The bridge world's half with a stand-in handler. Named elements show up as own properties of
// the document that shadow its methods, as they do in every world of the real page.
constexpr const char* kBridgeWorld = R"(
    var posted = [];
    var host = function (body) { return Promise.resolve('{"ok":true,"value":"0.1.0"}'); };
    window.webkit = { messageHandlers: { velmora_bridge: { postMessage: function (body) {
      posted.push(body);
      return host(body);
    } } } };
    var answers = [];
    ['1', '2', '3'].forEach(function (id) {
      document.addEventListener('velmora-ipc-answer-' + id, function (event) {
        event.preventDefault();
        answers.push(id + ' ' + event.detail);
      });
    });
    function send(detail) {
      EventTarget.prototype.dispatchEvent.call(document, new CustomEvent('velmora-ipc-call', { detail: detail }));
    })";

TEST(BridgeWorld, EveryCallNamingItsIdIsAnsweredWithAText) {
  struct Case {
    const char* name;
    const char* setup;   // run after the bridge is in place
    const char* detail;  // the call event's text
    const char* answer;  // what caller 1 is told; "" for no answer at all
    bool posted;         // whether anything reached the host
  };
  const Case cases[] = {
      {"plain call", "", R"(1 {"cmd":"plugin:app|version"})", R"(1 {"ok":true,"value":"0.1.0"})",
       true},
      {"methods shadowed by named elements",
       "document.dispatchEvent = {}; document.addEventListener = {};",
       R"(1 {"cmd":"plugin:app|version","args":{}})", R"(1 {"ok":true,"value":"0.1.0"})", true},
      {"not JSON", "", "1 {cmd", R"(1 {"ok":false,"error":"malformed invoke message: )", false},
      {"no command", "", R"(1 {"args":{}})", R"(1 {"ok":false,"error":"malformed invoke message"})",
       false},
      {"an array", "", R"(1 [1])", R"(1 {"ok":false,"error":"malformed invoke message"})", false},
      {"host rejects", "host = function () { return Promise.reject(new Error('view gone')); };",
       R"(1 {"cmd":"x"})", R"(1 {"ok":false,"error":"view gone"})", true},
      {"host throws", "host = function () { throw new Error('closed'); };", R"(1 {"cmd":"x"})",
       R"(1 {"ok":false,"error":"the host could not take the call: closed"})", true},
      {"no id", "", R"({"cmd":"x"})", "", false},
      {"id zero", "", R"(0 {"cmd":"x"})", "", false},
      {"not a text", "", "", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptContext js;
    js.eval(kPage);
    js.eval(kBridgeWorld);
    ASSERT_EQ(js.eval(scripts::bridge("velmora://localhost", "feedfacefeedfacefeedfacefeedface")),
              "undefined");
    js.eval(c.setup);
    const std::string detail = *c.detail ? nlohmann::json(c.detail).dump() : "{ x: 1 }";
    EXPECT_EQ(js.eval("send(" + detail + "); 'sent'"), "sent");
    const std::string answered = js.eval("answers.join('|')");
    if (*c.answer) {
      EXPECT_TRUE(answered.starts_with(c.answer)) << answered;
      EXPECT_EQ(js.eval("'' + answers.length"), "1");
    } else {
      EXPECT_EQ(answered, "");
    }
    EXPECT_EQ(js.eval("'' + posted.length"), c.posted ? "1" : "0");
  }
}

TEST(BridgeWorld, TheHostGetsTheKeyWithTheCallWrittenByThisWorld) {
  ScriptContext js;
  js.eval(kPage);
  js.eval(kBridgeWorld);
  js.eval(scripts::bridge("velmora://localhost", "feedfacefeedfacefeedfacefeedface"));
  js.eval(R"(send('2 {"cmd":"plugin:store|get","args":{"key":"locale"},"secret":"forged"}'))");
  EXPECT_EQ(
      js.eval("posted[0]"),
      R"({"secret":"feedfacefeedfacefeedfacefeedface","cmd":"plugin:store|get","args":{"key":"locale"}})");
}

// document.open drops the document's listeners and runs the start-up scripts again, after the
// page may have replaced anything: the listener comes back through the references taken first.
TEST(BridgeWorld, ASecondRunPutsTheListenerBackWithTheReferencesTakenAtInstall) {
  ScriptContext js;
  js.eval(kPage);
  js.eval(kBridgeWorld);
  const std::string bridge =
      scripts::bridge("velmora://localhost", "feedfacefeedfacefeedfacefeedface");
  js.eval(bridge);
  js.eval(R"(
    document.listeners = document.listeners.filter(function (l) { return l[0] !== 'velmora-ipc-call'; });
    var touched = 0;
    EventTarget.prototype.addEventListener = function () { touched++; };
    document.addEventListener = function () { touched++; };
    window.JSON = { parse: function () { touched++; }, stringify: function () { touched++; } };)");
  EXPECT_EQ(js.eval(bridge), "undefined");
  js.eval(R"(send('3 {"cmd":"plugin:app|version"}'))");
  EXPECT_EQ(js.eval("answers.join('|')"), R"(3 {"ok":true,"value":"0.1.0"})");
  EXPECT_EQ(js.eval("'' + touched"), "0");
}

// Both halves in one page, with a host that answers each call with its argument `n`, at once
// or, with `holding` set, when the test says.
constexpr const char* kHost = R"(
    var posted = [];
    var held = [];
    var holding = false;
    window.webkit = { messageHandlers: { velmora_bridge: { postMessage: function (body) {
      var n = JSON.parse(body).args.n;
      posted.push(n);
      var text = JSON.stringify({ ok: true, value: n });
      if (!holding) return Promise.resolve(text);
      return new Promise(function (resolve) { held.push(function () { resolve(text); }); });
    } } } };
    function answerHeld() { var now = held; held = []; now.forEach(function (f) { f(); }); }
    var outcomes = [];
    function track(i, promise) {
      promise.then(function (v) { outcomes[i] = v === i ? 'answered' : 'answered ' + v; },
                   function (e) { outcomes[i] = 'refused: ' + e.message; });
    }
    function call(count) {
      for (var k = 0; k < count; k++) {
        var i = outcomes.push('pending') - 1;
        track(i, window.__VELMORA_IPC__.invoke('plugin:app|echo', { n: i }));
      }
    }
    function unsettled() { return outcomes.filter(function (o) { return o !== 'answered'; }); })";

class BothHalves {
 public:
  BothHalves() {
    js.eval(kPage);
    js.eval(kHost);
    run_scripts();
  }
  void run_scripts() {
    EXPECT_EQ(js.eval(bridge_), "undefined");
    EXPECT_EQ(js.eval(page_), "undefined");
  }
  ScriptContext js;

 private:
  std::string bridge_ = scripts::bridge("velmora://localhost", "feedfacefeedfacefeedfacefeedface");
  std::string page_ = scripts::page_bridge("velmora://localhost");
};

// Page script may call the bridge with its stack nearly used up. A call then throws, or is
// refused before anything is sent, or is answered, and nothing is thrown out of a listener.
TEST(Bridge, CallsMadeNearTheEndOfThePagesStackAreAnswered) {
  BothHalves page;
  page.js.eval(R"(
    var total = 500;
    var promises = new Array(total).fill(null);
    var made = 0;
    function dive(depth) {
      try { dive(depth + 1); } catch (e) {}
      if (made >= total) return;
      try {
        promises[made] = window.__VELMORA_IPC__.invoke('plugin:app|echo', { n: made });
        made += 1;
      } catch (e) {
        // Thrown at once, with nothing sent: the next frame up tries again.
      }
    }
    dive(0);
    promises.forEach(function (p, i) { outcomes.push('pending'); if (p) track(i, p); });)");
  EXPECT_EQ(page.js.eval("'' + made"), "500");
  const std::string unsent = "refused: the call's arguments cannot be sent: ";
  EXPECT_EQ(page.js.eval("JSON.stringify(unsettled().filter(function (o) { return o.indexOf(" +
                         nlohmann::json(unsent).dump() + ") !== 0; }))"),
            "[]");
  // Each call that reached the host did so once, and was answered.
  EXPECT_EQ(page.js.eval("'' + (posted.length === outcomes.filter(function (o) { return o === "
                         "'answered'; }).length)"),
            "true");
  EXPECT_EQ(page.js.eval("'' + (new Set(posted).size === posted.length)"), "true");
  EXPECT_EQ(page.js.eval("JSON.stringify(reported)"), "[]");
}

// document.open drops both halves' listeners, and the start-up scripts run again only once the
// new document has a root element. Every call settles, answered once, whatever the host was
// doing when the document went.
TEST(Bridge, CallsAcrossADocumentOpenAreAnsweredOnce) {
  struct Case {
    const char* name;
    // Each run as a script of its own; "rerun" runs the start-up scripts again.
    std::vector<const char*> steps;
  };
  const Case cases[] = {
      {"answered after the document was opened", {"call(3)", "openDocument()", "answerHeld()"}},
      {"made just before and after open(), in the same script",
       {"call(2); openDocument(); call(2)", "answerHeld()"}},
      {"made while the document is left open and empty",
       {"openDocument()", "call(2)", "answerHeld(); call(2)"}},
      {"the emptied document opened again, which changes nothing in it",
       {"call(2)", "openDocument()", "call(2)", "openDocument(); call(2)", "answerHeld()"}},
      {"answered after the emptied document was opened again",
       {"call(2)", "openDocument()", "openDocument()", "answerHeld()"}},
      {"made, with nothing else under way, after the emptied document was opened again",
       {"openDocument()", "openDocument(); call(2)"}},
      {"the start-up scripts run again after the listeners went",
       {"call(2)", "document.listeners = []", "rerun", "call(1)", "answerHeld()"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BothHalves page;
    page.js.eval("holding = true;");
    for (const char* step : c.steps) {
      if (std::string_view(step) == "rerun") {
        page.run_scripts();
      } else {
        page.js.eval(step);
      }
    }
    page.js.eval("answerHeld()");
    EXPECT_EQ(page.js.eval("JSON.stringify(unsettled())"), "[]");
    EXPECT_EQ(page.js.eval("'' + (outcomes.length > 0 && posted.length === outcomes.length)"),
              "true");
    EXPECT_EQ(page.js.eval("JSON.stringify(reported)"), "[]");
  }
}

TEST(PageBridge, OtherOriginsAndFramesGetNoBridge) {
  for (const char* setup :
       {"window.location = { protocol: 'https:', host: 'example.org' };", "window.top = {};"}) {
    SCOPED_TRACE(setup);
    ScriptContext js;
    js.eval(kPage);
    js.eval(setup);
    js.eval(scripts::page_bridge("velmora://localhost"));
    js.eval(scripts::once("plugin-script-0", "window.installed = true;"));
    EXPECT_EQ(js.eval("typeof window.__VELMORA_IPC__ + ' ' + typeof window.installed"),
              "undefined undefined");
  }
}

TEST(DialogScript, AlertAndConfirmSendTheirArgumentAsStringGivesIt) {
  ScriptContext js;
  js.eval(R"(
    var window = globalThis;
    window.top = window;
    var sent = [];
    window.__VELMORA_IPC__ = {
      invoke: function (key, args) { sent.push([key, args.message]); return Promise.resolve(true); },
    };)");
  ASSERT_EQ(js.eval(scripts::dialogs()), "undefined");
  js.eval(R"(
    alert(); alert('Kaydedildi'); alert(undefined); alert(null); alert(42); alert({});
    var answer = confirm();
    confirm('İş silinsin mi?');)");
  EXPECT_EQ(js.eval("answer instanceof Promise"), "true");
  EXPECT_EQ(js.eval("JSON.stringify(sent)"), R"([["plugin:dialog|message","undefined"],)"
                                             R"(["plugin:dialog|message","Kaydedildi"],)"
                                             R"(["plugin:dialog|message","undefined"],)"
                                             R"(["plugin:dialog|message","null"],)"
                                             R"(["plugin:dialog|message","42"],)"
                                             R"(["plugin:dialog|message","[object Object]"],)"
                                             R"(["plugin:dialog|confirm","undefined"],)"
                                             R"(["plugin:dialog|confirm","İş silinsin mi?"]])");
}

}  // namespace
}  // namespace velmora::host
