#include "host/ipc/heap_trim.hpp"

#include <malloc.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "log/log.hpp"

namespace velmora::host {

namespace {

constexpr std::string_view kTarget = "velmora_desktop_lib::host::ipc";

struct Trimmer {
  std::mutex mutex;
  std::condition_variable wake;
  bool pending = false;
  bool started = false;
};

// Never destroyed: its thread may still wait on it while the program exits.
Trimmer& trimmer() {
  static auto* const t = new Trimmer;
  return *t;
}

void trim_when_asked(Trimmer& t) {
  for (;;) {
    {
      std::unique_lock lock(t.mutex);
      t.wake.wait(lock, [&] { return t.pending; });
      t.pending = false;
    }
    const auto start = std::chrono::steady_clock::now();
#ifdef __GLIBC__
    const bool released = malloc_trim(0) != 0;
#else
    const bool released = false;
#endif
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - start);
    log::debug(kTarget, "heap trimmed",
               {{"released", released ? "yes" : "no"}, {"us", std::to_string(took.count())}});
  }
}

}  // namespace

void set_heap_limits() {
#ifdef __GLIBC__
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(kMappedBlockBytes));
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(kKeptTopBytes));
#endif
}

void request_heap_trim() {
  auto& t = trimmer();
  std::lock_guard lock(t.mutex);
  t.pending = true;
  if (!t.started) {
    try {
      std::thread(trim_when_asked, std::ref(t)).detach();
      t.started = true;
    } catch (const std::system_error&) {
      return;  // no thread now: the next request tries again
    }
  }
  t.wake.notify_one();
}

void trim_heap_after(std::size_t bytes, const std::function<void()>& request) {
  if (bytes > kTrimAfterBytes && request) request();
}

}  // namespace velmora::host
