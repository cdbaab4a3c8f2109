#include "backup_commands/http_client.hpp"

#include <gtest/gtest.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <future>

#include "test_limit.hpp"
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
  // By default, requests time out only when the test would: loopback answers take their
  // time on a loaded machine.
  std::shared_ptr<Client> client(milliseconds timeout = testing::time_left()) {
    auto c = Client::create(timeout);
    EXPECT_TRUE(c.has_value());
    return *c;
  }
  ~HttpClientTest() override { gate.open(); }

  testing::Gate gate;  // handlers that wait on it answer only when the test opens it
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

  // A service that never answers: the request ends at its time-out, not with the answer.
  server.set_handler([this](const httplib::Request&, httplib::Response& res) {
    gate.wait();
    res.set_content("late", "text/plain");
  });
  auto slow = run_on(pool, c->send({"GET", server.base() + "/slow", "t", std::nullopt}));
  ASSERT_FALSE(slow);
  EXPECT_EQ(slow.error().text(),
            "error sending request for url (" + server.base() + "/slow): Timeout was reached");
}

TEST_F(HttpClientTest, RequestsDoNotBlockTheRuntime) {
  server.set_handler([this](const httplib::Request&, httplib::Response& res) {
    gate.wait();
    res.set_content("ok", "text/plain");
  });
  boost::asio::thread_pool one(1);  // a single runtime thread; outlives the client's worker
  auto c = client();
  auto slow = boost::asio::co_spawn(
      one, c->send({"GET", server.base() + "/slow", "t", std::nullopt}), boost::asio::use_future);
  ASSERT_TRUE(testing::eventually([&] { return server.requests().size() == 1; }));
  // While the request is held at the service, the runtime's only thread does other work.
  std::promise<void> ran;
  boost::asio::post(one, [&] { ran.set_value(); });
  EXPECT_EQ(ran.get_future().wait_until(testing::test_deadline()), std::future_status::ready);
  EXPECT_EQ(slow.wait_for(seconds{0}), std::future_status::timeout);
  gate.open();
  EXPECT_TRUE(slow.get());
}

TEST_F(HttpClientTest, CancellingTheTaskAbandonsTheRequest) {
  // The service answers only after the test: the task can end only by being cancelled.
  server.set_handler([this](const httplib::Request&, httplib::Response& res) {
    gate.wait();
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
  boost::asio::post(strand, [&] { signal.emit(boost::asio::cancellation_type::terminal); });
  auto ended = aborted.get_future();
  ASSERT_EQ(ended.wait_until(testing::test_deadline()), std::future_status::ready);
  EXPECT_TRUE(ended.get());
}

// A service that moves its API answers with redirects: followed within the service, with the
// same method, body and token; never to another host, which must not see the token.
TEST_F(HttpClientTest, RedirectsStayWithinTheServiceAndKeepThePost) {
  server.set_handler([](const httplib::Request& req, httplib::Response& res) {
    if (req.path.starts_with("/moved/")) {
      res.status = std::stoi(req.path.substr(7));
      res.set_header("Location", "/v1/runs?from=" + req.path.substr(7));
      return;
    }
    if (req.path == "/loop") {
      res.status = 302;
      res.set_header("Location", "/loop");
      return;
    }
    res.status = 201;
    res.set_content(req.method + " " + req.body, "text/plain");
  });
  auto c = client();
  for (const char* code : {"301", "302", "303", "307", "308"}) {
    SCOPED_TRACE(code);
    const auto before = server.requests().size();
    auto res = run_on(pool, c->send({"POST", server.base() + "/moved/" + code, "tok-Redirect",
                                     R"({"triggeredBy":"schedule"})"}));
    ASSERT_TRUE(res) << res.error().text();
    EXPECT_EQ(res->status, 201);
    EXPECT_EQ(res->body, R"(POST {"triggeredBy":"schedule"})");
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), before + 2);
    EXPECT_EQ(seen.back().target, std::string("/v1/runs?from=") + code);
    EXPECT_EQ(seen.back().authorization, "Bearer tok-Redirect");
    EXPECT_EQ(seen.back().content_type, "application/json");
  }
  auto loop = run_on(pool, c->send({"GET", server.base() + "/loop", "t", std::nullopt}));
  ASSERT_FALSE(loop);
  EXPECT_EQ(loop.error().text(),
            "error following redirect for url (" + server.base() + "/loop): too many redirects");
}

TEST_F(HttpClientTest, RedirectToAnotherHostIsRefusedBeforeTheTokenLeaves) {
  testing::TestServer other;
  other.set_handler([](const httplib::Request&, httplib::Response& res) { res.status = 201; });
  const std::string port = server.base().substr(server.base().rfind(':'));
  for (const std::string& target : {other.base() + "/v1/run",             // another port
                                   "http://localhost" + port + "/v1/run",  // another host name
                                   "https://127.0.0.1" + port + "/v1/run"}) {
    SCOPED_TRACE(target);
    server.set_handler([target](const httplib::Request&, httplib::Response& res) {
      res.status = 307;
      res.set_header("Location", target);
    });
    auto c = client();
    auto res = run_on(pool, c->send({"POST", server.base() + "/v1/run", "tok-Stays-Home", "{}"}));
    ASSERT_FALSE(res);
    EXPECT_EQ(res.error().text(), "error following redirect for url (" + server.base() +
                                      "/v1/run): redirect to another host refused");
  }
  EXPECT_TRUE(other.requests().empty());
  EXPECT_EQ(server.requests().size(), 3u);
}

