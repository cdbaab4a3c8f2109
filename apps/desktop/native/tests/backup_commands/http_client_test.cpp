#include "backup_commands/http_client.hpp"

#include <gtest/gtest.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>

#include "test_runtime.hpp"
#include "test_server.hpp"

namespace velmora::http {
namespace {

using namespace std::chrono;
using testing::run_on;

TEST(HttpText, StatusWithReasonPhraseOrUnknown) {
  EXPECT_EQ(status_text(404), "404 Not Found");
  EXPECT_EQ(status_text(500), "500 Internal Server Error");
  EXPECT_EQ(status_text(201), "201 Created");
  EXPECT_EQ(status_text(599), "599 <unknown status code>");
}

TEST(HttpText, InvalidUtf8BecomesReplacementCharacters) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"plain", "plain"},
      {"h\xC3\xA2ta", "h\xC3\xA2ta"},
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"\xE2\x82", "\xEF\xBF\xBD"},  // truncated sequence: one replacement
      {"\xE2\x82z", "\xEF\xBF\xBDz"},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) EXPECT_EQ(lossy_utf8(c.in), c.out) << c.in;
}

class HttpClientTest : public ::testing::Test {
 protected:
  std::shared_ptr<Client> client(milliseconds timeout = milliseconds{15000}) {
    auto c = Client::create(timeout);
    EXPECT_TRUE(c.has_value());
    return *c;
  }
  boost::asio::thread_pool pool{2};
  testing::TestServer server;
};

TEST_F(HttpClientTest, SendsBearerAndJsonBodyAndReadsAnswer) {
  server.set_handler([](const httplib::Request&, httplib::Response& res) {
    res.status = 201;
    res.set_content(R"({"id":"r1"})", "application/json");
  });
  auto c = client();
  auto res = run_on(pool, c->send({"POST", server.base() + "/v1/x?y=1", "tok-123", R"({"a":1})"}));
  ASSERT_TRUE(res) << res.error().text();
  EXPECT_EQ(res->status, 201);
  EXPECT_EQ(res->body, R"({"id":"r1"})");
  auto seen = server.requests().at(0);
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.target, "/v1/x?y=1");
  EXPECT_EQ(seen.authorization, "Bearer tok-123");
  EXPECT_EQ(seen.content_type, "application/json");
  EXPECT_EQ(seen.body, R"({"a":1})");
}

TEST_F(HttpClientTest, ErrorsNameTheKindAndAddress) {
  auto c = client(milliseconds{300});
  auto relative = run_on(pool, c->send({"GET", "/v1/backup-jobs", "t", std::nullopt}));
  ASSERT_FALSE(relative);
  EXPECT_TRUE(relative.error().text().starts_with("builder error")) << relative.error().text();

  auto bad_token = run_on(pool, c->send({"GET", server.base() + "/x", "to\r\nken", std::nullopt}));
  ASSERT_FALSE(bad_token);
  EXPECT_EQ(bad_token.error().kind, Error::Kind::builder);
  EXPECT_EQ(bad_token.error().text().find("ken"), std::string::npos);
  EXPECT_EQ(server.requests().size(), 0u);

  // Nobody listens on port 9 of loopback.
  auto refused = run_on(pool, c->send({"GET", "http://127.0.0.1:9/x", "t", std::nullopt}));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(
      refused.error().text().starts_with("error sending request for url (http://127.0.0.1:9/x)"))
      << refused.error().text();

  server.set_handler([](const httplib::Request&, httplib::Response& res) {
    std::this_thread::sleep_for(milliseconds{1500});
    res.set_content("late", "text/plain");
  });
  const auto start = steady_clock::now();
  auto slow = run_on(pool, c->send({"GET", server.base() + "/slow", "t", std::nullopt}));
  ASSERT_FALSE(slow);
  EXPECT_LT(steady_clock::now() - start, milliseconds{1200});
  EXPECT_TRUE(slow.error().text().starts_with("error sending request for url (" + server.base() +
                                              "/slow)"));
}

TEST_F(HttpClientTest, RequestsDoNotBlockTheRuntime) {
  server.set_handler([](const httplib::Request&, httplib::Response& res) {
    std::this_thread::sleep_for(milliseconds{1000});
    res.set_content("ok", "text/plain");
  });
  boost::asio::thread_pool one(1);  // a single runtime thread; outlives the client's worker
  auto c = client();
  auto slow = boost::asio::co_spawn(
      one, c->send({"GET", server.base() + "/slow", "t", std::nullopt}), boost::asio::use_future);
  ASSERT_TRUE(testing::eventually([&] { return server.requests().size() == 1; }));
  // While the request is in flight, the runtime's only thread is free for other work.
  std::promise<void> ran;
  const auto start = steady_clock::now();
  boost::asio::post(one, [&] { ran.set_value(); });
  ran.get_future().get();
  EXPECT_LT(steady_clock::now() - start, milliseconds{300});
  EXPECT_TRUE(slow.get());
}

TEST_F(HttpClientTest, CancellingTheTaskAbandonsTheRequest) {
  server.set_handler([](const httplib::Request&, httplib::Response& res) {
    std::this_thread::sleep_for(milliseconds{500});
    res.set_content("late", "text/plain");
  });
  auto c = client();
  auto strand = boost::asio::make_strand(pool);
  boost::asio::cancellation_signal signal;
  std::promise<bool> aborted;
  boost::asio::co_spawn(
      strand, c->send({"GET", server.base() + "/hang", "t", std::nullopt}),
      boost::asio::bind_cancellation_slot(
          signal.slot(), [&](std::exception_ptr e, auto) { aborted.set_value(e != nullptr); }));
  ASSERT_TRUE(testing::eventually([&] { return server.requests().size() == 1; }));
  const auto start = steady_clock::now();
  boost::asio::post(strand, [&] { signal.emit(boost::asio::cancellation_type::terminal); });
  EXPECT_TRUE(aborted.get_future().get());
  EXPECT_LT(steady_clock::now() - start, milliseconds{300});
}

}  // namespace
}  // namespace velmora::http
