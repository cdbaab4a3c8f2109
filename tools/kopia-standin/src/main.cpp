// `kopia`: the development stand-in of the backup tool that the desktop program runs as its
// side-car. It understands the command lines the program and its tests use; the repository
// password comes only from KOPIA_PASSWORD and is never printed.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "repository.hpp"

namespace {

namespace fs = std::filesystem;
namespace ks = velmora::kopia_standin;
using json = nlohmann::json;

constexpr int kExitError = 1;
constexpr int kExitUsage = 2;

const char* const kUsage =
    "usage: kopia --config-file FILE COMMAND\n"
    "  repository create filesystem --path=PATH\n"
    "  repository connect filesystem --path=PATH\n"
    "  repository status [--json]\n"
    "  repository disconnect\n"
    "  snapshot create DIR\n"
    "  snapshot list [--json]\n"
    "  snapshot restore [--no-overwrite-files] [--no-overwrite-symlinks] ID TARGET\n"
    "The repository password is read from KOPIA_PASSWORD.\n";

int usage(const std::string& problem) {
  std::cerr << "kopia: " << problem << "\n" << kUsage;
  return kExitUsage;
}

int fail(const std::string& message) {
  std::cerr << "ERROR: " << message << "\n";
  return kExitError;
}

std::string password_from_env() {
  const char* value = std::getenv("KOPIA_PASSWORD");
  return value ? value : "";
}

std::string host_name() {
  char buf[256] = {};
  if (::gethostname(buf, sizeof buf - 1) != 0) return "localhost";
  return buf;
}

std::string user_name() {
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_name) return pw->pw_name;
  if (const char* user = std::getenv("USER")) return user;
  return "user";
}

struct Config {
  fs::path repository;
  std::string hostname;
  std::string username;
};

ks::Result<Config> read_config(const fs::path& file) {
  std::ifstream in(file);
  if (!in)
    return std::unexpected("not connected to a repository (no configuration at " + file.string() +
                           ")");
  const json j = json::parse(in, nullptr, false);
  try {
    if (j.is_discarded()) throw json::other_error::create(0, "unparsable", nullptr);
    return Config{j.at("storage").at("config").at("path").get<std::string>(),
                  j.value("hostname", host_name()), j.value("username", user_name())};
  } catch (const json::exception&) {
    return std::unexpected("configuration file " + file.string() + " is damaged");
  }
}

ks::Result<void> write_config(const fs::path& file, const fs::path& repository) {
  std::error_code ec;
  if (file.has_parent_path()) fs::create_directories(file.parent_path(), ec);
  const json j = {
      {"storage", {{"type", "filesystem"}, {"config", {{"path", repository.string()}}}}},
      {"description", "Repository in Filesystem: " + repository.string()},
      {"hostname", host_name()},
      {"username", user_name()},
  };
  const fs::path tmp = file.string() + ".tmp";
  {
    std::ofstream out(tmp, std::ios::trunc);
    out << j.dump(2) << "\n";
    if (!out.flush()) return std::unexpected("cannot write configuration file " + file.string());
  }
  fs::permissions(tmp, fs::perms::owner_read | fs::perms::owner_write, ec);
  fs::rename(tmp, file, ec);
  if (ec)
    return std::unexpected("cannot write configuration file " + file.string() + ": " +
                           ec.message());
  return {};
}

ks::Result<fs::path> parse_location(const std::vector<std::string>& args, std::size_t from) {
  if (args.size() <= from || args[from] != "filesystem")
    return std::unexpected(std::string("only the filesystem storage is supported"));
  std::string path;
  for (std::size_t i = from + 1; i < args.size(); ++i) {
    if (args[i] == "--no-persist-credentials" || args[i] == "--persist-credentials") {
      continue;  // credentials are never kept by this tool
    } else if (args[i].starts_with("--path=")) {
      path = args[i].substr(7);
    } else if (args[i] == "--path" && i + 1 < args.size()) {
      path = args[++i];
    } else {
      return std::unexpected("unexpected argument " + args[i]);
    }
  }
  if (path.empty()) return std::unexpected(std::string("--path=PATH is required"));
  std::error_code ec;
  return fs::absolute(path, ec).lexically_normal();
}