// More requests at once than the client runs to one service: those waiting for their turn get
// their whole time-out once their transfer starts.
TEST_F(HttpClientTest, QueuedRequestsGetTheirWholeTimeOut) {
  testing::TestServer busy(true, 40);
  struct Opener {
    testing::Gate& gate;
    ~Opener() { gate.open(); }  // before `busy` goes, whatever the test's outcome
  } opener{gate};
  busy.set_handler([this](const httplib::Request& req, httplib::Response& res) {
    if (req.path.starts_with("/held/")) gate.wait();  // held until they have timed out
    res.set_content("ok", "text/plain");
  });
  // Long enough for all 16 to reach a slow (sanitized, loaded) server before they time out.
  auto c = client(milliseconds{8000});
  std::vector<std::future<std::expected<Response, Error>>> held;
  for (int i = 0; i < 16; ++i) {
    held.push_back(boost::asio::co_spawn(
        pool, c->send({"GET", busy.base() + "/held/" + std::to_string(i), "t", std::nullopt}),
        boost::asio::use_future));
  }
  ASSERT_TRUE(testing::eventually([&] { return busy.requests().size() == 16; }));
  // This one waits until the held ones end at their time-out, then has 8 s of its own.
  auto queued = run_on(pool, c->send({"GET", busy.base() + "/quick", "t", std::nullopt}));
  ASSERT_TRUE(queued) << queued.error().text();
  EXPECT_EQ(queued->body, "ok");
  for (auto& f : held) {
    auto r = f.get();
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().text().ends_with("Timeout was reached")) << r.error().text();
  }
}

// While the origin is at its limit, the free transfers go to follow-ups first, but to a waiting
// normal request at least every fourth time, however many follow-ups wait. With 15 transfers
// held and one freed at a time the order at the server is exact.
TEST_F(HttpClientTest, FollowUpsGoFirstAndNormalRequestsWaitBoundedTurns) {
  // "/next/..." are follow-ups, "/new/..." normal requests.
  const struct Case {
    const char* name;
    std::vector<std::string> submitted;  // in this order
    std::vector<std::string> served;     // the order of their turns
  } cases[] = {
      {"follow-ups submitted after normal requests go ahead of them",
       {"/new/0", "/new/1", "/new/2", "/next/0", "/next/1", "/new/3"},
       {"/next/0", "/next/1", "/new/0", "/new/1", "/new/2", "/new/3"}},
      {"follow-ups always waiting: every fourth turn goes to the oldest normal request",
       {"/new/0", "/new/1", "/next/0", "/next/1", "/next/2", "/next/3", "/next/4", "/next/5",
        "/next/6", "/next/7", "/next/8"},
       {"/next/0", "/next/1", "/next/2", "/new/0", "/next/3", "/next/4", "/next/5", "/new/1",
        "/next/6", "/next/7", "/next/8"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TestServer busy(false, 40);
    testing::Gate held;   // the other 15 held requests
    testing::Gate first;  // releases the first held request only
    struct Opener {
      testing::Gate& a;
      testing::Gate& b;
      ~Opener() {
        a.open();
        b.open();
      }
    } opener{held, first};
    busy.set_handler([&](const httplib::Request& req, httplib::Response& res) {
      if (req.path == "/held/0") {
        first.wait();
      } else if (req.path.starts_with("/held/")) {
        held.wait();
      }
      res.set_content("ok", "text/plain");
    });
    auto http = client(milliseconds{60000});
    std::vector<std::future<std::expected<Response, Error>>> sent;
    auto send = [&](auto& executor, std::string path, Priority priority) {
      Request r{"GET", busy.base() + path, "t", std::nullopt, priority};
      sent.push_back(
          boost::asio::co_spawn(executor, http->send(std::move(r)), boost::asio::use_future));
    };
    for (int i = 0; i < 16; ++i) send(pool, "/held/" + std::to_string(i), Priority::normal);
    ASSERT_TRUE(testing::eventually([&] { return busy.requests().size() == 16; }));
    // Submitted in this order: a strand starts the sending tasks one after the other.
    auto strand = boost::asio::make_strand(pool);
    for (const auto& path : c.submitted) {
      send(strand, path, path.starts_with("/next/") ? Priority::follow_up : Priority::normal);
    }
    boost::asio::post(strand, boost::asio::use_future).get();

    first.open();
    const auto total = 16 + c.submitted.size();
    ASSERT_TRUE(testing::eventually([&] { return busy.requests().size() == total; }));
    const auto seen = busy.requests();
    std::vector<std::string> order;
    for (size_t i = 16; i < seen.size(); ++i) order.push_back(seen[i].target);
    EXPECT_EQ(order, c.served);
    held.open();
    for (auto& f : sent) {
      auto r = f.get();
      ASSERT_TRUE(r) << r.error().text();
      EXPECT_EQ(r->body, "ok");
    }
  }
}

}  // namespace
}  // namespace velmora::http
