#include "host/ipc/ipc.hpp"

#include <webkit2/webkit2.h>

#include <atomic>
#include <map>
#include <mutex>
#include <random>

#include "host/ipc/args.hpp"
#include "host/ipc/gtk/main_queue.hpp"
#include "host/ipc/gtk/plugins.hpp"
#include "host/ipc/heap_trim.hpp"
#include "host/ipc/message.hpp"
#include "host/ipc/router.hpp"
#include "host/ipc/scripts.hpp"
#include "log/log.hpp"

namespace velmora::host {

namespace {

constexpr std::string_view kTarget = "velmora_desktop_lib::host::ipc";
using json = nlohmann::json;

std::string random_secret() {
  std::random_device rd;
  static constexpr char hex[] = "0123456789abcdef";
  std::string s;
  for (int i = 0; i < 32; ++i) s += hex[rd() % 16];
  return s;
}

// Main-thread handle on the view; cleared when the view goes away.
struct ViewRef {
  WebKitWebView* view = nullptr;
  GtkWindow* window = nullptr;
  std::string origin;

  ~ViewRef() { set(nullptr, nullptr); }
  void set(WebKitWebView* v, GtkWindow* w) {
    if (view) g_object_remove_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&view));
    if (window)
      g_object_remove_weak_pointer(G_OBJECT(window), reinterpret_cast<gpointer*>(&window));
    view = v;
    window = w;
    if (view) g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&view));
    if (window) g_object_add_weak_pointer(G_OBJECT(window), reinterpret_cast<gpointer*>(&window));
  }
  // Only our own pages hold the bridge; nothing is sent to or accepted from any other.
  bool showing_local_page() const {
    if (!view) return false;
    const char* uri = webkit_web_view_get_uri(view);
    return uri && std::string_view(uri).starts_with(origin + "/");
  }
};

class WebViewSink final : public ChannelSink {
 public:
  explicit WebViewSink(std::weak_ptr<ViewRef> ref) : ref_(std::move(ref)) {}

  void send(std::int64_t channel, json message, bool last) override {
    std::int64_t seq = 0;
    {
      std::lock_guard lock(mutex_);
      seq = next_[channel]++;
      if (last) next_.erase(channel);
    }
    std::string script = "window.__VELMORA_IPC__&&window.__VELMORA_IPC__.deliver(" +
                         std::to_string(channel) + "," + std::to_string(seq) + "," +
                         to_text(message) + "," + (last ? "true" : "false") + ");";
    post_to_main([ref = ref_, script = std::move(script)] {
      auto r = ref.lock();
      if (!r || !r->showing_local_page()) return;
      webkit_web_view_evaluate_javascript(r->view, script.c_str(),
                                          static_cast<gssize>(script.size()), nullptr, nullptr,
                                          nullptr, nullptr, nullptr);
    });
  }

 private:
  std::weak_ptr<ViewRef> ref_;
  std::mutex mutex_;
  std::map<std::int64_t, std::int64_t> next_;
};

// A pending reply; released on the GTK thread only.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  std::function<void()> trim_heap;
};

// Once a large answer and its text are freed, the heap is trimmed (off this thread).
void send_reply(PendingReply* p, InvokeResult result) {
  std::size_t size = 0;
  {
    const std::string text = answer_text(result);
    result = InvokeResult{};
    size = text.size();
    JSCValue* value = jsc_value_new_string(p->context, text.c_str());
    webkit_script_message_reply_return_value(p->reply, value);
    g_object_unref(value);
  }
  webkit_script_message_reply_unref(p->reply);
  g_object_unref(p->context);
  trim_heap_after(size, p->trim_heap);
  delete p;
}

Responder make_responder(WebKitScriptMessageReply* reply, JSCValue* message,
                         std::function<void()> trim_heap) {
  auto* pending = new PendingReply{webkit_script_message_reply_ref(reply),
                                   JSC_CONTEXT(g_object_ref(jsc_value_get_context(message))),
                                   std::move(trim_heap)};
  auto slot = std::make_shared<std::atomic<PendingReply*>>(pending);
  return [slot](InvokeResult result) {
    PendingReply* p = slot->exchange(nullptr);
    if (!p) return;  // answered already
    post_to_main([p, result = std::move(result)]() mutable { send_reply(p, std::move(result)); });
  };
}

}  // namespace

struct Ipc::Impl {
  IpcConfig config;
  std::string secret = random_secret();
  std::vector<std::string> plugin_scripts;  // in plugin order
  std::shared_ptr<ViewRef> view = std::make_shared<ViewRef>();
  std::unique_ptr<Router> router;
  WebKitUserContentManager* manager = nullptr;
  gulong page_handler_id = 0;
  gulong bridge_handler_id = 0;

  // `from_bridge_world`: the message came through the bridge world's handler. Page script
  // cannot post to that one, so whatever reaches the page world's handler (another frame, or
  // page script itself) is refused whatever key it carries.
  void on_message(JSCValue* value, WebKitScriptMessageReply* reply, bool from_bridge_world) {
    auto respond = make_responder(reply, value, router->config().trim_heap);
    if (!jsc_value_is_string(value)) {
      respond(std::unexpected(std::string("malformed invoke message")));
      return;
    }
    gchar* text = jsc_value_to_string(value);
    auto message = read_invoke_message(text ? text : "", secret);
    g_free(text);
    if (!message) {
      log::debug(kTarget, "invoke message refused", {{"error", message.error()}});
      respond(std::unexpected(message.error()));
      return;
    }
    const bool local = from_bridge_world && message->keyed && view->showing_local_page();
    router->invoke(message->command, std::move(message->args), Caller{"main", local},
                   std::move(respond));
  }
};

