/*
 * Builds and runs the GTK and WebKitGTK desktop host. `Builder` collects plugins, the command
 * handler and a setup step, and `build()` moves them into `App::Impl`. It then sets rendering
 * environment variables, initialises GTK, creates the web context with the app's URI scheme
 * (served by `DocumentServer` on worker threads), enables WebDriver automation when requested, and
 * creates the IPC bridge and the GtkApplication, in that order. Windows are created on the first
 * "activate", where the "main" window receives the bridge and notifications, and then the setup
 * step runs once. `App::run` blocks in the GLib main loop and ends the process with its status.
 */
#include "host/builder.hpp"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "host/document_server.hpp"
#include "host/ipc/ipc.hpp"
#include "host/notifications.hpp"
#include "host/page_texts.hpp"
#include "host/script_dialogs.hpp"
#include "log/log.hpp"


namespace velmora::host {
namespace {

constexpr std::string_view kWindowTarget = "velmora_desktop_lib::host::window";
// The page's console is a developer's tool: its lines reach standard output only when this
// target is enabled at debug level (the start-up bench reads the first-frame line there).
constexpr std::string_view kConsoleTarget = "velmora_desktop_lib::host::console";

// Without a GPU render node, GL is Mesa's software rasteriser, and the web view's GPU work costs
// CPU time before the first frame: its painting compiles shaders at every start (about 1.5 s),
// and handing composited frames to this window over DMA-BUF sets up software GL here as well
// (about 0.2 s, and 0.3 s more to the first frame). So, without a GPU, the page paints on the
// CPU, and outside WebDriver runs it is drawn straight into the window; WebDriver's screenshots
// need the composited hand-over. A machine with a GPU keeps both, and values the user set are
// left alone.
bool has_gpu_render_node() {
  // A missing or unreadable /dev/dri counts as having no GPU.
  GDir* dir = g_dir_open("/dev/dri", 0, nullptr);
  if (!dir) return false;
  bool found = false;
  while (const char* name = g_dir_read_name(dir)) {
    // Any entry whose name starts with "renderD" counts as a render node.
    if (std::strncmp(name, "renderD", 7) == 0) found = true;
  }
  g_dir_close(dir);
  return found;
}

void prefer_cpu_rendering_without_gpu(bool automation) {
  const bool gpu = has_gpu_render_node();
  if (!gpu) {
    // Overwrite is FALSE, so a value already in the environment wins over this one.
    g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", FALSE);
    if (!automation) g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
  }
  // The values the web processes will read, whether this program or the user set them.
  auto in_effect = [](const char* name) {
    const char* value = g_getenv(name);
    return std::string(value ? value : "unset");
  };
  // Shows the values as they stand after this function, with "unset" where a variable is absent.
  log::debug(kWindowTarget, "web view rendering settings in effect",
             {{"gpu_render_node", gpu ? "yes" : "no"},
              {"WEBKIT_SKIA_ENABLE_CPU_RENDERING", in_effect("WEBKIT_SKIA_ENABLE_CPU_RENDERING")},
              {"WEBKIT_DISABLE_DMABUF_RENDERER", in_effect("WEBKIT_DISABLE_DMABUF_RENDERER")}});
}

bool automation_requested() {
  // Only the exact value "1" enables automation; "true" or "yes" do not.
  const char* value = std::getenv("VELMORA_AUTOMATION");
  return value && std::string_view(value) == "1";
}

// True when `uri` belongs to `origin` ("scheme://host[:port]").
bool same_origin(std::string_view uri, std::string_view origin) {
  if (!uri.starts_with(origin)) return false;
  if (uri.size() == origin.size()) return true;
  char next = uri[origin.size()];
  return next == '/' || next == '?' || next == '#';
}

}  // namespace

// The first group of fields is fixed by `build()`. The GObject handles, server and bridge are also
// created there. `main_window` and `main_view` stay null until the "main" window is created on
// activation.
struct App::Impl {
  AppContext context;
  std::vector<std::string> plugins;
  CommandHandler commands;
  SetupStep setup;
  bool automation = false;
  std::string origin;

  GtkApplication* application = nullptr;
  WebKitWebContext* web_context = nullptr;
  std::unique_ptr<DocumentServer> server;
  std::unique_ptr<Ipc> ipc;
  GtkWindow* main_window = nullptr;
  WebKitWebView* main_view = nullptr;
  // Ensures that the main view is handed to automation only once.
  bool automation_view_handed_out = false;
  // Back-pointer set in `build()` right after the App is constructed, so the setup step can be
  // given the App.
  App* app = nullptr;

