// The file-system plugin's path scope: glob patterns over path components, deny before allow.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::host {

struct FsScope {
  std::vector<std::string> allow;  // patterns with $APPDATA, $DOCUMENT, ... expanded
  std::vector<std::string> deny;
};

// Expands the variables of the global scope for the current user.
FsScope resolve_fs_scope(std::string_view identifier);
// The scope of the store files: anything below the application data folder, minus what the
// global scope denies.
FsScope resolve_store_scope(std::string_view identifier);

// "**" matches any number of whole components (none included), "*" and "?" work within one.
bool glob_matches(std::string_view pattern, std::string_view path);

// The path made absolute and normalised when the scope admits it, else "forbidden path: ...".
std::expected<std::string, std::string> check_fs_path(const FsScope& scope, std::string_view path);

}  // namespace velmora::host
