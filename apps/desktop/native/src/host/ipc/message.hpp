// The two texts that cross the page bridge: the page's invoke message and the host's answer.
#pragma once

#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "host/ipc/types.hpp"

namespace velmora::host {

// How deeply arrays and objects may nest in anything the page sends or a store file holds.
// Writing, copying and comparing JSON recurse, so an unlimited depth would let one message
// overflow the stack of whichever thread touches it next.
inline constexpr int kMaxJsonNesting = 512;

// Parses JSON text, refusing values nested deeper than `max_nesting`; the error says why.
std::expected<nlohmann::json, std::string> parse_json(std::string_view text,
                                                      int max_nesting = kMaxJsonNesting);

struct InvokeMessage {
  std::string command;  // "plugin:store|load" or an application command
  nlohmann::json args;  // {} when the message has none
  bool keyed = false;   // carried this run's key
};

// Reads one message of the page's bridge: {"secret":..., "cmd":..., "args":...}.
std::expected<InvokeMessage, std::string> read_invoke_message(std::string_view text,
                                                              std::string_view secret);

// The size of the JSON text that an answer carrying `value` spends on it (the value as
// answer_text writes it), counted without writing it.
std::size_t json_text_size(const nlohmann::json& value);

// The text the bridge hands back: {"ok":true,"value":...}, {"ok":true,"bytes":"<base64>"}
// or {"ok":false,"error":"..."}. A NUL in an error text is shown as "\0".
std::string answer_text(const InvokeResult& result);

}  // namespace velmora::host