  void create_window(const WindowConfig& window);
  void on_activate();
};

namespace {

// ---- App scheme: documents are decompressed off the main thread. ----

struct SchemeJob {
  // Not owned: it points at the Impl's server.
  const DocumentServer* server;
  std::string uri;
};

// Runs on GLib's worker thread pool, so several `serve` calls can run at once and must be able to
// do so. The response is returned with its own destroy function, so it is freed even if nobody
// collects it.
void serve_in_thread(GTask* task, gpointer, gpointer task_data, GCancellable*) {
  auto* job = static_cast<SchemeJob*>(task_data);
  auto* response = new DocumentResponse(job->server->serve(job->uri));
  g_task_return_pointer(task, response,
                        [](gpointer p) { delete static_cast<DocumentResponse*>(p); });
}

// Called back on the main context once the worker has finished. `g_task_propagate_pointer` hands
// over ownership of the response.
void finish_scheme_request(GObject* source, GAsyncResult* result, gpointer) {
  auto* request = WEBKIT_URI_SCHEME_REQUEST(source);
  auto* response =
      static_cast<DocumentResponse*>(g_task_propagate_pointer(G_TASK(result), nullptr));
  // A null result is answered with a generic I/O failure instead of a response.
  if (!response) {
    GError* error =
        g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "the document could not be served");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  const gsize size = response->body.size();
  // The bytes borrow the response's body without copying it. Their free function deletes the whole
  // response, so the body stays valid for exactly as long as the stream needs it.
  GBytes* bytes = g_bytes_new_with_free_func(
      response->body.data(), size, [](gpointer p) { delete static_cast<DocumentResponse*>(p); },
      response);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  // Only our own references are dropped here; the stream and the answer keep theirs.
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* answer =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(answer, static_cast<guint>(response->status), nullptr);
  webkit_uri_scheme_response_set_content_type(answer, response->content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : response->headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(answer, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, answer);
  g_object_unref(answer);
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* impl = static_cast<App::Impl*>(data);
  // The URI is copied into the job, which the task owns and deletes along with itself.
  auto* job = new SchemeJob{impl->server.get(), webkit_uri_scheme_request_get_uri(request)};
  GTask* task = g_task_new(request, nullptr, finish_scheme_request, nullptr);
  g_task_set_task_data(task, job, [](gpointer p) { delete static_cast<SchemeJob*>(p); });
  g_task_run_in_thread(task, serve_in_thread);
  // `g_task_run_in_thread` keeps its own reference on the task until the task completes, so
  // dropping ours here is fine.
  g_object_unref(task);
}

// ---- Web view signals. ----

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  auto* impl = static_cast<App::Impl*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    auto* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // A missing URI is compared as an empty string, which fails the check unless the origin itself
    // is empty.
    if (!same_origin(uri ? uri : "", impl->origin)) {
      // The session and the keys live only in page memory: leaving the app would lose them.
      log::warn(kWindowTarget, "navigation away from the app refused", {{"url", uri ? uri : ""}});
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  } else if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    auto* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    log::warn(kWindowTarget, "new window refused", {{"url", uri ? uri : ""}});
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  // Other decisions, such as responses, are left to WebKit's default handling, as are same-origin
  // navigations.
  return FALSE;
}

void on_view_close(WebKitWebView* view, gpointer) {
  // A page's request to close takes down the whole top-level window holding its view.
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
  if (GTK_IS_WINDOW(toplevel)) gtk_widget_destroy(toplevel);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_FINISHED) {
    const char* uri = webkit_web_view_get_uri(view);
    log::debug(kWindowTarget, "document loaded", {{"url", uri ? uri : ""}});
  }
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer) {
  // A cancelled load and one interrupted by a policy change are not treated as document failures
  // and are not logged.
  if (!g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) &&
      !g_error_matches(error, WEBKIT_POLICY_ERROR,
                       WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)) {
    log::warn(kWindowTarget, "document failed to load",
              {{"url", uri ? uri : ""}, {"error", error ? error->message : ""}});
  }
  // FALSE leaves the failure to WebKit's default handling.
  return FALSE;
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer) {
  log::error(kWindowTarget, "web process terminated",
             {{"reason", reason == WEBKIT_WEB_PROCESS_CRASHED                 ? "crashed"
                         : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "memory limit"
                                                                              : "terminated"}});
}

// ---- Automation: WebKitWebDriver drives the main view. ----

WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer data) {
  auto* impl = static_cast<App::Impl*>(data);
  // Returns null on a second request, or before the main window exists, so automation never
  // receives an extra view.
  if (impl->automation_view_handed_out || !impl->main_view) return nullptr;
  impl->automation_view_handed_out = true;
  return impl->main_view;
}

void on_automation_will_close(WebKitAutomationSession*, gpointer data) {
  auto* impl = static_cast<App::Impl*>(data);
  // Closing the automation session quits the whole application.
  g_application_quit(G_APPLICATION(impl->application));
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* impl = static_cast<App::Impl*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, impl->context.package.name.c_str());
  webkit_application_info_set_version(info, 0, 1, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), impl);
  g_signal_connect(session, "will-close", G_CALLBACK(on_automation_will_close), impl);
}

void on_activate(GApplication*, gpointer data) { static_cast<App::Impl*>(data)->on_activate(); }

// For example, a user data directory ending in "share" and an identifier "a.b" give
// "<...>/share/a.b".
std::string data_dir(const char* base, const std::string& identifier) {
  gchar* path = g_build_filename(base, identifier.c_str(), nullptr);
  std::string out(path);
  g_free(path);
  return out;
}

}  // namespace

void App::Impl::create_window(const WindowConfig& config) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), config.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), config.width, config.height);
  GdkGeometry hints{};
  hints.min_width = config.min_width;
  hints.min_height = config.min_height;
  // Only a minimum size is enforced; the default size is merely the starting size.
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);

  const auto& icon = context.default_icon;
  if (!icon.rgba.empty()) {
    // Static bytes mean the pixels are not copied, so `icon.rgba` must outlive the window's icon.
    // The row stride of width × 4 matches the 4-byte RGBA layout: a 32-pixel row is 128 bytes, and
    // the whole icon is 4096 bytes.
    GBytes* pixels = g_bytes_new_static(icon.rgba.data(), icon.rgba.size());
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(pixels, GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                                  icon.height, icon.width * 4);
    g_bytes_unref(pixels);
    gtk_window_set_icon(GTK_WINDOW(window), pixbuf);
    g_object_unref(pixbuf);
  }

  // The automation flag is passed at construction because WebKit accepts it only then.
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                            "is-controlled-by-automation",
                                            automation ? TRUE : FALSE, nullptr));
  // The log level is checked once per window, so a later level change does not affect an existing
  // view.
  if (log::enabled(log::Level::debug, kConsoleTarget)) {
    webkit_settings_set_enable_write_console_messages_to_stdout(webkit_web_view_get_settings(view),
                                                                TRUE);
  }
  // `this` is handed to the signal handlers, so the Impl must outlive every view.
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view, "close", G_CALLBACK(on_view_close), this);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), this);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_application_add_window(application, GTK_WINDOW(window));

  // Only the window labelled "main" becomes `main_window` and `main_view`, and only that one gets
  // the IPC bridge and notifications.
  if (config.label == "main") {
    main_window = GTK_WINDOW(window);
    main_view = view;
    // The bridge's scripts must be in place before the first page starts.
    ipc->attach(view, GTK_WINDOW(window));
    attach_notifications(view, origin, context.config.product_name, context.config.identifier);
  }
  // These apply to every window, not only the main one.
  keep_page_nuls_visible(view);
  attach_script_dialogs(view, context.config.product_name);

  // The load starts the web view's processes; they start while the window is being mapped.
  const std::string url = origin + "/" + config.url;
  webkit_web_view_load_uri(view, url.c_str());
  gtk_widget_show_all(window);
}

void App::Impl::on_activate() {
  if (main_window) return;  // activated again by the desktop: the window is already there
  for (const auto& window : context.config.windows) create_window(window);
  // The step is moved out and the member is cleared before the call, so a later activation can
  // never run it again.
  if (setup) {
    auto step = std::move(setup);
    setup = nullptr;
    step(*app);
  }
}

// ---- Builder ----

Builder::Builder() = default;
Builder::~Builder() = default;
Builder::Builder(Builder&&) noexcept = default;
Builder& Builder::operator=(Builder&&) noexcept = default;

Builder& Builder::plugin(std::string name) {
  // Registering a duplicate name ends the process. Names are otherwise kept in registration order.
  if (std::ranges::find(plugins_, name) != plugins_.end()) {
    std::cerr << "plugin " << name << " is already registered\n";
    std::abort();
  }
  plugins_.push_back(std::move(name));
  return *this;
}

