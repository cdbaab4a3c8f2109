// Reading the JSON argument records of host operations. A malformed record is a caller error,
// reported as one text; ArgError never leaves the router.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace velmora::host {

// The text with every NUL shown as "\0". Texts that quote what the page sent (a path, a
// program name) must not end early at a NUL: the rest may be exactly what was refused.
inline std::string visible_nul(std::string text) {
  for (auto pos = text.find('\0'); pos != std::string::npos; pos = text.find('\0', pos + 2)) {
    text.replace(pos, 1, "\\0");
  }
  return text;
}

// what() of a standard exception ends at the first NUL, so the text is made NUL-free here.
struct ArgError : std::runtime_error {
  explicit ArgError(const std::string& text) : std::runtime_error(visible_nul(text)) {}
};

namespace args {

inline const nlohmann::json* find(const nlohmann::json& args, std::string_view name) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(name);
  if (it == args.end() || it->is_null()) return nullptr;
  return &*it;
}

[[noreturn]] inline void fail(std::string_view command, std::string_view name,
                              std::string_view want) {
  throw ArgError("invalid argument `" + std::string(name) + "` of " + std::string(command) +
                 ": expected " + std::string(want));
}

inline std::string string(const nlohmann::json& a, std::string_view name,
                          std::string_view command) {
  const auto* v = find(a, name);
  if (!v || !v->is_string()) fail(command, name, "a string");
  return v->get<std::string>();
}

inline std::optional<std::string> opt_string(const nlohmann::json& a, std::string_view name,
                                             std::string_view command) {
  const auto* v = find(a, name);
  if (!v) return std::nullopt;
  if (!v->is_string()) fail(command, name, "a string");
  return v->get<std::string>();
}

inline std::int64_t integer(const nlohmann::json& a, std::string_view name,
                            std::string_view command) {
  const auto* v = find(a, name);
  if (!v || !v->is_number_integer()) fail(command, name, "an integer");
  return v->get<std::int64_t>();
}

inline bool opt_bool(const nlohmann::json& a, std::string_view name, std::string_view command,
                     bool fallback) {
  const auto* v = find(a, name);
  if (!v) return fallback;
  if (!v->is_boolean()) fail(command, name, "a boolean");
  return v->get<bool>();
}

// The nested `options` record; absent means empty.
inline nlohmann::json options(const nlohmann::json& a, std::string_view command) {
  const auto* v = find(a, "options");
  if (!v) return nlohmann::json::object();
  if (!v->is_object()) fail(command, "options", "an object");
  return *v;
}

// A callback channel travels as the text "__CHANNEL__:<id>".
inline std::int64_t channel(const nlohmann::json& a, std::string_view name,
                            std::string_view command) {
  static constexpr std::string_view prefix = "__CHANNEL__:";
  const auto* v = find(a, name);
  if (!v || !v->is_string()) fail(command, name, "a callback channel");
  const auto& s = v->get_ref<const std::string&>();
  if (!s.starts_with(prefix) || s.size() == prefix.size())
    fail(command, name, "a callback channel");
  std::int64_t id = 0;
  for (char c : s.substr(prefix.size())) {
    if (c < '0' || c > '9' || id > (INT64_MAX / 10) - 9) fail(command, name, "a callback channel");
    id = id * 10 + (c - '0');
  }
  return id;
}

}  // namespace args

// JSON text for the page: invalid UTF-8 (for example from a child's output) is replaced, not
// thrown.
inline std::string to_text(const nlohmann::json& value) {
  return value.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

}  // namespace velmora::host
