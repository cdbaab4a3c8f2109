#include "host/ipc/fs_scope.hpp"

#include <filesystem>
#include <functional>

#include "host/ipc/acl.hpp"
#include "host/ipc/paths.hpp"

namespace velmora::host {

namespace {

std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && path[i] == '/') ++i;
    std::size_t j = i;
    while (j < path.size() && path[j] != '/') ++j;
    if (j > i) out.push_back(path.substr(i, j - i));
    i = j;
  }
  return out;
}

bool component_matches(std::string_view p, std::string_view s) {
  if (p.empty()) return s.empty();
  if (p.front() == '*') {
    for (std::size_t i = 0; i <= s.size(); ++i) {
      if (component_matches(p.substr(1), s.substr(i))) return true;
    }
    return false;
  }
  if (s.empty()) return false;
  if (p.front() == '?' || p.front() == s.front())
    return component_matches(p.substr(1), s.substr(1));
  return false;
}

// Characters of an expanded folder name are literal, not glob syntax.
std::string escape_literal(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '*' || c == '?') out += '\\';
    out += c;
  }
  return out;
}

// The path with every symbolic link of its existing part resolved.
std::string real_path(const std::string& path) {
  std::error_code ec;
  auto real = std::filesystem::weakly_canonical(path, ec);
  return ec ? path : real.string();
}

// The pattern with its folder variable expanded; `real` resolves links in that folder too.
std::string expand(std::string_view pattern, std::string_view identifier, bool real) {
  const std::pair<std::string_view, std::string> vars[] = {
      {"$APPDATA", paths::app_data_dir(identifier)},
      {"$DOCUMENT", paths::user_dir("DOCUMENTS")},
      {"$DESKTOP", paths::user_dir("DESKTOP")},
      {"$DOWNLOAD", paths::user_dir("DOWNLOAD")},
  };
  for (const auto& [name, value] : vars) {
    if (pattern.starts_with(name) &&
        (pattern.size() == name.size() || pattern[name.size()] == '/')) {
      return escape_literal(real ? real_path(value) : value) + std::string(pattern.substr(name.size()));
    }
  }
  return std::string(pattern);
}

}  // namespace

bool glob_matches(std::string_view pattern, std::string_view path) {
  // A component holding a backslash escape (an expanded folder name) compares verbatim.
  struct Part {
    std::string text;
    bool literal = false;
  };
  std::vector<Part> p;
  for (auto comp : components(pattern)) {
    Part part;
    for (std::size_t i = 0; i < comp.size(); ++i) {
      if (comp[i] == '\\' && i + 1 < comp.size()) {
        part.literal = true;
        part.text += comp[++i];
      } else {
        part.text += comp[i];
      }
    }
    p.push_back(std::move(part));
  }
  const auto s = components(path);
  std::function<bool(std::size_t, std::size_t)> rec = [&](std::size_t pi, std::size_t si) -> bool {
    if (pi == p.size()) return si == s.size();
    if (!p[pi].literal && p[pi].text == "**") {
      for (std::size_t k = si; k <= s.size(); ++k) {
        if (rec(pi + 1, k)) return true;
      }
      return false;
    }
    if (si >= s.size()) return false;
    const bool ok = p[pi].literal ? p[pi].text == s[si] : component_matches(p[pi].text, s[si]);
    return ok && rec(pi + 1, si + 1);
  };
  return rec(0, 0);
}

FsScope resolve_fs_scope(std::string_view identifier) {
  const auto& global = fs_global_scope();
  FsScope scope;
  // Each pattern as written and with its folder's links resolved, so that a resolved path
  // below a linked folder (a Documents folder that is itself a link) still matches.
  for (bool real : {false, true}) {
    for (const auto& p : global.allow) scope.allow.push_back(expand(p, identifier, real));
    for (const auto& p : global.deny) scope.deny.push_back(expand(p, identifier, real));
  }
  return scope;
}

FsScope resolve_store_scope(std::string_view identifier) {
  const auto& global = fs_global_scope();
  FsScope scope;
  for (bool real : {false, true}) {
    scope.allow.push_back(expand("$APPDATA/**", identifier, real));
    for (const auto& p : global.deny) scope.deny.push_back(expand(p, identifier, real));
  }
  return scope;
}

std::expected<std::string, std::string> check_fs_path(const FsScope& scope, std::string_view path) {
  const std::string abs = paths::absolute(path);
  // The system would stop at a NUL and act on a shorter path than the one checked here.
  if (path.find('\0') != std::string_view::npos) return std::unexpected("forbidden path: " + abs);
  // The path is judged as written and where its links lead: a link inside an allowed folder
  // must not reach a denied or an outside one.
  const std::string real = real_path(abs);
  for (const auto& d : scope.deny) {
    if (glob_matches(d, abs) || glob_matches(d, real)) return std::unexpected("forbidden path: " + abs);
  }
  bool as_written = false, resolved = false;
  for (const auto& a : scope.allow) {
    as_written = as_written || glob_matches(a, abs);
    resolved = resolved || glob_matches(a, real);
  }
  if (as_written && resolved) return abs;
  return std::unexpected("forbidden path: " + abs);
}

}  // namespace velmora::host
