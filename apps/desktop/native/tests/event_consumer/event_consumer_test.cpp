#include "event_consumer/event_consumer.hpp"

#include <gtest/gtest.h>

#include <boost/asio/thread_pool.hpp>

#include "backup_commands/http_client.hpp"
#include "manual_timers.hpp"
#include "scheduler/operations.hpp"
#include "test_limit.hpp"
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

// Runs are driven by a clock of the test's own: a run waits 5 s and heartbeats every 2 s of
// that clock, so counts and order are exact however slow the machine is.
class ReporterTest : public ::testing::Test {
 protected:
  ReporterTest() {
    auto [tx, rx] = scheduler::make_event_channel();
    state = std::make_shared<SchedulerState>(std::move(tx));
    options.request_timeout = testing::time_left();  // no test here waits for a time-out
    options.run_wait = seconds{5};
    options.heartbeat_period = seconds{2};
    options.timers = timers;
    receiver.emplace(std::move(rx));
  }
  ~ReporterTest() override {
    gate.open();
    finish();
    const auto text = log.text();
    EXPECT_EQ(text.find(kToken), std::string::npos) << "the token reached a log line";
    EXPECT_EQ(text.find(kOtherToken), std::string::npos) << "the token reached a log line";
  }

  void start() {
    reporter = spawn_event_consumer(pool.get_executor(), state, std::move(*receiver), options);
    ASSERT_TRUE(eventually(
        [&] { return log.count("event_consumer: started, awaiting scheduler events") == 1; }));
  }
  // Ends the reporter and lets every run still waiting finish: after this, nothing more is
  // sent, so what the servers saw is final.
  void finish() {
    reporter.abort();
    EXPECT_TRUE(eventually([&] { return reporter.finished(); }));
    timers->release_all();
    pool.join();
  }
  void credentials(const std::string& base, const std::string& token = kToken) {
    run_on(pool, scheduler::store_credentials(*state, base, token));
  }
  void fire(const std::string& job_id = "j1") {
    ASSERT_TRUE(state->event_tx.send(
        SchedulerEvent{job_id, "Muhasebe " + job_id, "2025-03-01T22:00:00.250+00:00"}));
  }
  // Moves the run clock on once `waits` waits are pending (the run's and its heartbeat's).
  void advance_when_waiting(size_t waits, std::chrono::steady_clock::duration by) {
    ASSERT_TRUE(eventually([&] { return timers->waiting() == waits; })) << timers->waiting();
    timers->advance(by);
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

  static constexpr const char* kCreate = "/v1/backup-jobs/j1/run";
  static constexpr const char* kHeartbeat = "/v1/backup-jobs/j1/runs/r1/heartbeat";
  static constexpr const char* kComplete = "/v1/backup-jobs/j1/runs/r1/complete";

  LogCapture log;
  testing::Gate gate;  // holds handlers that wait on it until the test ends
  testing::TestServer server;
  testing::TestServer other;  // a second service, for credentials replaced mid-run
  boost::asio::thread_pool pool{3};
  std::shared_ptr<testing::ManualTimers> timers = std::make_shared<testing::ManualTimers>();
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
  server.set_handler(service);
  credentials(server.base());
  fire("later");
  ASSERT_TRUE(eventually([&] { return server.count("/v1/backup-jobs/later/run") == 1; }));
  finish();
  EXPECT_EQ(server.count_ending("/run"), 1u);
  for (const auto& r : server.requests()) {
    EXPECT_EQ(r.target.find("early"), std::string::npos) << r.target;
  }
}

TEST_F(ReporterTest, RunIsCreatedKeptAliveAndCompleted) {
  server.set_handler(service);
  start();
  credentials(server.base());
  fire();
  // The first heartbeat comes at once, before the run's clock has moved.
  ASSERT_TRUE(eventually([&] { return server.count(kHeartbeat) == 1; }));
  advance_when_waiting(2, seconds{2});
  ASSERT_TRUE(eventually([&] { return server.count(kHeartbeat) == 2; }));
  advance_when_waiting(2, seconds{2});
  ASSERT_TRUE(eventually([&] { return server.count(kHeartbeat) == 3; }));
  EXPECT_EQ(server.count(kComplete), 0u);
  advance_when_waiting(2, seconds{1});  // 5 s after creation: the wait ends
  ASSERT_TRUE(eventually(
      [&] { return log.count("event_consumer: run completed job_id=j1 run_id=r1") == 1; }));
  // The heartbeat went with the run: its next tick is no longer pending.
  EXPECT_TRUE(eventually([&] { return timers->waiting() == 0; }));
  finish();

  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen.front().target, kCreate);
  EXPECT_EQ(seen.front().body, R"({"triggeredBy":"schedule"})");
  EXPECT_EQ(seen.back().target, kComplete);
  EXPECT_EQ(seen.back().body, completion_body(5));
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].method, "POST");
    EXPECT_EQ(seen[i].authorization, std::string("Bearer ") + kToken);
    EXPECT_EQ(seen[i].content_type, "application/json");
    if (i > 0 && i + 1 < seen.size()) {
      EXPECT_EQ(seen[i].target, kHeartbeat);
      EXPECT_EQ(seen[i].body, "{}");
    }
  }
  for (const char* line :
       {"INFO velmora_desktop_lib::event_consumer: event_consumer: handling event job_id=j1 "
        "job_name=Muhasebe j1",
        "INFO velmora_desktop_lib::event_consumer: event_consumer: run created job_id=j1 run_id=r1",
        "INFO velmora_desktop_lib::event_consumer: event_consumer: kopia exec stub (5s delay) "
        "job_id=j1"}) {
    EXPECT_EQ(log.count(line), 1u) << line;
  }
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
    fire();
    ASSERT_TRUE(eventually([&] { return case_log.count(c.line) == 1; })) << case_log.text();
  }
  // Once every run has ended, the creations are all the service ever saw.
  finish();
  EXPECT_EQ(server.requests().size(), cases.size());
  EXPECT_EQ(server.count(kCreate), cases.size());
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
  ASSERT_TRUE(eventually([&] { return server.count(kHeartbeat) == 1; }));
  advance_when_waiting(2, seconds{2});
  ASSERT_TRUE(eventually([&] { return server.count(kHeartbeat) == 2; }));
  advance_when_waiting(2, seconds{2});
  ASSERT_TRUE(eventually([&] { return server.count(kHeartbeat) == 3; }));
  advance_when_waiting(2, seconds{1});
  ASSERT_TRUE(eventually(
      [&] { return log.count("event_consumer: run completed job_id=j1 run_id=r1") == 1; }));
  finish();
  EXPECT_EQ(server.count(kHeartbeat), 3u);
  EXPECT_EQ(log.count("WARN velmora_desktop_lib::event_consumer: event_consumer: heartbeat HTTP "
                      "non-2xx status=404 Not Found"),
            3u);
}

