// Key-value stores: one JSON object per file in the application data folder. Each store's
// calls run one after another on its own queue; saves replace the file atomically.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>

#include "atomic_replace/atomic_replace.hpp"
#include "host/ipc/args.hpp"
#include "host/ipc/fs_scope.hpp"
#include "host/ipc/message.hpp"
#include "host/ipc/paths.hpp"
#include "host/ipc/router.hpp"
#include "host/ipc/store_file.hpp"
#include "log/log.hpp"

namespace velmora::host {

namespace {

constexpr std::string_view kTarget = "velmora_desktop_lib::host::store";
namespace stdfs = std::filesystem;
using json = nlohmann::json;

struct Store final : Resource {
  std::string file;
  std::string identifier;  // of the application: names the data folder the file must stay in
  std::shared_ptr<SerialQueue> queue;
  json data = json::object();  // touched only on `queue`
};

std::string errno_text(int err) { return std::strerror(err); }

}  // namespace

// Reads the file; a missing file is an empty store, anything unreadable is an error.
std::expected<json, std::string> read_store_file(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    if (errno == ENOENT) return json::object();
    return std::unexpected("failed to read store " + file + ": " + errno_text(errno));
  }
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::unexpected("failed to read store " + file);
  auto parsed = parse_json(text);
  if (!parsed) return std::unexpected("store file " + file + " is " + parsed.error());
  if (!parsed->is_object())
    return std::unexpected("store file " + file + " does not hold a JSON object");
  return std::move(*parsed);
}

namespace {

// Saves write a temporary ".<name>.XXXXXX" beside the store file and rename it over the file.
std::string temp_prefix(const std::string& file) { return "." + paths::basename(file) + "."; }

}  // namespace

void sweep_store_temps(const std::string& file) {
  for (const auto& name : atomic_replace::sweep_leftovers(file, temp_prefix(file))) {
    log::info(kTarget, "left-over temporary store file removed",
              {{"path", paths::join(paths::dirname(file), name)}});
  }
}

// Two saves of one file (two handles of it) never write into each other's temporary file: its
// name is unique.
std::expected<void, std::string> write_store_file(const std::string& file, const json& data) {
  const auto fail = [&](const std::string& why) {
    return std::unexpected("failed to save store " + file + ": " + why);
  };
  std::error_code ec;
  stdfs::create_directories(paths::dirname(file), ec);
  if (ec) return fail(ec.message());
  auto temp = atomic_replace::ReplacementFile::create(file, temp_prefix(file));
  if (!temp) return fail(temp.error());
  // No indentation: it would cost two bytes per level on every line of a nested value.
  const std::string text = data.dump(-1, ' ', false, json::error_handler_t::replace);
  if (auto written = temp->write(text); !written) return fail(written.error());
  if (auto replaced = temp->replace(); !replaced) return fail(replaced.error());
  return {};
}

namespace {

// Store files are judged as the file-system plugin judges its paths (links resolved, what
// the global scope denies refused), inside the application data folder.
std::expected<void, std::string> check_store_file(const std::string& file,
                                                  std::string_view identifier) {
  auto checked = check_fs_path(resolve_store_scope(identifier), file);
  if (!checked) return std::unexpected(checked.error());
  return {};
}

class StorePlugin : public std::enable_shared_from_this<StorePlugin> {
 public:
  explicit StorePlugin(Router& router) : router_(router), load_queue_(router.make_queue()) {}

  // Store names are relative to the application data folder and must stay inside it.
  std::string resolve(const std::string& name) const {
    const auto& identifier = router_.config().identifier;
    const auto root = paths::app_data_dir(identifier);
    if (name.empty()) throw ArgError("store path must not be empty");
    const auto file = paths::is_absolute(name) ? paths::normalize(name) : paths::join(root, name);
    if (auto ok = check_store_file(file, identifier); !ok) throw ArgError(ok.error());
    if (file == root) throw ArgError("store path must name a file: " + name);
    return file;
  }

  void load(Router::Call& c) {
    auto file = resolve(args::string(c.args, "path", c.command));
    load_queue_->post([this, file, respond = c.respond] {
      answer_guarded(respond, [&] {
        if (auto rid = existing(file)) {
          respond(json(*rid));
          return;
        }
        sweep_store_temps(file);
        auto data = read_store_file(file);
        if (!data) {
          log::warn(kTarget, "store could not be loaded",
                    {{"path", file}, {"error", data.error()}});
          respond(std::unexpected(data.error()));
          return;
        }
        auto store = std::make_shared<Store>();
        store->file = file;
        store->identifier = router_.config().identifier;
        store->queue = router_.make_queue();
        store->data = std::move(*data);
        const auto rid = router_.add_resource(store);
        std::lock_guard lock(mutex_);
        by_file_[file] = rid;
        respond(json(rid));
      });
    });
  }

