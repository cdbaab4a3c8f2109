// The texts that cross the page bridge: nesting limits on what comes in, and the answer text.
#include "host/ipc/message.hpp"

#include <gtest/gtest.h>

namespace velmora::host {
namespace {

using json = nlohmann::json;

std::string nested_arrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

std::string store_set_message(const std::string& value) {
  return R"({"secret":"k","cmd":"plugin:store|set","args":{"rid":1,"key":"a","value":)" + value +
         "}}";
}

TEST(BridgeMessage, NestingBeyondTheLimitIsRefusedWhenParsed) {
  struct Case {
    int depth;
    bool admitted;
  };
  for (const auto& c : {Case{kMaxJsonNesting, true}, Case{kMaxJsonNesting + 1, false},
                        Case{1'000, false}, Case{100'000, false}}) {
    SCOPED_TRACE(c.depth);
    auto parsed = parse_json(nested_arrays(c.depth));
    EXPECT_EQ(parsed.has_value(), c.admitted);
    if (!parsed) {
      EXPECT_EQ(parsed.error(), "nested more than 512 levels deep");
    }
  }
  // Objects count as well as arrays.
  std::string objects;
  for (int i = 0; i < 1'000; ++i) objects += R"({"a":)";
  objects += "1" + std::string(1'000, '}');
  EXPECT_FALSE(parse_json(objects).has_value());
}

TEST(BridgeMessage, ADeepStoreValueNeverGetsPastTheMessage) {
  // The value sits two levels down (message, args): 510 levels of it still fit.
  auto fits = read_invoke_message(store_set_message(nested_arrays(kMaxJsonNesting - 2)), "k");
  ASSERT_TRUE(fits.has_value()) << fits.error();
  EXPECT_EQ(fits->command, "plugin:store|set");
  EXPECT_TRUE(fits->keyed);
  for (int depth : {1'000, 100'000}) {
    auto deep = read_invoke_message(store_set_message(nested_arrays(depth)), "k");
    ASSERT_FALSE(deep.has_value()) << depth;
    EXPECT_EQ(deep.error(), "malformed invoke message: nested more than 512 levels deep");
  }
}

TEST(BridgeMessage, MessagesAreReadStrictly) {
  struct Case {
    const char* text;
    const char* error;  // null: read
    bool keyed;
  };
  const Case cases[] = {
      {R"({"secret":"k","cmd":"plugin:app|name"})", nullptr, true},
      {R"({"secret":"x","cmd":"plugin:app|name","args":{}})", nullptr, false},
      {R"({"cmd":"plugin:app|name","args":null})", nullptr, false},
      {R"({"secret":7,"cmd":"plugin:app|name"})", nullptr, false},
      {R"({"secret":"k","cmd":5})", "malformed invoke message", false},
      {R"(["plugin:app|name"])", "malformed invoke message", false},
      {R"({"secret":"k","cmd":"a")", "malformed invoke message: not valid JSON", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto m = read_invoke_message(c.text, "k");
    if (c.error) {
      ASSERT_FALSE(m.has_value());
      EXPECT_EQ(m.error(), c.error);
    } else {
      ASSERT_TRUE(m.has_value()) << m.error();
      EXPECT_EQ(m->keyed, c.keyed);
      EXPECT_TRUE(m->args.is_object());
    }
  }
}

TEST(BridgeAnswer, TextsAsThePageReceivesThem) {
  nlohmann::ordered_json record;
  record["running"] = false;
  record["job_count"] = 0;
  record["job_ids"] = json::array();
  const std::pair<InvokeResult, std::string> cases[] = {
      {json{{"b", 1}, {"a", nullptr}}, R"({"ok":true,"value":{"a":null,"b":1}})"},
      {record, R"({"ok":true,"value":{"running":false,"job_count":0,"job_ids":[]}})"},
      {Reply::bytes(std::string("\x00\x01\xfe\xff", 4)), R"({"ok":true,"bytes":"AAH+/w=="})"},
      {Reply::bytes(""), R"({"ok":true,"bytes":""})"},
      {std::unexpected(std::string("forbidden path: /etc/passwd\0/x", 30)),
       R"({"ok":false,"error":"forbidden path: /etc/passwd\\0/x"})"},
      {json("bad \xff byte"), "{\"ok\":true,\"value\":\"bad \xef\xbf\xbd byte\"}"},
  };
  for (const auto& [result, text] : cases) EXPECT_EQ(answer_text(result), text);
}

}  // namespace
}  // namespace velmora::host