// Ends the process: two managed values of one type are never allowed.
void Builder::duplicate_state(const char* type) {
  std::cerr << "a value of type " << type << " is already managed by the host\n";
  std::abort();
}

Builder& Builder::invoke_handler(CommandHandler handler) {
  commands_ = std::move(handler);
  return *this;
}

Builder& Builder::setup(SetupStep step) {
  setup_ = std::move(step);
  return *this;
}

// Called on an rvalue, so the builder is consumed. The order of steps matters: the environment
// must be set before GTK starts, the documents must be set up before the server reads them, and
// the scheme and the bridge must exist before activation creates any view. Each failure returns a
// message instead of an App.
std::expected<std::unique_ptr<App>, std::string> Builder::build(AppContext context) && {
  auto impl = std::make_unique<App::Impl>();
  impl->context = std::move(context);
  impl->plugins = std::move(plugins_);
  impl->commands = std::move(commands_);
  impl->setup = std::move(setup_);
  impl->automation = automation_requested();
  const HostConfig& config = impl->context.config;
  impl->origin = config.origin();

  // The program name is set before GTK initialises.
  g_set_prgname(impl->context.package.package_name.c_str());
  g_set_application_name(config.product_name.c_str());
  // Read by the web processes when they start; set before GTK and GLib start their threads.
  prefer_cpu_rendering_without_gpu(impl->automation);
  if (!gtk_init_check(nullptr, nullptr)) {
    return std::unexpected("failed to initialise GTK: cannot open the display");
  }
  if (!impl->context.documents) return std::unexpected("the application context has no documents");
  impl->context.documents->setup();

  // Local storage and the other web data persist below the per-user data folder.
  auto* data_manager = webkit_website_data_manager_new(
      "base-data-directory", data_dir(g_get_user_data_dir(), config.identifier).c_str(),
      "base-cache-directory", data_dir(g_get_user_cache_dir(), config.identifier).c_str(), nullptr);
  impl->web_context = webkit_web_context_new_with_website_data_manager(data_manager);
  g_object_unref(data_manager);

  impl->server = std::make_unique<DocumentServer>(
      *impl->context.documents,
      ServerOptions{
          .origin = std::string(kAppOrigin), .policy = config.security_policy, .random = {}});
  const std::string scheme(kScheme);
  webkit_web_context_register_uri_scheme(impl->web_context, scheme.c_str(), on_scheme_request,
                                         impl.get(), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(impl->web_context);
  // With these registrations the scheme's pages are treated as a secure context, and the scheme
  // takes part in CORS like a network scheme.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

  if (impl->automation) {
    webkit_web_context_set_automation_allowed(impl->web_context, TRUE);
    g_signal_connect(impl->web_context, "automation-started", G_CALLBACK(on_automation_started),
                     impl.get());
  }

  auto ipc = Ipc::create(IpcConfig{
      .identifier = config.identifier,
      .app_origin = impl->origin,
      .version = config.version,
      .plugin_settings = config.plugins,
      .sidecars = config.external_bin,
      .plugins = impl->plugins,
      .app_commands = impl->commands,
  });
  if (!ipc) return std::unexpected(ipc.error());
  impl->ipc = std::move(*ipc);

  // NON_UNIQUE: each launch runs as its own instance instead of handing over to one already
  // running.
  impl->application = gtk_application_new(config.identifier.c_str(), G_APPLICATION_NON_UNIQUE);
  if (!impl->application) return std::unexpected("failed to create the application object");
  g_signal_connect(impl->application, "activate", G_CALLBACK(on_activate), impl.get());

  // The raw pointer is taken before `impl` is moved into the App, so the back-pointer can still be
  // set afterwards.
  auto* raw = impl.get();
  std::unique_ptr<App> app(new App(std::move(impl), std::move(state_)));
  raw->app = app.get();
  return app;
}

// ---- App ----

App::App(std::unique_ptr<Impl> impl, StateRegistry state)
    : impl_(std::move(impl)), state_(std::move(state)) {}

App::~App() = default;

const AppContext& App::context() const { return impl_->context; }
// Null until the first activation has created the main window.
GtkWindow* App::main_window() const { return impl_->main_window; }
WebKitWebView* App::main_web_view() const { return impl_->main_view; }

void App::run() {
  // Blocks until the application quits.
  int status = g_application_run(G_APPLICATION(impl_->application), 0, nullptr);
  // Work still running on other threads is abandoned: no destructors, nothing written.
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}

}  // namespace velmora::host
