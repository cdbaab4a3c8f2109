/*
 * Decides which plugin operations a page may invoke, from a table fixed at build time. kGrants is
 * turned once, on first use, into a map from key to grant entries; each entry admits only the
 * window labelled "main". check_access refuses callers that are not local, then consults the deny
 * map before the grant map, and returns the grant entries that match the caller's window. An entry
 * with a scope id leads through command_scope to a shell scope, and check_command_scopes judges
 * those scopes with deny before allow. All tables are function-local statics, built on the first
 * call and only read after that.
 */
#include "host/ipc/acl.hpp"

#include <map>

namespace velmora::host {

namespace {

// A key with an optional command-scope id; ids 1 and 2 are the ones command_scope knows, and an
// empty id means the operation needs no command scope.
struct Grant {
  const char* key;
  std::optional<int> scope_id;
};

// Only operations this host implements are granted; everything else is refused.
constexpr Grant kGrants[] = {
    {"plugin:app|identifier", {}},
    {"plugin:app|name", {}},
    {"plugin:app|version", {}},

    {"plugin:dialog|confirm", {}},
    {"plugin:dialog|message", {}},
    {"plugin:dialog|open", {}},
    {"plugin:dialog|save", {}},

    {"plugin:fs|exists", {}},
    {"plugin:fs|mkdir", {}},
    {"plugin:fs|read_dir", {}},
    {"plugin:fs|read_file", {}},
    {"plugin:fs|read_text_file", {}},
    {"plugin:fs|read_text_file_lines", {}},
    {"plugin:fs|read_text_file_lines_next", {}},

    {"plugin:path|basename", {}},
    {"plugin:path|dirname", {}},
    {"plugin:path|extname", {}},
    {"plugin:path|is_absolute", {}},
    {"plugin:path|join", {}},
    {"plugin:path|normalize", {}},
    {"plugin:path|resolve", {}},
    {"plugin:path|resolve_directory", {}},

    {"plugin:process|exit", {}},
    {"plugin:process|restart", {}},

    {"plugin:resources|close", {}},

    {"plugin:shell|execute", 1},
    {"plugin:shell|open", {}},
    {"plugin:shell|spawn", 2},

    {"plugin:store|clear", {}},
    {"plugin:store|delete", {}},
    {"plugin:store|entries", {}},
    {"plugin:store|get", {}},
    {"plugin:store|get_store", {}},
    {"plugin:store|has", {}},
    {"plugin:store|keys", {}},
    {"plugin:store|length", {}},
    {"plugin:store|load", {}},
    {"plugin:store|reload", {}},
    {"plugin:store|reset", {}},
    {"plugin:store|save", {}},
    {"plugin:store|set", {}},
    {"plugin:store|values", {}},

    {"plugin:updater|check", {}},
    {"plugin:updater|download", {}},
    {"plugin:updater|download_and_install", {}},
    {"plugin:updater|install", {}},

    {"plugin:webview|webview_position", {}},
    {"plugin:webview|webview_size", {}},

    {"plugin:window|get_all_windows", {}},
    {"plugin:window|inner_position", {}},
    {"plugin:window|is_always_on_top", {}},
    {"plugin:window|is_closable", {}},
    {"plugin:window|inner_size", {}},
    {"plugin:window|is_decorated", {}},
    {"plugin:window|is_enabled", {}},
    {"plugin:window|is_focused", {}},
    {"plugin:window|is_fullscreen", {}},
    {"plugin:window|is_maximized", {}},
    {"plugin:window|is_minimized", {}},
    {"plugin:window|is_resizable", {}},
    {"plugin:window|is_visible", {}},
    {"plugin:window|outer_position", {}},
    {"plugin:window|outer_size", {}},
    {"plugin:window|scale_factor", {}},
    {"plugin:window|title", {}},
};

// Glob over a label: "*" matches any run of characters.
bool label_matches(std::string_view pattern, std::string_view label) {
  // An empty pattern matches only an empty label.
  if (pattern.empty()) return label.empty();
  // A leading "*" tries every split, from none of the label to all of it: "m*" against "main"
  // matches 'm', then tries "ain", "in", "n" and "", and succeeds at "".
  if (pattern.front() == '*') {
    for (std::size_t i = 0; i <= label.size(); ++i) {
      if (label_matches(pattern.substr(1), label.substr(i))) return true;
    }
    return false;
  }
  return !label.empty() && pattern.front() == label.front() &&
         label_matches(pattern.substr(1), label.substr(1));
}

// Built once on first call; std::less<> lets find take a string_view without building a
// std::string. A key listed twice in kGrants would get a second entry rather than replace the
// first.
const std::map<std::string, std::vector<GrantEntry>, std::less<>>& grants() {
  static const auto table = [] {
    std::map<std::string, std::vector<GrantEntry>, std::less<>> t;
    for (const auto& g : kGrants) t[g.key].push_back(GrantEntry{{"main"}, g.scope_id});
    return t;
  }();
  return table;
}

// Refusing entries; this build denies nothing beyond what it does not grant.
const std::map<std::string, std::vector<GrantEntry>, std::less<>>& denied() {
  // Empty, so the deny step never refuses; check_access still looks here first, so any entry in
  // this map would refuse before grants are consulted.
  static const std::map<std::string, std::vector<GrantEntry>, std::less<>> t;
  return t;
}

// An entry with no window patterns matches no caller.
bool entry_matches(const GrantEntry& e, const Caller& caller) {
  for (const auto& w : e.windows) {
    if (label_matches(w, caller.window_label)) return true;
  }
  return false;
}

}  // namespace

// Every refusal uses this one text, whether the key is unknown, denied, non-local or from another
// window, so the text does not reveal which check failed.
std::string acl_refusal(std::string_view key) {
  return "Command " + std::string(key) + " not allowed by ACL";
}

// Example: "plugin:shell|spawn" from a local page in window "main" yields one entry with scope id
// 2; the same call from a window labelled "settings" is refused.
std::expected<std::vector<GrantEntry>, std::string> check_access(std::string_view key,
                                                                 const Caller& caller) {
  // Every grant is for local pages only.
  if (!caller.local) return std::unexpected(acl_refusal(key));
  if (auto d = denied().find(key); d != denied().end()) {
    for (const auto& e : d->second) {
      if (entry_matches(e, caller)) return std::unexpected(acl_refusal(key));
    }
  }
  auto it = grants().find(key);
  if (it == grants().end()) return std::unexpected(acl_refusal(key));
  std::vector<GrantEntry> matching;
  for (const auto& e : it->second) {
    if (entry_matches(e, caller)) matching.push_back(e);
  }
  // The key is granted but no entry's pattern matches this window's label.
  if (matching.empty()) return std::unexpected(acl_refusal(key));
  return matching;
}

// Scopes 1 and 2 both allow only "binaries/kopia", as a side-car and with arguments, and deny
// nothing. An unknown id gives nullptr; the returned pointers stay valid for the life of the
// process because the map is never changed.
const CommandScope* command_scope(int id) {
  static const std::map<int, CommandScope> scopes = [] {
    const nlohmann::json kopia = {{"name", "binaries/kopia"}, {"sidecar", true}, {"args", true}};
    std::map<int, CommandScope> m;
    m[1] = CommandScope{nlohmann::json::array({kopia}), nlohmann::json::array()};
    m[2] = CommandScope{nlohmann::json::array({kopia}), nlohmann::json::array()};
    return m;
  }();
  auto it = scopes.find(id);
  return it == scopes.end() ? nullptr : &it->second;
}

namespace {

// An entry names the program; when it states a side-car flag, that must match as well.
bool names_program(const nlohmann::json& entry, const ScopedProgram& request) {
  // A missing name compares as "", which matches no real request. A side-car field that is absent
  // or not a boolean does not narrow the match, so such a deny entry refuses by name alone.
  if (!entry.is_object() || entry.value("name", "") != request.name) return false;
  const auto sidecar = entry.find("sidecar");
  return sidecar == entry.end() || !sidecar->is_boolean() ||
         sidecar->get<bool>() == request.sidecar;
}

std::string not_on_scope(const ScopedProgram& request) {
  return "program not allowed on the configured shell scope: " + request.name;
}

}  // namespace

std::expected<void, std::string> check_command_scopes(
    const std::vector<const CommandScope*>& scopes, const ScopedProgram& request) {
  // All deny entries of all scopes are checked before any allow entry, so a deny in one scope
  // overrides an allow in another.
  for (const auto* scope : scopes) {
    for (const auto& denied : scope->deny) {
      if (names_program(denied, request)) return std::unexpected(not_on_scope(request));
    }
  }
  // The first allow entry with the name, in scope order, is the one judged; later entries are not
  // consulted even when their side-car flag would fit.
  const nlohmann::json* entry = nullptr;
  for (const auto* scope : scopes) {
    for (const auto& allowed : scope->allow) {
      if (!entry && allowed.is_object() && allowed.value("name", "") == request.name)
        entry = &allowed;
    }
  }
  // An empty scopes vector also ends here with a refusal.
  if (!entry) return std::unexpected(not_on_scope(request));
  // An allow entry without "sidecar" counts as false, so it admits only non-side-car requests.
  if (entry->value("sidecar", false) != request.sidecar) {
    return std::unexpected(
        std::string("The scoped command was called with the improper sidecar flag set"));
  }
  // Without "args": true the program is admitted only when the request carries no arguments; with
  // it, any arguments pass.
  if (!entry->value("args", false) && request.has_args) {
    return std::unexpected("program not allowed on the configured shell scope with arguments: " +
                           request.name);
  }
  return {};
}

// The patterns keep their $VARIABLES; the deny pattern carves the secrets folder out of the
// allowed application data folder.
const GlobalFsScope& fs_global_scope() {
  static const GlobalFsScope scope{
      {"$APPDATA/Velmora/**", "$DOCUMENT/**", "$DESKTOP/**", "$DOWNLOAD/**"},
      {"$APPDATA/Velmora/secrets/**"},
  };
  return scope;
}

// Keys come out in map order (sorted by bytes), each once.
std::vector<std::string> granted_keys() {
  std::vector<std::string> keys;
  for (const auto& [k, _] : grants()) keys.push_back(k);
  return keys;
}

}  // namespace velmora::host
