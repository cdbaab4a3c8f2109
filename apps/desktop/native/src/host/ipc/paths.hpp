// Lexical path handling and the per-user folders the host resolves.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmora::host::paths {

// Collapses ".", ".." and repeated separators without touching the disk. "" becomes ".";
// ".." never climbs above the root of an absolute path.
std::string normalize(std::string_view path);
bool is_absolute(std::string_view path);
// Made absolute against the working folder, then normalised.
std::string absolute(std::string_view path);
std::string join(std::string_view a, std::string_view b);
std::string dirname(std::string_view path);
std::string basename(std::string_view path);
std::string extname(std::string_view path);
// True when `path` (normalised, absolute) is `root` or lies below it.
bool is_within(std::string_view path, std::string_view root);

std::string home_dir();
std::string data_home();    // $XDG_DATA_HOME, else ~/.local/share
std::string config_home();  // $XDG_CONFIG_HOME, else ~/.config
std::string cache_home();   // $XDG_CACHE_HOME, else ~/.cache
// An XDG user folder ("DOCUMENTS", "DESKTOP", "DOWNLOAD", ...) from user-dirs.dirs, else the
// conventional folder below the home folder.
std::string user_dir(std::string_view xdg_name);
// $XDG_DATA_HOME/<identifier>
std::string app_data_dir(std::string_view identifier);

// The host's directory enumeration as the page passes it (14 = application data folder).
std::optional<std::string> base_directory(int id, std::string_view identifier);

// Folder of the running executable.
std::string executable_dir();

}  // namespace velmora::host::paths
