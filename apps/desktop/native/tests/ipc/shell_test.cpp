// The side-car runner against a small child program: lines, both streams, exit status.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <sstream>

#include "test_support.hpp"

namespace velmora::host::testing {
namespace {

using json = nlohmann::json;

class ShellTest : public RouterHome {
 protected:
  // Spawns the child and returns every event of its channel.
  std::vector<json> spawn(std::vector<std::string> args, json env = json::object(),
                          std::int64_t channel = 7) {
    auto pid = invoke_sync(*router, "plugin:shell|spawn",
                           {{"program", "binaries/kopia"},
                            {"args", args},
                            {"options", {{"sidecar", true}, {"env", env}}},
                            {"onEvent", "__CHANNEL__:" + std::to_string(channel)}});
    EXPECT_TRUE(pid.has_value() && pid->json().is_number_integer())
        << (pid ? pid->text() : pid.error());
    if (!pid) return {};
    return sink->wait_closed(channel);
  }
};

std::vector<std::string> payloads(const std::vector<json>& events, const char* kind) {
  std::vector<std::string> out;
  for (const auto& e : events) {
    if (e["event"] == kind) out.push_back(e["payload"].get<std::string>());
  }
  return out;
}

TEST_F(ShellTest, SpawnStreamsLinesOfBothStreamsThenTerminated) {
  auto events = spawn({"lines"});
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(payloads(events, "Stdout"), (std::vector<std::string>{"first", "second", "tail"}));
  EXPECT_EQ(payloads(events, "Stderr"), (std::vector<std::string>{"warn one"}));
  EXPECT_EQ(events.back(),
            (json{{"event", "Terminated"}, {"payload", {{"code", 0}, {"signal", nullptr}}}}));
  EXPECT_EQ(std::count_if(events.begin(), events.end(),
                          [](const json& e) { return e["event"] == "Terminated"; }),
            1);
}

TEST_F(ShellTest, ManyLinesArriveInOrderBeforeTermination) {
  auto events = spawn({"many", "5000"});
  auto lines = payloads(events, "Stdout");
  ASSERT_EQ(lines.size(), 5000u);
  for (std::size_t i = 0; i < lines.size(); ++i) ASSERT_EQ(lines[i], "line " + std::to_string(i));
  EXPECT_EQ(events.back()["event"], "Terminated");
}

TEST_F(ShellTest, ExitCodeAndSignalAreReported) {
  auto failed = spawn({"exit", "3"}, json::object(), 8);
  EXPECT_EQ(failed.back()["payload"], (json{{"code", 3}, {"signal", nullptr}}));
  auto killed = spawn({"kill"}, json::object(), 9);
  EXPECT_EQ(payloads(killed, "Stdout"), (std::vector<std::string>{"before"}));
  EXPECT_EQ(killed.back()["payload"], (json{{"code", nullptr}, {"signal", 9}}));
}

// Restores the SIGCHLD action it found when it goes.
struct IgnoredChildSignal {
  struct sigaction before {};
  IgnoredChildSignal() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGCHLD, &ignore, &before);
  }
  ~IgnoredChildSignal() { ::sigaction(SIGCHLD, &before, nullptr); }
};

TEST_F(ShellTest, ALostExitStatusIsReportedAsUnknownNotAsSuccess) {
  // With SIGCHLD ignored the system reaps the child and its exit code 3 cannot be known.
  IgnoredChildSignal ignored;
  auto events = spawn({"exit", "3"});
  ASSERT_GE(events.size(), 2u);
  const auto& error = events[events.size() - 2];
  EXPECT_EQ(error["event"], "Error");
  EXPECT_EQ(error["payload"], "failed to wait for the child: No child processes");
  EXPECT_EQ(events.back(),
            (json{{"event", "Terminated"}, {"payload", {{"code", nullptr}, {"signal", nullptr}}}}));

  auto run = invoke_sync(
      *router, "plugin:shell|execute",
      {{"program", "binaries/kopia"}, {"args", {"exit", "3"}}, {"options", {{"sidecar", true}}}});
  ASSERT_TRUE(run.has_value()) << run.error();
  const json answer = *run;
  EXPECT_EQ(answer["code"], nullptr);
  EXPECT_EQ(answer["stdout"], "bye\n");
  EXPECT_EQ(answer["stderr"], "failed to wait for the child: No child processes");
}

TEST_F(ShellTest, ExecuteAnswersWholeOutputAndPassesArgsAndEnvUntouched) {
  auto run = [&](std::vector<std::string> args, json env) {
    return invoke_sync(*router, "plugin:shell|execute",
                       {{"program", "binaries/kopia"},
                        {"args", args},
                        {"options", {{"sidecar", true}, {"env", env}}}});
  };
  auto lines = run({"lines"}, json::object());
  ASSERT_TRUE(lines.has_value()) << lines.error();
  EXPECT_EQ(*lines, (json{{"code", 0},
                          {"signal", nullptr},
                          {"stdout", "first\nsecond\ntail"},
                          {"stderr", "warn one\n"}}));

  auto env = run({"env", "KOPIA_PASSWORD"}, {{"KOPIA_PASSWORD", "s3cret with spaces"}});
  ASSERT_TRUE(env.has_value());
  EXPECT_EQ(env->json()["stdout"], "s3cret with spaces\n");

  auto args = run({"args", "--path=/a folder/with spaces", "$HOME", "a;b|c"}, json::object());
  ASSERT_TRUE(args.has_value());
  EXPECT_EQ(args->json()["stdout"], "--path=/a folder/with spaces\n$HOME\na;b|c\n");

  auto code = run({"exit", "3"}, json::object());
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(code->json()["code"], 3);
  EXPECT_EQ(code->json()["stdout"], "bye\n");
}

TEST_F(ShellTest, TheChildGetsOnlyItsThreeStandardDescriptors) {
  // A descriptor opened without close-on-exec, as some libraries do.
  const int leaked = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leaked, 3);
  auto fds = invoke_sync(*router, "plugin:shell|execute",
                         {{"program", "binaries/kopia"},
                          {"args", {"fds"}},
                          {"options", {{"sidecar", true}}}});
  ::close(leaked);
  ASSERT_TRUE(fds.has_value()) << fds.error();
  EXPECT_EQ(fds->json()["code"], 0);
  std::vector<std::string> open;
  std::istringstream lines(fds->json()["stdout"].get<std::string>());
  for (std::string line; std::getline(lines, line);) open.push_back(line);
  std::sort(open.begin(), open.end());
  EXPECT_EQ(open, (std::vector<std::string>{"0", "1", "2"}));
}

TEST_F(ShellTest, MissingExecutableIsAnErrorNotACrash) {
  std::filesystem::remove(sidecar_dir() / "kopia");
  auto r = invoke_sync(
      *router, "plugin:shell|execute",
      {{"program", "binaries/kopia"}, {"args", json::array()}, {"options", {{"sidecar", true}}}});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(),
            "failed to run " + (sidecar_dir() / "kopia").string() + ": No such file or directory");
}

}  // namespace
}  // namespace velmora::host::testing
