#include "host/ipc/router.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>

#include "host/ipc/args.hpp"
#include "log/log.hpp"

namespace velmora::host {

namespace {
constexpr std::string_view kTarget = "velmora_desktop_lib::host::ipc";

class StrandQueue final : public SerialQueue {
 public:
  explicit StrandQueue(boost::asio::thread_pool& pool) : strand_(boost::asio::make_strand(pool)) {}
  void post(std::function<void()> job) override { boost::asio::post(strand_, std::move(job)); }

 private:
  boost::asio::strand<boost::asio::thread_pool::executor_type> strand_;
};
}  // namespace

struct Router::Pool {
  boost::asio::thread_pool pool{4};
};

void answer_guarded(const Responder& respond, const std::function<void()>& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    respond(std::unexpected(std::string(e.what())));
  }
}

Router::Router(RouterConfig config, std::shared_ptr<ChannelSink> sink)
    : config_(std::move(config)), sink_(std::move(sink)), pool_(std::make_unique<Pool>()) {}

Router::~Router() {
  pool_->pool.join();
  // Queues (strands) held by handlers and resources must go before the pool they run on.
  handlers_.clear();
  resources_.clear();
  pool_.reset();
}

void Router::add(std::string key, Handler handler, Where where) {
  handlers_[std::move(key)] = {std::move(handler), where};
}

void Router::post(std::function<void()> job) { boost::asio::post(pool_->pool, std::move(job)); }

std::shared_ptr<SerialQueue> Router::make_queue() {
  return std::make_shared<StrandQueue>(pool_->pool);
}

std::int64_t Router::add_resource(std::shared_ptr<Resource> r) {
  std::lock_guard lock(resources_mutex_);
  const auto rid = next_rid_++;
  resources_[rid] = std::move(r);
  return rid;
}

std::shared_ptr<Resource> Router::resource(std::int64_t rid) {
  std::lock_guard lock(resources_mutex_);
  auto it = resources_.find(rid);
  return it == resources_.end() ? nullptr : it->second;
}

bool Router::close_resource(std::int64_t rid) {
  std::lock_guard lock(resources_mutex_);
  return resources_.erase(rid) > 0;
}

void Router::invoke(const std::string& key, nlohmann::json args, const Caller& caller,
                    Responder respond) {
  if (!key.starts_with("plugin:")) {
    // The application's own commands carry no grant, but only our own pages may call them.
    if (!caller.local) {
      respond(std::unexpected(acl_refusal(key)));
      return;
    }
    if (!config_.app_commands) {
      respond(std::unexpected("Command " + key + " not found"));
      return;
    }
    auto fallback = respond;
    try {
      config_.app_commands(key, std::move(args), std::move(respond));
    } catch (const std::exception& e) {
      log::error(kTarget, "application command failed", {{"command", key}, {"error", e.what()}});
      fallback(std::unexpected(std::string(e.what())));
    }
    return;
  }

  auto access = check_access(key, caller);
  if (!access) {
    log::debug(kTarget, "invoke refused", {{"command", key}});
    respond(std::unexpected(access.error()));
    return;
  }
  auto it = handlers_.find(key);
  if (it == handlers_.end()) {
    respond(std::unexpected("Command " + key + " not found"));
    return;
  }
  const auto bar = key.find('|');
  auto call = std::make_shared<Call>(
      Call{key.substr(bar + 1), std::move(args), std::move(*access), std::move(respond)});
  const auto& [handler, where] = it->second;
  auto run = [handler, call] { answer_guarded(call->respond, [&] { handler(*call); }); };
  if (where == Where::caller_thread) {
    run();
  } else {
    post(std::move(run));
  }
}

void register_resources_plugin(Router& router) {
  router.add(
      "plugin:resources|close",
      [&router](Router::Call& c) {
        const auto rid = args::integer(c.args, "rid", "close");
        router.close_resource(rid);
        c.respond(nlohmann::json(nullptr));
      },
      Router::Where::caller_thread);
}

void register_app_plugin(Router& router) {
  const auto& cfg = router.config();
  const std::pair<const char*, std::string> values[] = {
      {"plugin:app|name", cfg.product_name},
      {"plugin:app|version", cfg.version},
      {"plugin:app|identifier", cfg.identifier},
  };
  for (const auto& [key, value] : values) {
    router.add(
        key, [value](Router::Call& c) { c.respond(nlohmann::json(value)); },
        Router::Where::caller_thread);
  }
}

void register_core_plugins(Router& router) {
  // Registration order follows the host's plugin order; the path, app and resources
  // operations are the host's own.
  register_shell_plugin(router);
  register_fs_plugin(router);
  register_store_plugin(router);
  register_updater_plugin(router);
  register_path_plugin(router);
  register_app_plugin(router);
  register_resources_plugin(router);
}

}  // namespace velmora::host