  void get_store(Router::Call& c) {
    auto file = resolve(args::string(c.args, "path", c.command));
    load_queue_->post([this, file, respond = c.respond] {
      auto rid = existing(file);
      respond(rid ? json(*rid) : json(nullptr));
    });
  }

  // Runs `op` on the store's own queue, in the order the calls arrived.
  void on_store(Router::Call& c, std::function<json(Store&, const json& args)> op) {
    const auto rid = args::integer(c.args, "rid", c.command);
    auto store = router_.resource_as<Store>(rid);
    if (!store) throw ArgError("unknown store resource id: " + std::to_string(rid));
    store->queue->post([store, op = std::move(op), a = c.args, respond = c.respond] {
      answer_guarded(respond, [&] { respond(op(*store, a)); });
    });
  }

  void add_all() {
    using W = Router::Where;
    // Handlers own the plugin; the router keeps them until its workers have stopped.
    auto self = shared_from_this();
    router_.add(
        "plugin:store|load", [self](Router::Call& c) { self->load(c); }, W::caller_thread);
    router_.add(
        "plugin:store|get_store", [self](Router::Call& c) { self->get_store(c); },
        W::caller_thread);

    const std::pair<const char*, std::function<json(Store&, const json&)>> ops[] = {
        {"get",
         [](Store& s, const json& a) {
           const auto key = args::string(a, "key", "get");
           auto it = s.data.find(key);
           return it == s.data.end() ? json::array({nullptr, false}) : json::array({*it, true});
         }},
        {"set",
         [](Store& s, const json& a) {
           const auto key = args::string(a, "key", "set");
           s.data[key] = a.contains("value") ? a["value"] : json(nullptr);
           return json(nullptr);
         }},
        {"has", [](Store& s,
                   const json& a) { return json(s.data.contains(args::string(a, "key", "has"))); }},
        {"delete",
         [](Store& s, const json& a) {
           return json(s.data.erase(args::string(a, "key", "delete")) > 0);
         }},
        {"keys",
         [](Store& s, const json&) {
           auto out = json::array();
           for (const auto& [k, _] : s.data.items()) out.push_back(k);
           return out;
         }},
        {"values",
         [](Store& s, const json&) {
           auto out = json::array();
           for (const auto& [_, v] : s.data.items()) out.push_back(v);
           return out;
         }},
        {"entries",
         [](Store& s, const json&) {
           auto out = json::array();
           for (const auto& [k, v] : s.data.items()) out.push_back(json::array({k, v}));
           return out;
         }},
        {"length", [](Store& s, const json&) { return json(s.data.size()); }},
        {"clear",
         [](Store& s, const json&) {
           s.data = json::object();
           return json(nullptr);
         }},
        {"reset",
         [](Store& s, const json&) {
           s.data = json::object();
           return json(nullptr);
         }},
        {"save",
         [](Store& s, const json&) {
           // A link may have appeared on the way since the store was loaded.
           if (auto ok = check_store_file(s.file, s.identifier); !ok) throw ArgError(ok.error());
           if (auto r = write_store_file(s.file, s.data); !r) {
             log::error(kTarget, "store could not be saved",
                        {{"path", s.file}, {"error", r.error()}});
             throw ArgError(r.error());
           }
           return json(nullptr);
         }},
        {"reload",
         [](Store& s, const json&) {
           // A file that became unreadable leaves the values in memory as they were.
           if (auto ok = check_store_file(s.file, s.identifier); !ok) throw ArgError(ok.error());
           auto data = read_store_file(s.file);
           if (!data) throw ArgError(data.error());
           s.data = std::move(*data);
           return json(nullptr);
         }},
    };
    for (const auto& [name, op] : ops) {
      router_.add(
          std::string("plugin:store|") + name,
          [self, op](Router::Call& c) { self->on_store(c, op); }, W::caller_thread);
    }
  }

 private:
  std::optional<std::int64_t> existing(const std::string& file) {
    std::lock_guard lock(mutex_);
    auto it = by_file_.find(file);
    if (it == by_file_.end()) return std::nullopt;
    if (!router_.resource_as<Store>(it->second)) {
      by_file_.erase(it);
      return std::nullopt;
    }
    return it->second;
  }

  Router& router_;
  std::shared_ptr<SerialQueue> load_queue_;
  std::mutex mutex_;
  std::map<std::string, std::int64_t> by_file_;
};

}  // namespace

void register_store_plugin(Router& router) { std::make_shared<StorePlugin>(router)->add_all(); }

}  // namespace velmora::host
