#include "host/ipc/message.hpp"

#include <glib.h>

#include "host/ipc/args.hpp"

namespace velmora::host {

namespace {

using json = nlohmann::json;

struct TooDeep {};

// Base64 of `data` appended to `out`, without line breaks.
void append_base64(std::string& out, const std::string& data) {
  const std::size_t start = out.size();
  out.resize(start + (data.size() / 3 + 1) * 4 + 4);
  auto* dst = reinterpret_cast<gchar*>(out.data() + start);
  gint state = 0, save = 0;
  gsize n = g_base64_encode_step(reinterpret_cast<const guchar*>(data.data()), data.size(), FALSE,
                                 dst, &state, &save);
  n += g_base64_encode_close(FALSE, dst + n, &state, &save);
  out.resize(start + n);
}

// Counts the characters a serializer writes, and keeps none.
class CountingOutput final : public nlohmann::detail::output_adapter_protocol<char> {
 public:
  void write_character(char) override { ++count; }
  void write_characters(const char*, std::size_t length) override { count += length; }
  std::size_t count = 0;
};

}  // namespace

std::size_t json_text_size(const json& value) {
  auto out = std::make_shared<CountingOutput>();
  nlohmann::detail::serializer<json> writer(out, ' ', json::error_handler_t::replace);
  writer.dump(value, false, false, 0);
  return out->count;
}

std::expected<json, std::string> parse_json(std::string_view text, int max_nesting) {
  // The callback sees each array and object as it opens, with the number of enclosing ones.
  const json::parser_callback_t limit = [max_nesting](int depth, json::parse_event_t event, json&) {
    if ((event == json::parse_event_t::object_start || event == json::parse_event_t::array_start) &&
        depth >= max_nesting) {
      throw TooDeep{};
    }
    return true;
  };
  try {
    json value = json::parse(text.begin(), text.end(), limit, false);
    if (value.is_discarded()) return std::unexpected(std::string("not valid JSON"));
    return value;
  } catch (const TooDeep&) {
    return std::unexpected("nested more than " + std::to_string(max_nesting) + " levels deep");
  }
}

std::expected<InvokeMessage, std::string> read_invoke_message(std::string_view text,
                                                              std::string_view secret) {
  auto parsed = parse_json(text);
  if (!parsed) return std::unexpected("malformed invoke message: " + parsed.error());
  json& message = *parsed;
  if (!message.is_object() || !message.contains("cmd") || !message["cmd"].is_string()) {
    return std::unexpected(std::string("malformed invoke message"));
  }
  InvokeMessage out;
  out.command = message["cmd"].get<std::string>();
  const auto key = message.find("secret");
  out.keyed =
      key != message.end() && key->is_string() && key->get_ref<const std::string&>() == secret;
  if (auto a = message.find("args"); a != message.end()) out.args = std::move(*a);
  if (out.args.is_null()) out.args = json::object();
  return out;
}

std::string answer_text(const InvokeResult& result) {
  if (!result) {
    const nlohmann::ordered_json error{{"ok", false}, {"error", visible_nul(result.error())}};
    return error.dump(-1, ' ', false, json::error_handler_t::replace);
  }
  std::string out;
  if (const auto* bytes = result->bytes()) {
    out.reserve(bytes->size() / 3 * 4 + 32);
    out = R"({"ok":true,"bytes":")";
    append_base64(out, *bytes);
    out += "\"}";
    return out;
  }
  out = R"({"ok":true,"value":)";
  out += result->text();
  out += '}';
  return out;
}

}  // namespace velmora::host