TEST_F(ReporterTest, SlowHeartbeatIsAbandonedAndCompletionIsOnTime) {
  server.set_handler([this](const httplib::Request& req, httplib::Response& res) {
    if (req.target.ends_with("/heartbeat")) gate.wait();  // answers only at the end of the test
    service(req, res);
  });
  start();
  credentials(server.base());
  fire();
  ASSERT_TRUE(eventually([&] { return server.count(kHeartbeat) == 1; }));
  // Only the run's wait is pending: the heartbeat is in flight and ticks no further.
  advance_when_waiting(1, seconds{5});
  ASSERT_TRUE(eventually(
      [&] { return log.count("event_consumer: run completed job_id=j1 run_id=r1") == 1; }));
  EXPECT_EQ(server.count(kComplete), 1u);
  gate.open();
  finish();
  EXPECT_EQ(server.count(kHeartbeat), 1u);
}

// A burst of runs against a slow service: each run's heartbeat and completion take most turns
// ahead of the creations still waiting for a transfer, so no run ends its wait without having
// reported.
TEST_F(ReporterTest, EveryRunOfABurstSendsAHeartbeatAndCompletes) {
  constexpr int kRuns = 200;
  testing::TestServer slow(false, 40);
  slow.set_handler([](const httplib::Request& req, httplib::Response& res) {
    std::this_thread::sleep_for(milliseconds{200});
    const auto& path = req.path;
    if (path.ends_with("/run")) {
      // "/v1/backup-jobs/<job>/run" answers run "r-<job>".
      const auto job = path.substr(16, path.size() - 16 - 4);
      res.status = 201;
      res.set_content(R"({"id":"r-)" + job + R"("})", "application/json");
    } else {
      res.set_content("{}", "application/json");
    }
  });
  options.timers = nullptr;  // the real clock: the service's latency is real
  options.run_wait = seconds{2};
  options.heartbeat_period = seconds{60};
  start();
  credentials(slow.base());
  for (int i = 0; i < kRuns; ++i) fire("j" + std::to_string(i));
  ASSERT_TRUE(eventually([&] { return slow.count_ending("/complete") == kRuns; }))
      << slow.count_ending("/complete");
  finish();
  for (int i = 0; i < kRuns; ++i) {
    const auto run = "/v1/backup-jobs/j" + std::to_string(i) + "/runs/r-j" + std::to_string(i);
    EXPECT_GE(slow.count(run + "/heartbeat"), 1u) << run;
    EXPECT_EQ(slow.count(run + "/complete"), 1u) << run;
  }
  for (int i = 0; i < kRuns; ++i) {
    const auto line = "event_consumer: run completed job_id=j" + std::to_string(i) +
                      " run_id=r-j" + std::to_string(i);
    EXPECT_EQ(log.count(line), 1u) << line;
  }
}

TEST_F(ReporterTest, AddressesKeepTheBasePathAndRunsKeepTheirCredentials) {
  server.set_handler(service);
  other.set_handler(service);
  start();
  credentials(server.base() + "/backend/");
  fire();
  ASSERT_TRUE(eventually([&] { return server.count("/backend/v1/backup-jobs/j1/run") == 1; }));
  credentials(other.base(), kOtherToken);
  advance_when_waiting(2, seconds{5});
  ASSERT_TRUE(
      eventually([&] { return server.count("/backend/v1/backup-jobs/j1/runs/r1/complete") == 1; }));
  EXPECT_EQ(server.requests().back().authorization, std::string("Bearer ") + kToken);
  EXPECT_TRUE(other.requests().empty());

  fire("j2");
  ASSERT_TRUE(eventually([&] { return other.count("/v1/backup-jobs/j2/run") == 1; }));
  advance_when_waiting(2, seconds{5});
  ASSERT_TRUE(eventually([&] { return other.count("/v1/backup-jobs/j2/runs/r1/complete") == 1; }));
  finish();
  for (const auto& r : server.requests()) {
    EXPECT_TRUE(r.target.starts_with("/backend/v1/backup-jobs/j1/")) << r.target;
  }
  for (const auto& r : other.requests()) {
    EXPECT_EQ(r.authorization, std::string("Bearer ") + kOtherToken) << r.target;
  }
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
