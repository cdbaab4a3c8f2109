#include "backup_commands/commands.hpp"

#include <gtest/gtest.h>

#include <boost/asio/thread_pool.hpp>
#include <future>

#include "test_limit.hpp"
#include "test_log.hpp"
#include "test_runtime.hpp"
#include "test_server.hpp"
#include "text/utf8.hpp"

namespace velmora::backup_commands {
namespace {

using namespace std::chrono;
using nlohmann::json;
using scheduler::SchedulerState;
using testing::LogCapture;
using testing::run_on;

constexpr const char* kToken = "tok-Secret-4242";

std::string job(const std::string& id, const std::string& cron = "* * * * * *",
                const std::string& status = "active", bool enabled = true) {
  return json{{"id", id},           {"name", "Job " + id},
              {"type", "folder"},   {"schedule", {{"cron", cron}, {"timezone", "Europe/Istanbul"}}},
              {"enabled", enabled}, {"status", status}}
      .dump();
}

std::string list(const std::vector<std::string>& jobs) {
  std::string body = R"({"data":[)";
  for (size_t i = 0; i < jobs.size(); ++i) body += (i ? "," : "") + jobs[i];
  return body + R"(],"total":)" + std::to_string(jobs.size()) + "}";
}

class CommandsTest : public ::testing::Test {
 protected:
  CommandsTest() {
    auto [tx, receiver] = scheduler::make_event_channel();
    rx.emplace(std::move(receiver));
    state = std::make_shared<SchedulerState>(std::move(tx));
    options.executor = pool.get_executor();
    options.cron.clock = clock.fn();
    options.cron.wake_interval = milliseconds{1};
    options.sync_timeout = testing::time_left();  // only SlowServiceTimesOut wants one
    handler = command_handler(state, options);
  }
  ~CommandsTest() override {
    gate.open();
    invoke("scheduler_stop");
    EXPECT_EQ(log.text().find(kToken), std::string::npos) << "the token reached a log line";
  }

  host::InvokeResult invoke(const std::string& name, json args = json::object()) {
    auto promise = std::make_shared<std::promise<host::InvokeResult>>();
    auto answered = promise->get_future();
    handler(name, std::move(args),
            [promise](host::InvokeResult r) { promise->set_value(std::move(r)); });
    return answered.get();
  }
  host::InvokeResult sync(const std::string& base) {
    return invoke("scheduler_sync_from_api", {{"apiBaseUrl", base}, {"accessToken", kToken}});
  }
  void serve(int status, std::string body) {
    server.set_handler([status, body](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      res.set_content(body, "application/json");
    });
  }
  json status() { return invoke("scheduler_status").value(); }
  std::optional<scheduler::ApiCredentials> credentials() {
    return run_on(
        pool,
        [](SchedulerState& s) -> boost::asio::awaitable<std::optional<scheduler::ApiCredentials>> {
          auto slot = co_await s.credentials->lock();
          co_return *slot;
        }(*state));
  }

