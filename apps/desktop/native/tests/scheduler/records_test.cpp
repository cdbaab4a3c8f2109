#include "scheduler/records.hpp"

#include <gtest/gtest.h>

#include "scheduler/operations.hpp"
#include "scheduler/state.hpp"

namespace velmora::scheduler {
namespace {

std::string job(std::string_view schedule, std::string_view extra = "") {
  return std::string(R"({"id":"j1","name":"Muhasebe","type":"folder","schedule":)") +
         std::string(schedule) + R"(,"enabled":true,"status":"active")" + std::string(extra) + "}";
}

std::string answer(const std::string& jobs) { return R"({"data":[)" + jobs + R"(],"total":1})"; }

struct ScheduleCase {
  const char* name;
  std::string body;
  std::string cron;
  std::string timezone;
};

TEST(JobListReader, ScheduleValueGivesPatternAndZoneOrBothDefaults) {
  const std::vector<ScheduleCase> cases = {
      {"null schedule", answer(job("null")), kDefaultCron, kDefaultTimezone},
      {"cron without timezone", answer(job(R"({"cron":"0 30 21 * * *"})")), kDefaultCron,
       kDefaultTimezone},
      {"extra members",
       answer(job(
           R"({"cron":"0 30 21 * * *","timezone":"Europe/Berlin","window":{"start":"22:00"},"missedPolicy":"skip"})")),
       "0 30 21 * * *", "Europe/Berlin"},
      {"array of two", answer(job(R"(["0 30 21 * * *","Europe/Berlin"])")), "0 30 21 * * *",
       "Europe/Berlin"},
      {"array of one", answer(job(R"(["0 30 21 * * *"])")), kDefaultCron, kDefaultTimezone},
      {"array of three", answer(job(R"(["0 30 21 * * *","Europe/Berlin","x"])")), kDefaultCron,
       kDefaultTimezone},
      {"number cron", answer(job(R"({"cron":5,"timezone":"Europe/Berlin"})")), kDefaultCron,
       kDefaultTimezone},
      {"a string", answer(job(R"("0 30 21 * * *")")), kDefaultCron, kDefaultTimezone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = read_backup_jobs_response(c.body);
    ASSERT_TRUE(read.has_value()) << read.error();
    ASSERT_EQ(read->data.size(), 1u);
    auto row = job_row(read->data[0]);
    EXPECT_EQ(row.cron, c.cron);
    EXPECT_EQ(row.timezone, c.timezone);
    EXPECT_EQ(row.id, "j1");
    EXPECT_EQ(row.name, "Muhasebe");
    EXPECT_EQ(row.job_type, "folder");
    EXPECT_EQ(row.status, "active");
    EXPECT_TRUE(row.enabled);
  }
}

struct BodyCase {
  const char* name;
  std::string body;
  bool accepted;
  size_t jobs = 0;
};

TEST(JobListReader, AcceptsOrRejectsWholeAnswers) {
  const std::string six = R"(["j1","n","folder",null,true,"active"])";
  const std::string five = R"(["j1","n","folder",null,true])";
  const std::vector<BodyCase> cases = {
      {"plain answer", answer(job("null")), true, 1},
      {"empty list", R"({"data":[],"total":0})", true, 0},
      {"missing enabled",
       answer(R"({"id":"j1","name":"n","type":"folder","schedule":null,"status":"active"})"),
       false},
      {"null enabled",
       answer(
           R"({"id":"j1","name":"n","type":"folder","schedule":null,"enabled":null,"status":"active"})"),
       false},
      {"string enabled",
       answer(
           R"({"id":"j1","name":"n","type":"folder","schedule":null,"enabled":"true","status":"active"})"),
       false},
      {"missing schedule",
       answer(R"({"id":"j1","name":"n","type":"folder","enabled":true,"status":"active"})"), false},
      {"numeric id",
       answer(
           R"({"id":1,"name":"n","type":"folder","schedule":null,"enabled":true,"status":"active"})"),
       false},
      {"extra job members", answer(job("null", R"(,"retention":{"days":30},"run_count_total":3)")),
       true, 1},
      {"keys in another order",
       answer(
           R"({"status":"active","enabled":true,"schedule":null,"type":"folder","name":"n","id":"j1"})"),
       true, 1},
      {"extra top-level keys", R"({"data":[],"total":0,"limit":200,"offset":0})", true, 0},
      {"missing total", R"({"data":[]})", false},
      {"total -1", R"({"data":[],"total":-1})", false},
      {"total 1.5", R"({"data":[],"total":1.5})", false},
      {"total 4294967296", R"({"data":[],"total":4294967296})", false},
      {"total 4294967295", R"({"data":[],"total":4294967295})", true, 0},
      {"total as text", R"({"data":[],"total":"0"})", false},
      {"data not an array", R"({"data":{},"total":0})", false},
      {"array-form answer", R"([[],0])", true, 0},
      {"array-form answer with three elements", R"([[],0,1])", false},
      {"six-element job", "[[" + six + "],1]", true, 1},
      {"five-element job", "[[" + five + "],1]", false},
      {"trailing white space", answer(job("null")) + " \n\t\r ", true, 1},
      {"trailing garbage", answer(job("null")) + " x", false},
      {"two values", answer(job("null")) + "{}", false},
      {"duplicate total", R"({"data":[],"total":0,"total":0})", false},
      {"duplicate job id",
       answer(
           R"({"id":"j1","id":"j2","name":"n","type":"folder","schedule":null,"enabled":true,"status":"active"})"),
       false},
      {"duplicate unknown key is skipped", R"({"data":[],"total":0,"limit":1,"limit":2})", true, 0},
      {"empty body", "", false},
      {"not JSON", "<html>", false},
      {"top-level string", R"("data")", false},
      {"invalid UTF-8 in a string", "{\"data\":[],\"total\":0,\"x\":\"\xff\"}", false},
      {"deep nesting",
       "{\"data\":[],\"total\":0,\"x\":" + std::string(5000, '[') + std::string(5000, ']') + "}",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = read_backup_jobs_response(c.body);
    EXPECT_EQ(read.has_value(), c.accepted) << (read ? "" : read.error());
    if (read && c.accepted) {
      EXPECT_EQ(read->data.size(), c.jobs);
    }
  }
}

TEST(JobListReader, ArrayFormJobKeepsDeclaredOrder) {
  auto read = read_backup_jobs_response(
      R"([[["j9","Mail","mailbox",["0 0 1 * * *","UTC"],false,"paused"]],1])");
  ASSERT_TRUE(read) << read.error();
  auto row = job_row(read->data.at(0));
  EXPECT_EQ(row, (ScheduledJob{"j9", "Mail", "mailbox", "0 0 1 * * *", "UTC", "paused", false}));
}

TEST(SchedulerStatusText, CompactWithKeysInOrder) {
  EXPECT_EQ(SchedulerStatus{}.to_json().dump(), R"({"running":false,"job_count":0,"job_ids":[]})");
  EXPECT_EQ((SchedulerStatus{true, 2, {"a1", "b2"}}).to_json().dump(),
            R"({"running":true,"job_count":2,"job_ids":["a1","b2"]})");
}

TEST(SchedulerErrorText, ByteExactTexts) {
  EXPECT_EQ(SchedulerError::cron_parse("j1: ParseSchedule").text(),
            "Cron parse hatası: j1: ParseSchedule");
  EXPECT_EQ(SchedulerError::start_failed("StartScheduler").text(),
            "Scheduler başlatma hatası: StartScheduler");
  EXPECT_EQ(SchedulerError::not_started().text(), "Scheduler henüz başlatılmadı");
  EXPECT_EQ(SchedulerError::internal("CantAdd").text(), "İç hata: CantAdd");
}

}  // namespace
}  // namespace velmora::scheduler
