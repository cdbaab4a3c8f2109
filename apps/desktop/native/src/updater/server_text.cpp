#include "updater/server_text.hpp"

#include "text/utf8.hpp"

namespace velmora::updater {

std::string server_text(std::string_view text) {
  // Only the first characters can be shown: no need to clean a megabyte to keep 200 of them.
  const std::string clean = text::lossy_utf8(text.substr(0, kMaxServerTextChars * 4 + 4));
  std::string out;
  std::size_t chars = 0;
  for (std::size_t i = 0; i < clean.size(); ++i) {
    const auto c = static_cast<unsigned char>(clean[i]);
    if ((c & 0xC0) != 0x80) {  // the first byte of a character
      if (chars == kMaxServerTextChars) return out + "…";
      ++chars;
    }
    out.push_back(c < 0x20 || c == 0x7F ? ' ' : static_cast<char>(c));
  }
  if (clean.size() < text.size() && chars == kMaxServerTextChars) out += "…";
  return out;
}

}  // namespace velmora::updater
