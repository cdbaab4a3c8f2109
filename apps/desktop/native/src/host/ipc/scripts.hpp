// Scripts placed into our own pages at document start, before the interface's scripts.
//
// The bridge has two halves. The page's half defines the bridge global in the page's own
// script world; it holds no key. The key, and the only message handler that accepts it, live
// in a script world of their own (kBridgeWorld) whose one script runs in the top frame only.
// The halves talk through DOM events on the document, whose texts carry no key; the receiver
// of each event cancels it, so that its sender can tell whether anyone took it.
#pragma once

#include <string>
#include <string_view>

namespace velmora::host::scripts {

// The page world's message handler: any frame of any page can post to it, and everything it
// receives is refused.
inline constexpr const char* kHandlerName = "velmora_ipc";
// The bridge world and its message handler, the only one whose messages may carry the key.
inline constexpr const char* kBridgeWorld = "velmora-bridge";
inline constexpr const char* kBridgeHandlerName = "velmora_bridge";
// Event types on the document: a call from the page's half, and the answer to call <id>
// (the type is kAnswerEvent followed by the id).
inline constexpr const char* kCallEvent = "velmora-ipc-call";
inline constexpr const char* kAnswerEvent = "velmora-ipc-answer-";

// The page's half: defines the bridge global; installs once per page.
std::string page_bridge(std::string_view origin);
// The bridge world's half; `secret` is this run's key that every message must carry.
std::string bridge(std::string_view origin, std::string_view secret);
// `script` wrapped so that it runs at most once in a page, under `name`, and only where the
// bridge is.
std::string once(std::string_view name, std::string_view script);
// Links that target a new window go to the host's link opener instead of navigating.
std::string links();
// window.alert shows the host's message box; window.confirm resolves to the user's answer.
std::string dialogs();

}  // namespace velmora::host::scripts
