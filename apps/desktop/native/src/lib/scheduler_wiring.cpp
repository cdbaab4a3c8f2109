#include "lib/scheduler_wiring.hpp"

#include <optional>

#include "backup_commands/commands.hpp"
#include "event_consumer/event_consumer.hpp"
#include "host/builder.hpp"
#include "scheduler/runtime.hpp"
#include "scheduler/state.hpp"

namespace velmora::lib {

struct SchedulerWiring::Parts {
  std::shared_ptr<scheduler::SchedulerState> state;
  std::optional<scheduler::EventReceiver> receiver;
};

SchedulerWiring create_scheduler_wiring() {
  auto [sender, receiver] = scheduler::make_event_channel();
  auto parts = std::make_shared<SchedulerWiring::Parts>();
  parts->state = std::make_shared<scheduler::SchedulerState>(std::move(sender));
  parts->receiver.emplace(std::move(receiver));
  return SchedulerWiring{std::move(parts)};
}

void register_scheduler(host::Builder& builder, SchedulerWiring wiring) {
  auto parts = std::move(wiring.parts);
  builder.manage(parts->state);
  builder.invoke_handler(backup_commands::command_handler(
      parts->state, backup_commands::CommandOptions{scheduler::runtime_executor()}));

  // The step owns the second state handle and the receiver; it consumes them on its one run.
  auto pending = std::make_shared<SchedulerWiring::Parts>(std::move(*parts));
  builder.setup([pending](host::App&) {
    if (!pending->receiver) return;
    auto state = std::move(pending->state);
    auto receiver = std::move(*pending->receiver);
    pending->receiver.reset();
    // The join handle is dropped: the reporter runs detached until the process ends.
    (void)event_consumer::spawn_event_consumer(scheduler::runtime_executor(), std::move(state),
                                               std::move(receiver));
  });
}

}  // namespace velmora::lib
