#include "event_consumer/event_consumer.hpp"

#include <gtest/gtest.h>

#include <boost/asio/thread_pool.hpp>

#include "backup_commands/http_client.hpp"
#include "scheduler/operations.hpp"
#include "test_log.hpp"
#include "test_runtime.hpp"
#include "test_server.hpp"

namespace velmora::event_consumer {
namespace {

using namespace std::chrono;
using scheduler::SchedulerEvent;
using scheduler::SchedulerState;
using testing::eventually;
using testing::LogCapture;
using testing::run_on;

constexpr const char* kToken = "tok-Reporter-777";
constexpr const char* kOtherToken = "tok-Replaced-888";

TEST(RunCreateResponseReader, IdRequiredOnceAndText) {
  EXPECT_EQ(read_run_create_response(R"({"id":"r1","job_id":"j1","status":"running"})")->id, "r1");
  EXPECT_EQ(read_run_create_response(R"({"id":"r1"} )")->id, "r1");
  for (const char* body : {"", R"({"id":5})", R"({"id":"a","id":"b"})", R"({"run":"r1"})",
                           R"({"id":"r1"}x)", R"({"id":null})", "[]"}) {
    EXPECT_FALSE(read_run_create_response(body)) << body;
  }
}

TEST(CompletionBody, ExactAndHonestAboutTheMissingBackup) {
  EXPECT_EQ(
      completion_body(5),
      R"({"status":"failed","durationSec":5,"bytesProcessed":"0","bytesUploaded":"0","fileCount":0,)"
      R"("errorCode":"BACKUP_NOT_PERFORMED","errorMessage":"Zamanlanmış çalıştırma yedekleme yapmadı"})");
}

class ReporterTest : public ::testing::Test {
 protected:
  ReporterTest() {
    auto [tx, rx] = scheduler::make_event_channel();
    state = std::make_shared<SchedulerState>(std::move(tx));
    options.request_timeout = milliseconds{2000};
    options.run_wait = milliseconds{150};
    options.heartbeat_period = milliseconds{40};
    receiver.emplace(std::move(rx));
  }
  ~ReporterTest() override {
    reporter.abort();
    EXPECT_TRUE(eventually([&] { return reporter.finished(); }));
    // Let runs still in flight finish before the servers go.
    pool.join();
    const auto text = log.text();
    EXPECT_EQ(text.find(kToken), std::string::npos) << "the token reached a log line";
    EXPECT_EQ(text.find(kOtherToken), std::string::npos) << "the token reached a log line";
  }

  void start() {
    reporter = spawn_event_consumer(pool.get_executor(), state, std::move(*receiver), options);
    ASSERT_TRUE(eventually(
        [&] { return log.count("event_consumer: started, awaiting scheduler events") == 1; }));
  }
  void credentials(const std::string& base, const std::string& token = kToken) {
    run_on(pool, scheduler::store_credentials(*state, base, token));
  }
  void fire(const std::string& job_id = "j1") {
    ASSERT_TRUE(state->event_tx.send(
        SchedulerEvent{job_id, "Muhasebe " + job_id, "2025-03-01T22:00:00.250+00:00"}));
  }
  // Creation answers 201 with run r1; heartbeat and completion answer 200.
  static void service(const httplib::Request& req, httplib::Response& res) {
    if (req.target.ends_with("/run")) {
      res.status = 201;
      res.set_content(R"({"id":"r1","job_id":"j1","status":"running","triggered_by":"schedule"})",
                      "application/json");
    } else {
      res.status = 200;
      res.set_content("{}", "application/json");
    }
  }

  LogCapture log;
  testing::TestServer server;
  testing::TestServer other;  // a second service, for credentials replaced mid-run
  boost::asio::thread_pool pool{3};
  std::shared_ptr<SchedulerState> state;
  std::optional<scheduler::EventReceiver> receiver;
  ReporterOptions options;
  scheduler::TaskHandle reporter;
};

TEST_F(ReporterTest, EventBeforeTheFirstSyncIsDropped) {
  start();
  fire("early");
  ASSERT_TRUE(eventually([&] {
    return log.count(
               "WARN velmora_desktop_lib::event_consumer: event_consumer: no credentials yet, "
               "dropping event job_id=early") == 1;
  }));
  EXPECT_TRUE(server.requests().empty());
  server.set_handler(service);
  credentials(server.base());
  fire("later");
  EXPECT_TRUE(eventually([&] { return server.count("/v1/backup-jobs/later/run") == 1; }));
}

TEST_F(ReporterTest, RunIsCreatedKeptAliveAndCompleted) {
  server.set_handler(service);
  start();
  credentials(server.base());
  fire();
  ASSERT_TRUE(eventually(
      [&] { return log.count("event_consumer: run completed job_id=j1 run_id=r1") == 1; }));
  auto seen = server.requests();
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen.front().target, "/v1/backup-jobs/j1/run");
  EXPECT_EQ(seen.front().body, R"({"triggeredBy":"schedule"})");
  EXPECT_EQ(seen.back().target, "/v1/backup-jobs/j1/runs/r1/complete");
  EXPECT_EQ(seen.back().body, completion_body(0));
  size_t heartbeats = 0;
  for (const auto& r : seen) {
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.authorization, std::string("Bearer ") + kToken);
    EXPECT_EQ(r.content_type, "application/json");
    if (r.target == "/v1/backup-jobs/j1/runs/r1/heartbeat") {
      ++heartbeats;
      EXPECT_EQ(r.body, "{}");
    }
  }
  EXPECT_EQ(heartbeats + 2, seen.size());
  // The first heartbeat comes at once; the completion after the wait.
  EXPECT_GE(heartbeats, 3u);
  EXPECT_LT(seen[1].at - seen[0].at, options.run_wait);
  EXPECT_GE(seen.back().at - seen[0].at, options.run_wait);
  for (const char* line :
       {"INFO velmora_desktop_lib::event_consumer: event_consumer: handling event job_id=j1 "
        "job_name=Muhasebe j1",
        "INFO velmora_desktop_lib::event_consumer: event_consumer: run created job_id=j1 run_id=r1",
        "INFO velmora_desktop_lib::event_consumer: event_consumer: kopia exec stub (5s delay) "
        "job_id=j1"}) {
    EXPECT_EQ(log.count(line), 1u) << line;
  }
  // Aborted with the run: no heartbeat after the completion.
  std::this_thread::sleep_for(options.heartbeat_period * 3);
  EXPECT_EQ(server.requests().size(), seen.size());
}

