// The web-view host: assembled by a Builder, then run on the main thread until the last
// window closes.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "host/app_context.hpp"
#include "host/ipc/types.hpp"

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace velmora::host {

class App;

// Runs once on the main thread, after the main window exists.
using SetupStep = std::function<void(App&)>;

// Shared values handed to the host, one per type.
class StateRegistry {
 public:
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    return values_.emplace(std::type_index(typeid(T)), std::move(value)).second;
  }
  template <class T>
  std::shared_ptr<T> get() const {
    auto it = values_.find(std::type_index(typeid(T)));
    return it == values_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }

 private:
  std::unordered_map<std::type_index, std::shared_ptr<void>> values_;
};

class Builder {
 public:
  Builder();
  ~Builder();
  Builder(Builder&&) noexcept;
  Builder& operator=(Builder&&) noexcept;

  // Plugins are initialised in registration order; a name registered twice is fatal.
  Builder& plugin(std::string name);
  // Registers a shared value; a second value of the same type is fatal.
  template <class T>
  Builder& manage(std::shared_ptr<T> value) {
    if (!state_.manage(std::move(value))) duplicate_state(typeid(T).name());
    return *this;
  }
  // Receives every page call that is not a plugin operation.
  Builder& invoke_handler(CommandHandler handler);
  Builder& setup(SetupStep step);

  const std::vector<std::string>& plugins() const { return plugins_; }

  // Initialises the windowing system, the web context and the app scheme. The error text
  // says what failed.
  std::expected<std::unique_ptr<App>, std::string> build(AppContext context) &&;

 private:
  [[noreturn]] static void duplicate_state(const char* type);

  std::vector<std::string> plugins_;
  StateRegistry state_;
  CommandHandler commands_;
  SetupStep setup_;
};

class App {
 public:
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // A value registered with Builder::manage, or null.
  template <class T>
  std::shared_ptr<T> state() const {
    return state_.get<T>();
  }
  const AppContext& context() const;
  // The main window and its web view; null until the application is ready.
  GtkWindow* main_window() const;
  WebKitWebView* main_web_view() const;

  // Turns the event loop until the last window closes, then ends the process.
  [[noreturn]] void run();

  struct Impl;

 private:
  friend class Builder;
  App(std::unique_ptr<Impl> impl, StateRegistry state);

  std::unique_ptr<Impl> impl_;
  StateRegistry state_;
};

}  // namespace velmora::host
