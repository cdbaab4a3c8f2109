// Text from bytes that may not be UTF-8 (answers of servers, page text, child output).
#pragma once

#include <string>
#include <string_view>

namespace velmora::text {

// UTF-8 text with every invalid sequence replaced by U+FFFD (one per maximal invalid part).
std::string lossy_utf8(std::string_view bytes);

}  // namespace velmora::text