namespace {

gboolean on_page_message(WebKitUserContentManager*, JSCValue* value,
                         WebKitScriptMessageReply* reply, gpointer data) {
  static_cast<Ipc::Impl*>(data)->on_message(value, reply, false);
  return TRUE;
}

gboolean on_bridge_message(WebKitUserContentManager*, JSCValue* value,
                           WebKitScriptMessageReply* reply, gpointer data) {
  static_cast<Ipc::Impl*>(data)->on_message(value, reply, true);
  return TRUE;
}

// A script for the top frame only, in the page's world or (`world` set) in a world of its own.
void add_script(WebKitUserContentManager* manager, const std::string& source,
                const char* world = nullptr) {
  const auto frames = WEBKIT_USER_CONTENT_INJECT_TOP_FRAME;
  const auto when = WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START;
  WebKitUserScript* script =
      world
          ? webkit_user_script_new_for_world(source.c_str(), frames, when, world, nullptr, nullptr)
          : webkit_user_script_new(source.c_str(), frames, when, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

}  // namespace

Ipc::Ipc() : impl_(std::make_unique<Impl>()) {}

std::expected<std::unique_ptr<Ipc>, std::string> Ipc::create(IpcConfig config) {
  std::unique_ptr<Ipc> ipc(new Ipc());
  auto& impl = *ipc->impl_;
  impl.config = std::move(config);
  impl.view->origin = impl.config.app_origin;
  RouterConfig rc;
  rc.identifier = impl.config.identifier;
  rc.version = impl.config.version;
  rc.plugin_settings = impl.config.plugin_settings;
  rc.sidecars = impl.config.sidecars;
  rc.app_commands = impl.config.app_commands;
  impl.router = std::make_unique<Router>(std::move(rc), std::make_shared<WebViewSink>(impl.view));

  auto& router = *impl.router;
  std::weak_ptr<ViewRef> ref = impl.view;
  auto scripts = register_plugins(
      router, impl.config.plugins,
      [ref]() -> GtkWindow* {
        auto r = ref.lock();
        return r ? r->window : nullptr;
      },
      [ref]() -> WebKitWebView* {
        auto r = ref.lock();
        return r ? r->view : nullptr;
      });
  if (!scripts) return std::unexpected(scripts.error());
  impl.plugin_scripts = std::move(*scripts);
  for (const auto& key : granted_keys()) {
    if (!router.has_handler(key))
      log::warn(kTarget, "granted command has no handler", {{"command", key}});
  }
  return ipc;
}

Ipc::~Ipc() {
  if (impl_->manager) {
    for (gulong id : {impl_->page_handler_id, impl_->bridge_handler_id}) {
      if (id) g_signal_handler_disconnect(impl_->manager, id);
    }
    webkit_user_content_manager_unregister_script_message_handler(impl_->manager,
                                                                  scripts::kHandlerName);
    webkit_user_content_manager_unregister_script_message_handler_in_world(
        impl_->manager, scripts::kBridgeHandlerName, scripts::kBridgeWorld);
    g_object_unref(impl_->manager);
  }
  // Workers finish before the view reference goes; late channel messages then find no view.
  impl_->router.reset();
}

void Ipc::attach(WebKitWebView* view, GtkWindow* window) {
  impl_->view->set(view, window);
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
  impl_->manager = WEBKIT_USER_CONTENT_MANAGER(g_object_ref(manager));
  const std::string page_signal =
      std::string("script-message-with-reply-received::") + scripts::kHandlerName;
  const std::string bridge_signal =
      std::string("script-message-with-reply-received::") + scripts::kBridgeHandlerName;
  impl_->page_handler_id =
      g_signal_connect(manager, page_signal.c_str(), G_CALLBACK(on_page_message), impl_.get());
  impl_->bridge_handler_id =
      g_signal_connect(manager, bridge_signal.c_str(), G_CALLBACK(on_bridge_message), impl_.get());
  webkit_user_content_manager_register_script_message_handler_with_reply(
      manager, scripts::kHandlerName, nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(
      manager, scripts::kBridgeHandlerName, scripts::kBridgeWorld);
  // The bridge first: the plugins' scripts use it. Each of those runs once per page, however
  // often the page has the start-up scripts run.
  add_script(manager, scripts::bridge(impl_->config.app_origin, impl_->secret),
             scripts::kBridgeWorld);
  add_script(manager, scripts::page_bridge(impl_->config.app_origin));
  for (std::size_t i = 0; i < impl_->plugin_scripts.size(); ++i) {
    add_script(manager,
               scripts::once("plugin-script-" + std::to_string(i), impl_->plugin_scripts[i]));
  }
  log::debug(kTarget, "bridge attached", {{"origin", impl_->config.app_origin}});
}

}  // namespace velmora::host
