// Scripts placed into our own pages at document start, before the interface's scripts.
#pragma once

#include <string>
#include <string_view>

namespace velmora::host::scripts {

inline constexpr const char* kHandlerName = "velmora_ipc";

// Defines the bridge global; `secret` is this run's key that every message must carry.
std::string bridge(std::string_view origin, std::string_view secret);
// Links that target a new window go to the host's link opener instead of navigating.
std::string links();
// window.alert shows the host's message box; window.confirm resolves to the user's answer.
std::string dialogs();

}  // namespace velmora::host::scripts
