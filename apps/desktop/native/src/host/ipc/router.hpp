// Routes one invoke from the page: access check, then the plugin operation or the
// application's own command. GTK-free: the window glue feeds it and marshals its answers.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "host/ipc/acl.hpp"
#include "host/ipc/heap_trim.hpp"
#include "host/ipc/types.hpp"

namespace velmora::host {

// Delivers streamed results to a page's callback channel. Thread-safe; messages of one
// channel arrive in the order sent. `last` lets the page drop the channel afterwards.
class ChannelSink {
 public:
  virtual ~ChannelSink() = default;
  virtual void send(std::int64_t channel, nlohmann::json message, bool last) = 0;
};

struct RouterConfig {
  std::string product_name = "Velmora";
  std::string identifier;
  std::string version;
  nlohmann::json plugin_settings = nlohmann::json::object();
  std::vector<std::string> sidecars;
  CommandHandler app_commands;
  std::string sidecar_dir;  // empty: the running executable's folder
  // Asks for the heap to be trimmed after a large read or answer; tests count the requests.
  std::function<void()> trim_heap = request_heap_trim;
};

// Work that must run one after another (one store's calls), on the router's workers.
class SerialQueue {
 public:
  virtual ~SerialQueue() = default;
  virtual void post(std::function<void()> job) = 0;
};

// Objects the page holds by numeric id (stores, line readers).
class Resource {
 public:
  virtual ~Resource() = default;
};

class Router {
 public:
  struct Call {
    std::string command;  // "load" of "plugin:store|load"
    nlohmann::json args;
    std::vector<GrantEntry> grants;
    Responder respond;
  };
  using Handler = std::function<void(Call&)>;
  enum class Where { caller_thread, worker };

  Router(RouterConfig config, std::shared_ptr<ChannelSink> sink);
  ~Router();
  Router(const Router&) = delete;
  Router& operator=(const Router&) = delete;

  // `key` is the full command key. Caller-thread handlers must not block.
  void add(std::string key, Handler handler, Where where);
  void invoke(const std::string& key, nlohmann::json args, const Caller& caller, Responder respond);

  const RouterConfig& config() const { return config_; }
  // A read that held `bytes` has freed them: asks for a trim when they were many.
  void trim_heap_after(std::size_t bytes) const { host::trim_heap_after(bytes, config_.trim_heap); }
  ChannelSink& sink() { return *sink_; }
  std::shared_ptr<ChannelSink> sink_ptr() { return sink_; }
  void post(std::function<void()> job);
  std::shared_ptr<SerialQueue> make_queue();

  std::int64_t add_resource(std::shared_ptr<Resource> r);
  std::shared_ptr<Resource> resource(std::int64_t rid);
  bool close_resource(std::int64_t rid);
  template <class T>
  std::shared_ptr<T> resource_as(std::int64_t rid) {
    return std::dynamic_pointer_cast<T>(resource(rid));
  }

  bool has_handler(const std::string& key) const { return handlers_.contains(key); }

  struct Pool;

 private:
  RouterConfig config_;
  std::shared_ptr<ChannelSink> sink_;
  std::map<std::string, std::pair<Handler, Where>, std::less<>> handlers_;
  std::mutex resources_mutex_;
  std::map<std::int64_t, std::shared_ptr<Resource>> resources_;
  std::int64_t next_rid_ = 1;
  std::unique_ptr<Pool> pool_;
};

// The most that one answer of fs read_file, read_text_file and read_text_file_lines_next
// carries, counted as sent: the Base64 text of the bytes, the JSON text of the text.
inline constexpr std::size_t kMaxFileRead = 128 * 1024 * 1024;
// The largest file whose bytes fit into that: Base64 spends 4 characters on 3 bytes.
inline constexpr std::size_t kMaxFileBytes = kMaxFileRead / 4 * 3;

// Runs `fn`; an exception thrown by it (a malformed argument, a filesystem error) becomes the
// call's error answer.
void answer_guarded(const Responder& respond, const std::function<void()>& fn);

// The built-in plugins that need no window system.
void register_app_plugin(Router& router);
void register_path_plugin(Router& router);
void register_fs_plugin(Router& router);
void register_store_plugin(Router& router);
void register_shell_plugin(Router& router);
void register_updater_plugin(Router& router);
void register_resources_plugin(Router& router);
void register_core_plugins(Router& router);

}  // namespace velmora::host