ks::Result<ks::Repository> open_connected(const fs::path& config_file,
                                          Config* config_out = nullptr) {
  auto config = read_config(config_file);
  if (!config) return std::unexpected(config.error());
  if (config_out) *config_out = *config;
  return ks::Repository::open(config->repository, password_from_env());
}

std::string format_percent(double percent) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", percent);
  return buf;
}

// Progress lines are throttled: one per percentage point or per 250 ms, whichever comes first.
class ProgressPrinter {
 public:
  ProgressPrinter(std::FILE* stream, std::string verb) : stream_(stream), verb_(std::move(verb)) {}
  void operator()(const ks::Progress& p) {
    const auto now = std::chrono::steady_clock::now();
    const double pct = p.percent();
    if (!p.finished && printed_ && pct - last_percent_ < 1.0 &&
        now - last_time_ < std::chrono::milliseconds(250))
      return;
    if (p.finished) return;  // the caller prints the summary line
    std::fprintf(stream_, "%s %llu files (%s%%)\n", verb_.c_str(),
                 static_cast<unsigned long long>(p.files_done), format_percent(pct).c_str());
    std::fflush(stream_);
    printed_ = true;
    last_percent_ = pct;
    last_time_ = now;
  }

 private:
  std::FILE* stream_;
  std::string verb_;
  bool printed_ = false;
  double last_percent_ = 0;
  std::chrono::steady_clock::time_point last_time_{};
};

int repository_command(const fs::path& config_file, const std::vector<std::string>& args) {
  if (args.size() < 2) return usage("missing repository command");
  const std::string& cmd = args[1];
  if (cmd == "create" || cmd == "connect") {
    auto location = parse_location(args, 2);
    if (!location) return usage(location.error());
    const std::string password = password_from_env();
    if (cmd == "create") {
      if (auto created = ks::Repository::create(*location, password); !created)
        return fail(created.error());
    }
    auto repo = ks::Repository::open(*location, password);
    if (!repo) return fail(repo.error());
    if (auto w = write_config(config_file, *location); !w) return fail(w.error());
    std::cout << (cmd == "create" ? "Initialized repository in " : "Connected to repository in ")
              << location->string() << "\n";
    return 0;
  }
  if (cmd == "status") {
    const bool as_json = args.size() > 2 && args[2] == "--json";
    if (args.size() > (as_json ? 3u : 2u)) return usage("unexpected argument " + args.back());
    auto config = read_config(config_file);
    if (!config) return fail(config.error());
    auto info = ks::Repository::describe(config->repository);
    if (!info) return fail(info.error());
    std::error_code ec;
    const std::string config_path = fs::absolute(config_file, ec).string();
    if (as_json) {
      const json j = {
          {"configFile", config_path},
          {"uniqueIDHex", info->unique_id},
          {"hash", info->hash},
          {"encryption", info->encryption},
          {"storage",
           {{"type", "filesystem"}, {"config", {{"path", config->repository.string()}}}}},
          {"clientOptions",
           {{"hostname", config->hostname},
            {"username", config->username},
            {"readonly", false},
            {"description", "Repository in Filesystem: " + config->repository.string()}}},
      };
      std::cout << j.dump(2) << "\n";
    } else {
      std::cout << "Config file:         " << config_path << "\n"
                << "Description:         Repository in Filesystem: " << config->repository.string()
                << "\n"
                << "Hostname:            " << config->hostname << "\n"
                << "Username:            " << config->username << "\n"
                << "Storage type:        filesystem\n"
                << "Storage path:        " << config->repository.string() << "\n"
                << "Unique ID:           " << info->unique_id << "\n"
                << "Hash:                " << info->hash << "\n"
                << "Encryption:          " << info->encryption << "\n";
    }
    return 0;
  }
  if (cmd == "disconnect") {
    if (args.size() > 2) return usage("unexpected argument " + args[2]);
    std::error_code ec;
    if (!fs::remove(config_file, ec) && ec)
      return fail("cannot remove " + config_file.string() + ": " + ec.message());
    std::cout << "Disconnected from repository.\n";
    return 0;
  }
  return usage("unknown repository command " + cmd);
}

