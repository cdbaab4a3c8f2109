#include "host/ipc/plugins/updater.hpp"

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include "host/ipc/args.hpp"
#include "log/log.hpp"
#include "updater/http.hpp"
#include "updater/install.hpp"
#include "updater/record.hpp"
#include "updater/version.hpp"

namespace velmora::host {

namespace {

constexpr std::string_view kTarget = "velmora_desktop_lib::host::updater";
constexpr auto kCheckTimeout = std::chrono::seconds(30);
constexpr std::size_t kMaxRecordBytes = 1 << 20;
using json = nlohmann::json;

struct Offer {
  updater::UpdateRecord record;
  updater::Transport transport = updater::Transport::https_only;  // that of its endpoint
};

// The page holds an offer by resource id until it installs it.
struct OfferedUpdate final : Resource {
  explicit OfferedUpdate(Offer o) : offer(std::move(o)) {}
  Offer offer;
};

// One installation at a time, on a thread of its own: a download may take minutes and must
// not hold a bridge worker. The destructor stops and joins it.
class Installer {
 public:
  using Job = std::function<void(std::stop_token)>;

  // False when an installation is already running.
  bool start(Job job) {
    std::lock_guard lock(mutex_);
    if (busy_) return false;
    busy_ = true;
    if (thread_.joinable()) thread_.join();  // the previous one has ended
    thread_ = std::jthread([this, job = std::move(job)](std::stop_token stop) {
      try {
        job(stop);
      } catch (...) {
        // The job answers the page itself; nothing it throws may end the program.
      }
      std::lock_guard done(mutex_);
      busy_ = false;
    });
    return true;
  }

 private:
  std::mutex mutex_;
  bool busy_ = false;
  std::jthread thread_;  // last: joined before the mutex goes
};

std::unexpected<std::string> check_failed(const std::string& why) {
  return std::unexpected("update check failed: " + why);
}

// The transport an endpoint gets: plain http to the loopback interface only where the build
// allows it, https everywhere else.
updater::Transport transport_of(const UpdaterSettings& s, std::string_view endpoint) {
  return s.loopback_http ? updater::transport_for(endpoint) : updater::Transport::https_only;
}

// What the checks have logged already: that the updater is off, and which offered versions
// were refused.
class CheckLog {
 public:
  void updater_off(const std::string& endpoint, const std::string& why) {
    if (off_logged_.exchange(true)) return;
    log::warn(kTarget, "updater off: updates are fetched over https only",
              {{"endpoint", endpoint}, {"reason", why}});
  }
  void refused(const std::string& version, const std::string& why) {
    std::lock_guard lock(mutex_);
    // Bounded: a server that offers a new version on every check is told of now and then.
    if (refused_.size() >= kMaxRemembered) refused_.clear();
    if (!refused_.insert(version).second) return;
    log::warn(kTarget, "update not offered", {{"version", version}, {"reason", why}});
  }

