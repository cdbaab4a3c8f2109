// The scheduler commands as the page receives them through the bridge.
#include <gtest/gtest.h>

#include <future>

#include "backup_commands/commands.hpp"
#include "host/ipc/message.hpp"
#include "host/ipc/router.hpp"
#include "scheduler/runtime.hpp"
#include "test_limit.hpp"

namespace velmora::lib {
namespace {

using json = nlohmann::json;

class NoChannels final : public host::ChannelSink {
 public:
  void send(std::int64_t, json, bool) override {}
};

// The answer text of one page invoke.
std::string page_answer(host::Router& router, const std::string& command) {
  std::promise<host::InvokeResult> answered;
  router.invoke(command, json::object(), host::Caller{"main", true},
                [&](host::InvokeResult r) { answered.set_value(std::move(r)); });
  auto future = answered.get_future();
  if (future.wait_until(velmora::testing::test_deadline()) != std::future_status::ready) {
    ADD_FAILURE() << command << " never answered";
    return {};
  }
  return host::answer_text(future.get());
}

TEST(SchedulerCommands, StatusKeepsTheRecordsOwnKeyOrderOnTheWayToThePage) {
  auto [sender, receiver] = scheduler::make_event_channel();
  auto state = std::make_shared<scheduler::SchedulerState>(std::move(sender));
  host::RouterConfig config;
  config.app_commands = backup_commands::command_handler(
      state, backup_commands::CommandOptions{scheduler::runtime_executor()});
  host::Router router(std::move(config), std::make_shared<NoChannels>());

  EXPECT_EQ(page_answer(router, "scheduler_status"),
            R"({"ok":true,"value":{"running":false,"job_count":0,"job_ids":[]}})");
  EXPECT_EQ(page_answer(router, "scheduler_start"), R"({"ok":true,"value":null})");
  EXPECT_EQ(page_answer(router, "scheduler_status"),
            R"({"ok":true,"value":{"running":true,"job_count":0,"job_ids":[]}})");
  EXPECT_EQ(page_answer(router, "scheduler_stop"), R"({"ok":true,"value":null})");
}

}  // namespace
}  // namespace velmora::lib
