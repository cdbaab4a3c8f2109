// Parts of an error text that an update server chose (addresses, versions, its error details):
// shown to the user and written to the log, so they are kept short and on one line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velmora::updater {

inline constexpr std::size_t kMaxServerTextChars = 200;

// Valid UTF-8 of at most 200 characters ("…" in place of the rest), control characters
// replaced by spaces.
std::string server_text(std::string_view text);

}  // namespace velmora::updater
