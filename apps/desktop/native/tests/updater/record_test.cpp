#include "updater/record.hpp"

#include <gtest/gtest.h>

namespace velmora::updater {
namespace {

TEST(UpdateRecord, ReadsTheEndpointsAnswer) {
  auto full = parse_update_record(
      R"({"version":"0.2.0","notes":"Daha hızlı yedekleme","pub_date":"2026-03-01T10:00:00Z",)"
      R"("url":"https://updates.example/velmora-desktop","signature":"untrusted comment: x\n...",)"
      R"("extra":{"ignored":true}})");
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(full->version, "0.2.0");
  EXPECT_EQ(full->notes, "Daha hızlı yedekleme");
  EXPECT_EQ(full->pub_date, "2026-03-01T10:00:00Z");
  EXPECT_EQ(full->url, "https://updates.example/velmora-desktop");
  EXPECT_EQ(full->signature, "untrusted comment: x\n...");

  auto bare = parse_update_record(
      R"({"version":"1.0.0","url":"https://u/x","signature":"s","notes":null})");
  ASSERT_TRUE(bare) << bare.error();
  EXPECT_FALSE(bare->notes.has_value());
  EXPECT_FALSE(bare->pub_date.has_value());
}

TEST(UpdateRecord, RefusesAnswersThatAreNotARecord) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "not JSON"},
      {"<html>502</html>", "not JSON"},
      {R"({"version":"0.2.0")", "not JSON"},
      {"[]", "not a JSON object"},
      {R"({"url":"https://u/x","signature":"s"})", "`version` must be a non-empty text"},
      {R"({"version":"0.2.0","signature":"s"})", "`url` must be a non-empty text"},
      {R"({"version":"0.2.0","url":"https://u/x","signature":""})",
       "`signature` must be a non-empty text"},
      {R"({"version":"0.2.0","url":"https://u/x","signature":"s","notes":5})",
       "`notes` must be a text"},
      {R"({"version":"v0.2","url":"https://u/x","signature":"s"})",
       "\"v0.2\" is not a semantic version"},
      {R"({"version":"0.2.0","url":"https://u/x","signature":"s","x":[[[[[[1]]]]]]})",
       "nested too deeply"},
  };
  for (const auto& [body, why] : cases) {
    SCOPED_TRACE(body);
    auto r = parse_update_record(body);
    ASSERT_FALSE(r.has_value());
    EXPECT_NE(r.error().find("the update server's answer is not a valid update record"),
              std::string::npos);
    EXPECT_NE(r.error().find(why), std::string::npos) << r.error();
  }
}

TEST(UpdateRecord, FillsTheEndpointTemplate) {
  EXPECT_EQ(
      endpoint_url("https://api.example/v1/desktop/update/{{target}}/{{arch}}/{{current_version}}",
                   "linux", "x86_64", "0.1.0"),
      "https://api.example/v1/desktop/update/linux/x86_64/0.1.0");
}

TEST(UpdateRecord, PlainHttpOnlyToLoopbackAndOnlyForADevelopmentEndpoint) {
  const auto dev = transport_for("http://127.0.0.1:3001/v1/desktop/update/{{target}}");
  EXPECT_EQ(dev, Transport::https_or_loopback_http);
  EXPECT_EQ(transport_for("https://api.example/v1/desktop/update"), Transport::https_only);
  EXPECT_EQ(transport_for("http://api.example/v1/desktop/update"), Transport::https_only);

  struct Case {
    const char* url;
    Transport transport;
    bool allowed;
  };
  const Case cases[] = {
      {"https://updates.example/f", Transport::https_only, true},
      {"HTTPS://updates.example/f", Transport::https_only, true},
      {"http://127.0.0.1:3001/f", Transport::https_only, false},
      {"http://127.0.0.1:3001/f", Transport::https_or_loopback_http, true},
      {"http://LOCALHOST:3001/f", Transport::https_or_loopback_http, true},
      {"http://[::1]:3001/f", Transport::https_or_loopback_http, true},
      {"http://updates.example/f", Transport::https_or_loopback_http, false},
      {"http://127.0.0.1.evil.example/f", Transport::https_or_loopback_http, false},
      {"ftp://127.0.0.1/f", Transport::https_or_loopback_http, false},
      {"file:///usr/bin/velmora-desktop", Transport::https_or_loopback_http, false},
      {"not an address", Transport::https_or_loopback_http, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(!refused_address(c.url, c.transport).has_value(), c.allowed);
  }
}

}  // namespace
}  // namespace velmora::updater
