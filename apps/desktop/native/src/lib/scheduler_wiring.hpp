// Connects the backup-job scheduler to the host: the schedule-event channel, the shared
// scheduler state, the command dispatcher, and the set-up step that starts the run reporter.
#pragma once

#include <memory>

namespace velmora::host {
class Builder;
}

namespace velmora::lib {

// The channel and the scheduler state, made before the host builder.
struct SchedulerWiring {
  struct Parts;
  std::shared_ptr<Parts> parts;
};

// Creates the unbounded schedule-event channel, then the state holding its sender.
SchedulerWiring create_scheduler_wiring();

// Registers the state as the host's managed value, the command dispatcher, and the set-up step
// (run once on the main thread after the main window exists), which starts the run reporter
// with the channel's receiver. A host torn down before the step runs releases both.
void register_scheduler(host::Builder& builder, SchedulerWiring wiring);

}  // namespace velmora::lib
