// The compiled-in capability set: which plugin operations the pages may invoke, from which
// window, with which scopes. Fixed for the life of the process; read from any thread.
#pragma once

#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::host {

// Who is calling: the window's label and whether the page came from the embedded documents.
struct Caller {
  std::string window_label;
  bool local = false;
};

struct GrantEntry {
  std::vector<std::string> windows;  // patterns over the window label
  std::optional<int> scope_id;       // names a command scope
};

struct CommandScope {
  nlohmann::json allow = nlohmann::json::array();
  nlohmann::json deny = nlohmann::json::array();
};

// The matching grant entries of a plugin key ("plugin:store|load"), or the refusal text.
std::expected<std::vector<GrantEntry>, std::string> check_access(std::string_view key,
                                                                 const Caller& caller);
const CommandScope* command_scope(int id);

// A side-car request as the command scopes judge it.
struct ScopedProgram {
  std::string name;  // "binaries/kopia"
  bool sidecar = false;
  bool has_args = false;
};
// Judges a request against the scopes of the matching grant entries: any deny entry that
// names the program refuses it, whatever the allow entries say; otherwise an allow entry
// must name it with the same side-car flag. The error is the text the page receives.
std::expected<void, std::string> check_command_scopes(
    const std::vector<const CommandScope*>& scopes, const ScopedProgram& request);
// Path patterns of the file-system plugin's global scope, with their $VARIABLES unexpanded.
struct GlobalFsScope {
  std::vector<std::string> allow;
  std::vector<std::string> deny;
};
const GlobalFsScope& fs_global_scope();
// Every granted key, for the bridge's own diagnostics and tests.
std::vector<std::string> granted_keys();

std::string acl_refusal(std::string_view key);

}  // namespace velmora::host