 private:
  static constexpr std::size_t kMaxRemembered = 64;
  std::atomic<bool> off_logged_{false};
  std::mutex mutex_;
  std::set<std::string> refused_;
};

// Nothing when no newer version is offered, or none that could be installed.
std::expected<std::optional<Offer>, std::string> check(const UpdaterSettings& s, CheckLog& said) {
  if (!s.pubkey) return std::unexpected(std::string("the updater settings have no `pubkey`"));
  if (s.endpoints.empty()) return check_failed("no update endpoint is configured");
  auto current = updater::parse_version(s.current_version);
  if (!current) return check_failed("the program's version is not a semantic version");

  std::string last_error;
  bool usable = false;
  for (const auto& endpoint : s.endpoints) {
    const auto url = updater::endpoint_url(endpoint, updater::this_target(), updater::this_arch(),
                                           s.current_version);
    const auto transport = transport_of(s, endpoint);
    if (auto why = updater::refused_address(url, transport)) {
      said.updater_off(endpoint, *why);
      continue;
    }
    usable = true;
    auto answer = updater::get_text(url, transport, kCheckTimeout, kMaxRecordBytes);
    if (!answer) {
      last_error = answer.error();
      log::warn(kTarget, "update endpoint not reachable", {{"url", url}, {"error", last_error}});
      continue;
    }
    if (answer->status == 204) return std::nullopt;
    if (answer->status != 200) {
      last_error = "the update server answered HTTP " + std::to_string(answer->status);
      log::warn(kTarget, "update endpoint failed", {{"url", url}, {"error", last_error}});
      continue;
    }
    auto record = updater::parse_update_record(answer->body);
    if (!record) return check_failed(record.error());
    if (updater::compare(*updater::parse_version(record->version), *current) <= 0) {
      return std::nullopt;
    }
    // What the signature alone shows (another key, an older release replayed as this one,
    // another computer's) is known now: such an offer would only fail after "Update now".
    if (auto signed_offer =
            updater::check_offer(*s.pubkey, record->signature, record->version, s.current_version);
        !signed_offer) {
      said.refused(record->version, signed_offer.error());
      return std::nullopt;
    }
    return Offer{.record = std::move(*record), .transport = transport};
  }
  // Without an endpoint it may use, the updater is off: there is never an update.
  if (!usable) return std::nullopt;
  return check_failed(last_error);
}

json optional_text(const std::optional<std::string>& value) {
  return value ? json(*value) : json(nullptr);
}

}  // namespace

UpdaterSettings updater_settings(const RouterConfig& config) {
  UpdaterSettings s;
  s.current_version = config.version;
  s.executable = updater::launch_path();
  s.loopback_http = updater::loopback_http_build();
  const auto& all = config.plugin_settings;
  if (!all.is_object() || !all.contains("updater") || !all["updater"].is_object()) return s;
  const auto& own = all["updater"];
  if (auto it = own.find("endpoints"); it != own.end() && it->is_array()) {
    for (const auto& e : *it) {
      if (e.is_string()) s.endpoints.push_back(e.get<std::string>());
    }
  }
  if (auto it = own.find("pubkey"); it != own.end() && it->is_string())
    s.pubkey = it->get<std::string>();
  return s;
}

void register_updater_plugin(Router& router) {
  register_updater_plugin(router, updater_settings(router.config()));
}

void register_updater_plugin(Router& router, UpdaterSettings settings) {
  using W = Router::Where;
  // Partial downloads that an ended process left beside the program.
  if (!settings.executable.empty()) {
    if (const int removed = updater::remove_leftover_downloads(settings.executable); removed > 0)
      log::info(kTarget, "removed unfinished update downloads", {{"count", std::to_string(removed)}});
  }
  auto shared = std::make_shared<const UpdaterSettings>(std::move(settings));
  auto installer = std::make_shared<Installer>();
  auto said = std::make_shared<CheckLog>();

  router.add(
      "plugin:updater|check",
      [&router, shared, said](Router::Call& c) {
        auto found = check(*shared, *said);
        if (!found) {
          c.respond(std::unexpected(found.error()));
          return;
        }
        if (!*found) {
          log::info(kTarget, "no update available", {{"version", shared->current_version}});
          c.respond(json(nullptr));
          return;
        }
        auto offer = std::make_shared<OfferedUpdate>(std::move(**found));
        const auto& r = offer->offer.record;
        json answer = {{"currentVersion", shared->current_version},
                       {"version", r.version},
                       {"date", optional_text(r.pub_date)},
                       {"body", optional_text(r.notes)}};
        log::info(kTarget, "update available", {{"version", r.version}});
        answer["rid"] = router.add_resource(std::move(offer));
        c.respond(std::move(answer));
      },
      W::worker);

  router.add(
      "plugin:updater|download_and_install",
      [&router, shared, installer](Router::Call& c) {
        const auto rid = args::integer(c.args, "rid", c.command);
        const auto channel = args::channel(c.args, "onEvent", c.command);
        auto held = router.resource_as<OfferedUpdate>(rid);
        if (!held) throw ArgError("no update with id " + std::to_string(rid) + "; check again");
        if (!shared->pubkey) throw ArgError("the updater settings have no `pubkey`");
        updater::InstallRequest request{.executable = shared->executable,
                                        .public_key = *shared->pubkey,
                                        .url = held->offer.record.url,
                                        .signature = held->offer.record.signature,
                                        .offered_version = held->offer.record.version,
                                        .current_version = shared->current_version,
                                        .transport = held->offer.transport,
                                        .limits = updater::install_limits(shared->executable)};
        auto sink = router.sink_ptr();
        const auto version = held->offer.record.version;
        auto job = [sink, channel, request = std::move(request), version,
                    respond = c.respond](std::stop_token stop) {
          updater::InstallProgress progress{
              .started =
                  [&](std::optional<std::uint64_t> length) {
                    sink->send(
                        channel,
                        {{"event", "Started"},
                         {"data", {{"contentLength", length ? json(*length) : json(nullptr)}}}},
                        false);
                  },
              .progress =
                  [&](std::uint64_t n) {
                    sink->send(channel, {{"event", "Progress"}, {"data", {{"chunkLength", n}}}},
                               false);
                  },
              .finished =
                  [&] {
                    sink->send(channel, {{"event", "Finished"}}, true);
                  },
          };
          log::info(kTarget, "installing update", {{"version", version}});
          std::expected<void, std::string> installed;
          try {
            installed = updater::download_and_install(request, progress, stop);
          } catch (const std::exception& ex) {
            installed = std::unexpected(std::string("the update could not be installed: ") +
                                        ex.what());
          } catch (...) {
            installed = std::unexpected(std::string("the update could not be installed"));
          }
          if (!installed) {
            log::warn(kTarget, "update not installed",
                      {{"version", version}, {"error", installed.error()}});
            respond(std::unexpected(installed.error()));
            return;
          }
          log::info(kTarget, "update installed",
                    {{"version", version}, {"path", request.executable}});
          respond(json(nullptr));
        };
        if (!installer->start(std::move(job)))
          throw ArgError("an update is already being installed");
      },
      W::worker);

  // Granted, but the page installs in one step only.
  for (const char* name : {"download", "install"}) {
    router.add(
        std::string("plugin:updater|") + name,
        [](Router::Call& c) {
          c.respond(std::unexpected("plugin:updater|" + c.command +
                                    " is not offered by this program; use "
                                    "plugin:updater|download_and_install"));
        },
        W::caller_thread);
  }
}

}  // namespace velmora::host