int snapshot_command(const fs::path& config_file, const std::vector<std::string>& args) {
  if (args.size() < 2) return usage("missing snapshot command");
  const std::string& cmd = args[1];
  if (cmd == "create") {
    if (args.size() != 3) return usage("snapshot create takes one folder");
    Config config;
    auto repo = open_connected(config_file, &config);
    if (!repo) return fail(repo.error());
    ProgressPrinter printer(stderr, "Uploaded");
    auto m = repo->snapshot(args[2], {config.hostname, config.username, ""}, std::ref(printer));
    if (!m) return fail(m.error());
    std::fprintf(stderr, "Created snapshot of %s: %llu files, %llu bytes (100.0%%)\n",
                 m->source.path.c_str(), static_cast<unsigned long long>(m->file_count),
                 static_cast<unsigned long long>(m->total_size));
    // Standard output carries only the id, so scripts can capture it.
    std::cout << m->id << "\n";
    return 0;
  }
  if (cmd == "list") {
    const bool as_json = args.size() > 2 && args[2] == "--json";
    if (args.size() > (as_json ? 3u : 2u)) return usage("unexpected argument " + args.back());
    auto repo = open_connected(config_file);
    if (!repo) return fail(repo.error());
    auto list = repo->list();
    if (!list) return fail(list.error());
    if (as_json) {
      json out = json::array();
      for (const ks::Manifest& m : *list) {
        out.push_back(
            {{"id", m.id},
             {"source",
              {{"host", m.source.host}, {"userName", m.source.user}, {"path", m.source.path}}},
             {"description", ""},
             {"startTime", m.start_time},
             {"endTime", m.end_time},
             {"stats",
              {{"totalSize", m.total_size},
               {"fileCount", m.file_count},
               {"dirCount", m.dir_count}}}});
      }
      std::cout << out.dump(2) << "\n";
    } else {
      for (const ks::Manifest& m : *list) {
        std::cout << m.id << " " << m.start_time << " " << m.source.user << "@" << m.source.host
                  << ":" << m.source.path << " " << m.file_count << " files " << m.total_size
                  << " bytes\n";
      }
    }
    return 0;
  }
  if (cmd == "restore") {
    bool overwrite_files = true;
    std::vector<std::string> positional;
    for (std::size_t i = 2; i < args.size(); ++i) {
      const std::string& a = args[i];
      if (a == "--no-overwrite-files") overwrite_files = false;
      else if (a == "--overwrite-files") overwrite_files = true;
      else if (a == "--no-overwrite-symlinks" || a == "--overwrite-symlinks") continue;  // none are stored
      else if (a.starts_with("--")) return usage("unexpected argument " + a);
      else positional.push_back(a);
    }
    if (positional.size() != 2)
      return usage("snapshot restore takes a snapshot id and a target folder");
    auto repo = open_connected(config_file);
    if (!repo) return fail(repo.error());
    std::error_code ec;
    const fs::path target = fs::absolute(positional[1], ec).lexically_normal();
    std::cout << "Restoring snapshot " << positional[0] << " to " << target.string() << "\n"
              << std::flush;
    ProgressPrinter printer(stdout, "Restored");
    auto done = repo->restore(positional[0], target, std::ref(printer), overwrite_files);
    if (!done) return fail(done.error());
    std::printf("Restored %llu files, %llu bytes to %s (100.0%%)\n",
                static_cast<unsigned long long>(done->files_done),
                static_cast<unsigned long long>(done->bytes_done), target.c_str());
    std::fflush(stdout);
    return 0;
  }
  return usage("unknown snapshot command " + cmd);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  fs::path config_file;
  if (!args.empty() && args[0].starts_with("--config-file=")) {
    config_file = args[0].substr(14);
    args.erase(args.begin());
  } else if (args.size() >= 2 && args[0] == "--config-file") {
    config_file = args[1];
    args.erase(args.begin(), args.begin() + 2);
  }
  if (config_file.empty()) return usage("--config-file FILE must come first");
  if (args.empty()) return usage("missing command");
  ::umask(022);
  // A reader that goes away must not kill a restore half-way; output errors are ignored.
  std::signal(SIGPIPE, SIG_IGN);
  if (args[0] == "repository") return repository_command(config_file, args);
  if (args[0] == "snapshot") return snapshot_command(config_file, args);
  return usage("unknown command " + args[0]);
}
