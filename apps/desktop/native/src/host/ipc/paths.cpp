/*
 * Handles paths purely as strings and looks up the per-user folders from the environment, the
 * passwd entry and user-dirs.dirs. split breaks a path into non-empty pieces, and normalize
 * rebuilds them; join, absolute, dirname, basename and extname all pass through normalize, so
 * their results carry no ".", doubled or trailing separators. The folder lookups build on one
 * another: home_dir feeds the env_dir fallbacks and user_dir, config_home locates user-dirs.dirs,
 * and base_directory maps the page's numeric ids onto these. The only outside reads are the
 * working folder, user-dirs.dirs and /proc/self/exe.
 */
#include "host/ipc/paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

namespace velmora::host::paths {

namespace {

// Empty pieces from leading, trailing or doubled '/' are dropped, so "//a///b/" gives {"a","b"}
// and "/" gives none; the views point into `path`, which must outlive the result.
std::vector<std::string_view> split(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && path[i] == '/') ++i;
    std::size_t j = i;
    while (j < path.size() && path[j] != '/') ++j;
    if (j > i) parts.push_back(path.substr(i, j - i));
    i = j;
  }
  return parts;
}

// Only an absolute value counts; unset, empty or relative falls back below the home folder, e.g.
// unset XDG_CONFIG_HOME with HOME=/home/u gives "/home/u/.config".
std::string env_dir(const char* name, std::string_view fallback_below_home) {
  const char* v = std::getenv(name);
  // Relative values are invalid by the XDG rules and ignored.
  if (v && *v == '/') return normalize(v);
  return join(home_dir(), fallback_below_home);
}

}  // namespace

// A ".." pops the previous piece unless that piece is itself ".."; with nothing to pop, a relative
// path keeps the ".." and an absolute one drops it. Examples: "a/../../b" gives "../b", "/../x"
// gives "/x", and "/" stays "/".
std::string normalize(std::string_view path) {
  const bool abs = is_absolute(path);
  std::vector<std::string_view> out;
  for (auto part : split(path)) {
    if (part == ".") continue;
    if (part == "..") {
      if (!out.empty() && out.back() != "..") {
        out.pop_back();
      } else if (!abs) {
        out.push_back(part);
      }
      continue;
    }
    out.push_back(part);
  }
  std::string result = abs ? "/" : "";
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (i) result += '/';
    result += out[i];
  }
  // Only a relative path that collapses to nothing gets here, e.g. "a/.." gives ".".
  if (result.empty()) result = ".";
  return result;
}

bool is_absolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

std::string absolute(std::string_view path) {
  if (is_absolute(path)) return normalize(path);
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  // When the working folder cannot be read, "/" is used as the base instead.
  return normalize((ec ? std::string("/") : cwd.string()) + "/" + std::string(path));
}

// An absolute `b` does not restart the path: join("/a", "/b") gives "/a/b" because the doubled
// slash collapses.
std::string join(std::string_view a, std::string_view b) {
  if (a.empty()) return normalize(b);
  if (b.empty()) return normalize(a);
  return normalize(std::string(a) + "/" + std::string(b));
}

// Examples: "a" gives ".", "/a" gives "/", "/a/b/" gives "/a".
std::string dirname(std::string_view path) {
  const std::string n = normalize(path);
  if (n == "/") return "/";
  const auto slash = n.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return n.substr(0, slash);
}

std::string basename(std::string_view path) {
  const std::string n = normalize(path);
  // The root has no last piece; otherwise "/a/b" gives "b".
  if (n == "/") return "";
  const auto slash = n.rfind('/');
  return slash == std::string::npos ? n : n.substr(slash + 1);
}

std::string extname(std::string_view path) {
  const std::string base = basename(path);
  const auto dot = base.rfind('.');
  // A dot only at position 0 marks a hidden name, so ".bashrc" has no extension; the dot is not
  // returned, so "x.tar.gz" gives "gz".
  if (dot == std::string::npos || dot == 0) return "";
  return base.substr(dot + 1);
}

// Purely textual, so both sides must already be normalised; the separator check keeps "/data2"
// from counting as inside "/data".
bool is_within(std::string_view path, std::string_view root) {
  if (root == "/") return is_absolute(path);
  return path == root ||
         (path.starts_with(root) && path.size() > root.size() && path[root.size()] == '/');
}

std::string home_dir() {
  // HOME when set and non-empty, else the passwd entry of the real user, else "/".
  if (const char* h = std::getenv("HOME"); h && *h) return normalize(h);
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return normalize(pw->pw_dir);
  return "/";
}

std::string data_home() { return env_dir("XDG_DATA_HOME", ".local/share"); }
std::string config_home() { return env_dir("XDG_CONFIG_HOME", ".config"); }
std::string cache_home() { return env_dir("XDG_CACHE_HOME", ".cache"); }

// Each line is matched after leading spaces and tabs against the exact key, and the value is taken
// between the first pair of quotes; the first usable line wins. A missing file yields no lines and
// goes to the fallbacks. Example: XDG_DOCUMENTS_DIR="$HOME/Docs" with home "/home/u" gives
// "/home/u/Docs".
std::string user_dir(std::string_view xdg_name) {
  const std::string home = home_dir();
  const std::string key = "XDG_" + std::string(xdg_name) + "_DIR=";
  std::ifstream in(join(config_home(), "user-dirs.dirs"));
  std::string line;
  while (std::getline(in, line)) {
    std::string_view l = line;
    while (!l.empty() && (l.front() == ' ' || l.front() == '\t')) l.remove_prefix(1);
    if (!l.starts_with(key)) continue;
    l.remove_prefix(key.size());
    if (l.size() < 2 || l.front() != '"') continue;
    const auto close = l.find('"', 1);
    if (close == std::string_view::npos) continue;
    std::string value(l.substr(1, close - 1));
    // The file allows "$HOME/..." or an absolute path, nothing else.
    if (value.starts_with("$HOME")) return normalize(home + value.substr(5));
    if (is_absolute(value)) return normalize(value);
  }
  // Names other than these three fall back to the home folder itself.
  if (xdg_name == "DOCUMENTS") return join(home, "Documents");
  if (xdg_name == "DESKTOP") return join(home, "Desktop");
  if (xdg_name == "DOWNLOAD") return join(home, "Downloads");
  return home;
}

std::string app_data_dir(std::string_view identifier) { return join(data_home(), identifier); }

// Ids not listed give nullopt, which the callers turn into an "unknown base directory" error.
std::optional<std::string> base_directory(int id, std::string_view identifier) {
  switch (id) {
    case 2:
      return cache_home();
    case 3:
      return config_home();
    case 4:
      return data_home();
    case 6:
      return user_dir("DOCUMENTS");
    case 7:
      return user_dir("DOWNLOAD");
    case 13:
      return join(config_home(), identifier);
    case 14:
      return app_data_dir(identifier);
    case 16:
      return join(cache_home(), identifier);
    case 18:
      return user_dir("DESKTOP");
    case 21:
      return home_dir();
    default:
      return std::nullopt;
  }
}

// The link's target folder, or "." when the link cannot be read.
std::string executable_dir() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return ".";
  return exe.parent_path().string();
}

}  // namespace velmora::host::paths
