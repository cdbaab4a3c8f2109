#include "scheduler/strict_json.hpp"

#include <fmt/format.h>

#include "text/utf8.hpp"

namespace velmora::scheduler::json {

namespace {

constexpr size_t kMaxDepth = 128;

class TreeBuilder {
 public:
  using json_t = nlohmann::json;
  using number_integer_t = json_t::number_integer_t;
  using number_unsigned_t = json_t::number_unsigned_t;
  using number_float_t = json_t::number_float_t;
  using string_t = json_t::string_t;
  using binary_t = json_t::binary_t;

  bool null() { return put(Node{}); }
  bool boolean(bool v) {
    Node n;
    n.kind = Node::Kind::boolean;
    n.boolean = v;
    return put(std::move(n));
  }
  bool number_integer(number_integer_t v) {
    Node n;
    n.kind = Node::Kind::integer;
    n.integer = v;
    return put(std::move(n));
  }
  bool number_unsigned(number_unsigned_t v) {
    Node n;
    n.kind = Node::Kind::unsigned_integer;
    n.unsigned_integer = v;
    return put(std::move(n));
  }
  bool number_float(number_float_t v, const string_t&) {
    Node n;
    n.kind = Node::Kind::floating;
    n.floating = v;
    return put(std::move(n));
  }
  bool string(string_t& v) {
    Node n;
    n.kind = Node::Kind::string;
    n.string = std::move(v);
    return put(std::move(n));
  }
  bool binary(binary_t&) {
    error_ = "binary values are not JSON";
    return false;
  }
  bool start_object(std::size_t) { return open(Node::Kind::object); }
  bool key(string_t& k) {
    stack_.back()->keys.push_back(std::move(k));
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(Node::Kind::array); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t position, const std::string& token,
                   const nlohmann::detail::exception&) {
    // The token is raw body bytes: cut to a few and decoded, so that the error stays text.
    error_ = fmt::format("invalid JSON at byte {} near '{}'", position,
                         text::lossy_utf8(token.substr(0, 20)));
    return false;
  }

  Node root;
  std::string error_;

 private:
  Node* place(Node n) {
    if (stack_.empty()) {
      root = std::move(n);
      return &root;
    }
    auto& items = stack_.back()->items;
    items.push_back(std::move(n));
    return &items.back();
  }
  bool put(Node n) {
    place(std::move(n));
    return true;
  }
  bool open(Node::Kind kind) {
    if (stack_.size() >= kMaxDepth) {
      error_ = "recursion limit exceeded";
      return false;
    }
    Node n;
    n.kind = kind;
    stack_.push_back(place(std::move(n)));
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }
  // Pointers stay valid: a container is only appended to while it is the innermost open one.
  std::vector<Node*> stack_;
};

}  // namespace

std::string_view Node::kind_name() const {
  switch (kind) {
    case Kind::null:
      return "null";
    case Kind::boolean:
      return "boolean";
    case Kind::integer:
    case Kind::unsigned_integer:
      return "integer";
    case Kind::floating:
      return "floating point";
    case Kind::string:
      return "string";
    case Kind::array:
      return "sequence";
    case Kind::object:
      return "map";
  }
  return "value";
}

nlohmann::json Node::to_json() const {
  switch (kind) {
    case Kind::null:
      return nullptr;
    case Kind::boolean:
      return boolean;
    case Kind::integer:
      return integer;
    case Kind::unsigned_integer:
      return unsigned_integer;
    case Kind::floating:
      return floating;
    case Kind::string:
      return string;
    case Kind::array: {
      auto out = nlohmann::json::array();
      for (const auto& item : items) out.push_back(item.to_json());
      return out;
    }
    case Kind::object: {
      auto out = nlohmann::json::object();
      for (size_t i = 0; i < items.size(); ++i) out[keys[i]] = items[i].to_json();
      return out;
    }
  }
  return nullptr;
}

std::expected<Node, std::string> parse(std::string_view text) {
  TreeBuilder builder;
  const bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &builder,
                                            nlohmann::json::input_format_t::json, true, false);
  if (!ok) return std::unexpected(builder.error_.empty() ? "invalid JSON" : builder.error_);
  return std::move(builder.root);
}

std::expected<std::vector<const Node*>, std::string> record(const Node& node,
                                                            std::span<const std::string_view> names,
                                                            std::string_view record_name) {
  std::vector<const Node*> members(names.size(), nullptr);
  if (node.kind == Node::Kind::array) {
    if (node.items.size() != names.size()) {
      return std::unexpected(fmt::format("invalid length {}, expected {} with {} elements",
                                         node.items.size(), record_name, names.size()));
    }
    for (size_t i = 0; i < names.size(); ++i) members[i] = &node.items[i];
    return members;
  }
  if (node.kind != Node::Kind::object) {
    return std::unexpected(
        fmt::format("invalid type: {}, expected struct {}", node.kind_name(), record_name));
  }
  for (size_t i = 0; i < node.items.size(); ++i) {
    for (size_t f = 0; f < names.size(); ++f) {
      if (node.keys[i] != names[f]) continue;
      if (members[f]) return std::unexpected(fmt::format("duplicate field `{}`", names[f]));
      members[f] = &node.items[i];
    }
  }
  for (size_t f = 0; f < names.size(); ++f) {
    if (!members[f]) return std::unexpected(fmt::format("missing field `{}`", names[f]));
  }
  return members;
}

std::expected<std::string, std::string> as_string(const Node& node, std::string_view field) {
  if (node.kind != Node::Kind::string) {
    return std::unexpected(
        fmt::format("invalid type: {}, expected a string for `{}`", node.kind_name(), field));
  }
  return node.string;
}

std::expected<bool, std::string> as_bool(const Node& node, std::string_view field) {
  if (node.kind != Node::Kind::boolean) {
    return std::unexpected(
        fmt::format("invalid type: {}, expected a boolean for `{}`", node.kind_name(), field));
  }
  return node.boolean;
}

std::expected<std::uint32_t, std::string> as_u32(const Node& node, std::string_view field) {
  if (node.kind == Node::Kind::unsigned_integer && node.unsigned_integer <= 0xFFFFFFFFULL) {
    return static_cast<std::uint32_t>(node.unsigned_integer);
  }
  if (node.kind == Node::Kind::integer && node.integer >= 0 && node.integer <= 0xFFFFFFFFLL) {
    return static_cast<std::uint32_t>(node.integer);
  }
  return std::unexpected(
      fmt::format("invalid value for `{}`: expected an unsigned 32-bit integer", field));
}

}  // namespace velmora::scheduler::json
