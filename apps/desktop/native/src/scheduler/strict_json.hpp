// A strict reading of JSON texts into records: records may be objects (keys in any order, every
// member required, duplicates refused, other keys skipped) or arrays (exactly the members, in
// order); nothing but white space may follow the value.
#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::scheduler::json {

struct Node {
  enum class Kind { null, boolean, integer, unsigned_integer, floating, string, array, object };
  Kind kind = Kind::null;
  bool boolean = false;
  std::int64_t integer = 0;
  std::uint64_t unsigned_integer = 0;
  double floating = 0;
  std::string string;             // also the key list's partner for objects
  std::vector<Node> items;        // array elements or object values
  std::vector<std::string> keys;  // object keys, parallel to items, duplicates kept

  // The value as a plain JSON value (a repeated key keeps its last value).
  nlohmann::json to_json() const;
  std::string_view kind_name() const;
};

// Parses one JSON text; nothing but white space may follow. Nesting deeper than 128 is refused.
std::expected<Node, std::string> parse(std::string_view text);

// The members of a record, in the order of `names`.
std::expected<std::vector<const Node*>, std::string> record(const Node& node,
                                                            std::span<const std::string_view> names,
                                                            std::string_view record_name);

std::expected<std::string, std::string> as_string(const Node& node, std::string_view field);
std::expected<bool, std::string> as_bool(const Node& node, std::string_view field);
std::expected<std::uint32_t, std::string> as_u32(const Node& node, std::string_view field);

}  // namespace velmora::scheduler::json
