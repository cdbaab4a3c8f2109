// The start-up scripts run in a bare JavaScript context with a stand-in bridge.
#include "host/ipc/scripts.hpp"

#include <gtest/gtest.h>
#include <jsc/jsc.h>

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
