// Types shared between the page bridge and the application's own command dispatcher.
#pragma once

#include <concepts>
#include <expected>
#include <functional>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <type_traits>
#include <variant>

namespace velmora::host {

// The value of a successful answer. Usually a JSON value. A record whose key order the page
// sees (nlohmann::json sorts keys) travels as ordered JSON, already written out; file
// contents travel as bytes, which the bridge hands to the page as a Uint8Array.
class Reply {
 public:
  Reply(nlohmann::json value = nullptr) : value_(std::move(value)) {}
  template <class T>
  requires std::same_as<std::remove_cvref_t<T>, nlohmann::ordered_json> Reply(T&& value)
      : value_(Ordered{value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)}) {}

  static Reply bytes(std::string data) {
    Reply r;
    r.value_ = Bytes{std::move(data)};
    return r;
  }

  // The file contents of a bytes answer, else null.
  const std::string* bytes() const {
    const auto* b = std::get_if<Bytes>(&value_);
    return b ? &b->data : nullptr;
  }
  // The JSON text of the value, in its own key order (bytes: an array of numbers).
  // Invalid UTF-8 (a child's output, say) is replaced, not thrown.
  std::string text() const {
    constexpr auto replace = nlohmann::json::error_handler_t::replace;
    if (const auto* j = std::get_if<nlohmann::json>(&value_))
      return j->dump(-1, ' ', false, replace);
    if (const auto* o = std::get_if<Ordered>(&value_)) return o->text;
    return json().dump(-1, ' ', false, replace);
  }
  // The value for callers inside the program (key order is then nlohmann::json's own).
  nlohmann::json json() const {
    if (const auto* j = std::get_if<nlohmann::json>(&value_)) return *j;
    if (const auto* o = std::get_if<Ordered>(&value_)) return nlohmann::json::parse(o->text);
    auto out = nlohmann::json::array();
    for (unsigned char c : std::get<Bytes>(value_).data) out.push_back(c);
    return out;
  }
  operator nlohmann::json() const { return json(); }

  friend bool operator==(const Reply& a, const nlohmann::json& b) { return a.json() == b; }
  friend std::ostream& operator<<(std::ostream& out, const Reply& r) { return out << r.text(); }

 private:
  struct Ordered {
    std::string text;
  };
  struct Bytes {
    std::string data;
  };
  std::variant<nlohmann::json, Ordered, Bytes> value_;
};

using InvokeResult = std::expected<Reply, std::string>;
// Call exactly once, from any thread; the bridge marshals the answer to the GTK thread.
using Responder = std::function<void(InvokeResult)>;
// Must return at once; long work belongs on a worker.
using CommandHandler = std::function<void(const std::string& name, nlohmann::json args, Responder)>;

}  // namespace velmora::host
