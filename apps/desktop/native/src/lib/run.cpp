#include "lib/run.hpp"

#include <pthread.h>
#include <sodium.h>

#include <optional>
#include <string>

#include "host/app_context.hpp"
#include "host/builder.hpp"
#include "host/embedded.hpp"
#include "host/ipc/heap_trim.hpp"
#include "lib/scheduler_wiring.hpp"
#include "lib/startup.hpp"
#include "log/log.hpp"

namespace velmora::lib {
namespace {

constexpr size_t kContextStackSize = 8 * 1024 * 1024;

struct ContextJob {
  host::DocumentDescriptor documents;
  std::optional<host::AppContext> context;
};

void* build_context(void* data) {
  pthread_setname_np(pthread_self(), "velmora-context");
  auto* job = static_cast<ContextJob*>(data);
  job->context = host::app_context(job->documents);
  return nullptr;
}

// The application context is built on a short-lived thread with a generous stack; start-up
// waits for it.
host::AppContext app_context_on_own_thread() {
  ContextJob job{host::embedded_documents(), std::nullopt};
  pthread_attr_t attr;
  pthread_t thread;
  if (pthread_attr_init(&attr) != 0 || pthread_attr_setstacksize(&attr, kContextStackSize) != 0 ||
      pthread_create(&thread, &attr, build_context, &job) != 0) {
    fatal("unable to create thread with 8MiB stack");
  }
  pthread_attr_destroy(&attr);
  pthread_join(thread, nullptr);
  return std::move(*job.context);
}

}  // namespace

void run() {
  install_fatal_handlers();
  // Before any thread or child exists: every child's exit status must reach us.
  restore_child_signal();
  // Before any thread exists: large read and answer buffers go back to the system when freed,
  // mid-sized ones stay for reuse.
  host::set_heap_limits();
  if (sodium_init() < 0)
    fatal("error while running Velmora desktop: libsodium failed to initialise");

  // Logging: colour from NO_COLOR, filter from VELMORA_LOG, then GLib's records through it.
  log::install_from_env();
  install_glib_log_bridge();

  // Scheduler wiring: the schedule-event channel and the shared scheduler state (with the
  // channel's sender), plus a second handle on the state for the set-up step.
  auto scheduler_wiring = create_scheduler_wiring();

  host::Builder builder;
  for (auto name : {"shell", "fs", "dialog", "store", "updater", "process"}) builder.plugin(name);

  // Scheduler wiring: the first state handle as the host's managed value
  // (builder.manage(state)), the command dispatcher (builder.invoke_handler(...)), and the
  // set-up step holding the second handle and the channel's receiver (builder.setup(...)).
  // The set-up step runs once on the main thread after the main window exists.
  register_scheduler(builder, std::move(scheduler_wiring));

  host::AppContext context = app_context_on_own_thread();

  auto app = std::move(builder).build(std::move(context));
  if (!app) fatal("error while running Velmora desktop: " + app.error());
  (*app)->run();
}

}  // namespace velmora::lib