  LogCapture log;
  testing::Gate gate;  // handlers that wait on it answer only when the test ends
  boost::asio::thread_pool pool{3};
  testing::FakeClock clock{system_clock::time_point(sys_days{2025y / March / 1})};
  testing::TestServer server;
  std::optional<scheduler::EventReceiver> rx;
  std::shared_ptr<SchedulerState> state;
  CommandOptions options;
  host::CommandHandler handler;
};

TEST_F(CommandsTest, OnlyExactNamesAreCommands) {
  for (const char* name : {"scheduler_Start", "Scheduler_start", "scheduler_star",
                           "scheduler_startx", "scheduler_sync_from_ap", "scheduler_status ", ""}) {
    auto r = invoke(name);
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error(), std::string("Command ") + name + " not found");
  }
  EXPECT_FALSE(dispatch_command(
      state, "scheduler_stopp", json::object(), [](host::InvokeResult) {}, options));
}

TEST_F(CommandsTest, StartStopStatus) {
  EXPECT_EQ(status(), json::parse(R"({"running":false,"job_count":0,"job_ids":[]})"));
  EXPECT_EQ(invoke("scheduler_start").value(), json(nullptr));
  EXPECT_EQ(status()["running"], true);
  EXPECT_EQ(invoke("scheduler_stop").value(), json(nullptr));
  EXPECT_EQ(invoke("scheduler_stop").value(), json(nullptr));
  EXPECT_EQ(status()["running"], false);
  EXPECT_EQ(log.count("backup-jobs scheduler stopped"), 1u);
}

TEST_F(CommandsTest, SyncBeforeStartStoresCredentialsThenSchedulesAfterStart) {
  serve(200, list({job("j1")}));
  auto r = sync(server.base());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Scheduler henüz başlatılmadı");
  EXPECT_EQ(status()["job_count"], 0);
  ASSERT_TRUE(credentials());
  EXPECT_EQ(credentials()->access_token, kToken);
  invoke("scheduler_start");
  EXPECT_EQ(sync(server.base()).value(), json(1));
  EXPECT_EQ(status()["job_ids"], json::array({"j1"}));
}

TEST_F(CommandsTest, RequestGoesToTrimmedBaseWithBearer) {
  invoke("scheduler_start");
  serve(200, list({}));
  EXPECT_EQ(sync(server.base() + "//").value(), json(0));
  auto seen = server.requests().at(0);
  EXPECT_EQ(seen.method, "GET");
  EXPECT_EQ(seen.target, "/v1/backup-jobs?enabled=true&limit=200");
  EXPECT_EQ(seen.authorization, std::string("Bearer ") + kToken);
  EXPECT_EQ(credentials()->api_base_url, server.base());
}

TEST_F(CommandsTest, RowsByStatusAndEnabledAndStaleRemoval) {
  invoke("scheduler_start");
  serve(200,
        list({job("draft", "* * * * * *", "draft"), job("Draft", "* * * * * *", "Draft"),
              job("paused", "* * * * * *", "paused"), job("off", "* * * * * *", "active", false)}));
  EXPECT_EQ(sync(server.base()).value(), json(2));
  EXPECT_EQ(status()["job_count"], 4);

  serve(200, list({}));
  EXPECT_EQ(sync(server.base()).value(), json(0));
  EXPECT_EQ(status()["job_count"], 0);
  for (const char* id : {"draft", "Draft", "paused", "off"}) {
    EXPECT_EQ(log.count(std::string("removed from scheduler job_id=") + id), 1u) << id;
  }
}

TEST_F(CommandsTest, FiveFieldPatternEndsTheSyncAtItsRow) {
  invoke("scheduler_start");
  serve(200, list({job("a"), job("b", "0 22 * * *"), job("c")}));
  auto r = sync(server.base());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Cron parse hatası: b: ParseSchedule");
  EXPECT_EQ(status()["job_ids"], json::array({"a"}));
}

TEST_F(CommandsTest, FetchFailuresGiveTheirTextsAndKeepTheTable) {
  invoke("scheduler_start");
  serve(200, list({job("keep")}));
  ASSERT_EQ(sync(server.base()).value(), json(1));

  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string base;
    std::string expected_prefix;
    bool exact = false;
  };
  const std::string base = server.base();
  const std::vector<Case> cases = {
      {"404 with body", [&] { serve(404, R"({"error":"nope"})"); }, base,
       R"(API HTTP 404 Not Found: {"error":"nope"})", true},
      {"404 with unreadable body",
       [&] {
         server.set_handler([](const httplib::Request&, httplib::Response& res) {
           res.status = 404;
           res.set_content_provider(100, "text/plain", [](size_t, size_t, httplib::DataSink& sink) {
             sink.write("partial", 7);
             return false;  // drops the connection mid-body
           });
         });
       },
       base, "API HTTP 404 Not Found: ", true},
      {"599 non-UTF-8 body", [&] { serve(599, "bad \xFF byte"); }, base,
       "API HTTP 599 <unknown status code>: bad \xEF\xBF\xBD byte", true},
      {"empty 2xx body", [&] { serve(200, ""); }, base,
       "API yanıt parse hatası: error decoding response body"},
      {"rejected 2xx body", [&] { serve(200, R"({"data":[]})"); }, base,
       "API yanıt parse hatası: error decoding response body"},
      {"2xx body with bytes that are not UTF-8", [&] { serve(200, "{\"data\":\xFF\xFE]}"); },
       base, "API yanıt parse hatası: error decoding response body: invalid JSON at byte 9 near "
       "'\"data\":\xEF\xBF\xBD'", true},
      {"empty base", [] {}, "", "API çağrı hatası: builder error"},
      {"nobody listening", [] {}, "http://127.0.0.1:9",
       "API çağrı hatası: error sending request for url "
       "(http://127.0.0.1:9/v1/backup-jobs?enabled=true&limit=200)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    auto r = sync(c.base);
    ASSERT_FALSE(r);
    if (c.exact) {
      EXPECT_EQ(r.error(), c.expected_prefix);
    } else {
      EXPECT_TRUE(r.error().starts_with(c.expected_prefix)) << r.error();
    }
    EXPECT_EQ(text::lossy_utf8(r.error()), r.error()) << "not UTF-8 text";
    EXPECT_EQ(status()["job_ids"], json::array({"keep"}));
    EXPECT_EQ(credentials()->api_base_url, c.base);
  }
}

TEST_F(CommandsTest, SlowServiceTimesOut) {
  options.sync_timeout = milliseconds{200};
  handler = command_handler(state, options);
  // The service answers only after the test: the sync can end only by its time-out.
  server.set_handler([this](const httplib::Request&, httplib::Response& res) {
    gate.wait();
    res.set_content(list({}), "application/json");
  });
  auto r = sync(server.base());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "API çağrı hatası: error sending request for url (" + server.base() +
                           kJobListPath + "): Timeout was reached");
  EXPECT_EQ(credentials()->access_token, kToken);
}

TEST_F(CommandsTest, ArgumentAndStateErrors) {
  auto missing = invoke("scheduler_sync_from_api", {{"accessToken", kToken}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            "invalid argument `apiBaseUrl` of scheduler_sync_from_api: the command misses the "
            "required key apiBaseUrl");
  auto wrong = invoke("scheduler_sync_from_api", {{"apiBaseUrl", "http://x"}, {"accessToken", 5}});
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(),
            "invalid argument `accessToken` of scheduler_sync_from_api: expected a string");
  EXPECT_FALSE(credentials());
  EXPECT_TRUE(server.requests().empty());

  auto stateless = command_handler(nullptr, options);
  std::promise<host::InvokeResult> answered;
  stateless("scheduler_status", json::object(),
            [&](host::InvokeResult r) { answered.set_value(std::move(r)); });
  auto r = answered.get_future().get();
  ASSERT_FALSE(r);
  EXPECT_TRUE(
      r.error().starts_with("state not managed for the argument `state` of scheduler_status"));
}

}  // namespace
}  // namespace velmora::backup_commands
