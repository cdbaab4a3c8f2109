// The start-up scripts run in a bare JavaScript context with a stand-in bridge.
#include "host/ipc/scripts.hpp"

#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <nlohmann/json.hpp>
#include <string>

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
// document whose events reach their listeners at once.
constexpr const char* kPage = R"(
    var window = globalThis;
    window.top = window;
    window.location = { protocol: 'velmora:', host: 'localhost' };
    window.atob = function (text) { return text; };
    function EventTarget() {}
    EventTarget.prototype.addEventListener = function (type, listener) {
      (this.listeners = this.listeners || []).push([type, listener]);
    };
    EventTarget.prototype.dispatchEvent = function (event) {
      (this.listeners || []).forEach(function (l) { if (l[0] === event.type) l[1](event); });
    };
    function CustomEvent(type, init) { this.type = type; this.saved = init.detail; }
    Object.defineProperty(CustomEvent.prototype, 'detail', { get: function () { return this.saved; } });
    var document = new EventTarget();)";

// document.open runs the start-up scripts again in the same page, after page script may have
// replaced whatever they would use. The second run must do nothing at all.
TEST(PageBridge, ASecondRunInATamperedPageDoesNothing) {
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
      document.addEventListener('velmora-ipc-answer-' + id, function (event) { answers.push(id + ' ' + event.detail); });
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