TEST_F(ReporterTest, UnusableCreationAnswersEndTheRun) {
  struct Case {
    const char* name;
    int status;
    std::string body;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"empty body", 200, "",
       "ERROR velmora_desktop_lib::event_consumer: event_consumer: run response parse failed "
       "job_id=j1 error=error decoding response body"},
      {"numeric id", 201, R"({"id":5})", "event_consumer: run response parse failed job_id=j1"},
      {"duplicate id", 201, R"({"id":"r1","id":"r2"})",
       "event_consumer: run response parse failed job_id=j1"},
      {"500 non-UTF-8", 500, "kaput \xFF\xFE",
       "ERROR velmora_desktop_lib::event_consumer: event_consumer: run create HTTP error job_id=j1 "
       "status=500 Internal Server Error body=kaput \xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  start();
  credentials(server.base());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture case_log;
    server.set_handler(
        [status = c.status, body = c.body](const httplib::Request&, httplib::Response& res) {
          res.status = status;
          res.set_content(body, "application/json");
        });
    const auto before = server.requests().size();
    fire();
    ASSERT_TRUE(eventually([&] { return case_log.count(c.line) == 1; })) << case_log.text();
    std::this_thread::sleep_for(milliseconds{50});
    EXPECT_EQ(server.requests().size(), before + 1);
  }
}

TEST_F(ReporterTest, FailingHeartbeatsAreLoggedAndKeepTicking) {
  server.set_handler([](const httplib::Request& req, httplib::Response& res) {
    if (req.target.ends_with("/heartbeat")) {
      res.status = 404;
      return;
    }
    service(req, res);
  });
  start();
  credentials(server.base());
  fire();
  ASSERT_TRUE(eventually(
      [&] { return log.count("event_consumer: run completed job_id=j1 run_id=r1") == 1; }));
  const auto warnings = log.count(
      "WARN velmora_desktop_lib::event_consumer: event_consumer: heartbeat HTTP non-2xx status=404 "
      "Not Found");
  EXPECT_GE(warnings, 2u);
  EXPECT_EQ(warnings, server.count("/heartbeat"));
}

TEST_F(ReporterTest, SlowHeartbeatIsAbandonedAndCompletionIsOnTime) {
  server.set_handler([](const httplib::Request& req, httplib::Response& res) {
    if (req.target.ends_with("/heartbeat")) std::this_thread::sleep_for(milliseconds{1500});
    service(req, res);
  });
  start();
  credentials(server.base());
  fire();
  ASSERT_TRUE(eventually([&] { return server.count("/complete") == 1; }));
  auto seen = server.requests();
  EXPECT_LT(seen.back().at - seen.front().at, milliseconds{1000});
  EXPECT_EQ(server.count("/heartbeat"), 1u);  // one in flight at a time, then abandoned
}

TEST_F(ReporterTest, AddressesKeepTheBasePathAndRunsKeepTheirCredentials) {
  server.set_handler(service);
  other.set_handler(service);
  start();
  credentials(server.base() + "/backend/");
  fire();
  ASSERT_TRUE(eventually([&] { return server.count("/run") == 1; }));
  credentials(other.base(), kOtherToken);
  ASSERT_TRUE(eventually([&] { return server.count("/complete") == 1; }));
  auto seen = server.requests();
  EXPECT_EQ(seen.front().target, "/backend/v1/backup-jobs/j1/run");
  EXPECT_EQ(seen.back().target, "/backend/v1/backup-jobs/j1/runs/r1/complete");
  EXPECT_EQ(seen.back().authorization, std::string("Bearer ") + kToken);
  EXPECT_TRUE(other.requests().empty());
  fire("j2");
  ASSERT_TRUE(eventually([&] { return other.count("/v1/backup-jobs/j2/runs/r1/complete") == 1; }));
  EXPECT_EQ(other.requests().front().authorization, std::string("Bearer ") + kOtherToken);
}

TEST_F(ReporterTest, EmptyBaseFailsAtOnce) {
  start();
  credentials("");
  fire();
  ASSERT_TRUE(eventually([&] {
    return log.count(
               "ERROR velmora_desktop_lib::event_consumer: event_consumer: run create network "
               "error job_id=j1 error=builder error") == 1;
  }));
}

TEST_F(ReporterTest, ClosedChannelEndsTheReporter) {
  auto [tx, rx] = scheduler::make_event_channel();
  reporter = spawn_event_consumer(pool.get_executor(), state, std::move(rx), options);
  { auto last_sender = std::move(tx); }
  EXPECT_TRUE(eventually([&] {
    return log.count(
               "WARN velmora_desktop_lib::event_consumer: event_consumer: receiver closed, "
               "exiting") == 1;
  }));
  EXPECT_TRUE(eventually([&] { return reporter.finished(); }));
}

}  // namespace
}  // namespace velmora::event_consumer
