#include "host/ipc/gtk/main_queue.hpp"

#include <glib.h>

#include <deque>
#include <mutex>

namespace velmora::host {

namespace {

std::mutex g_mutex;
std::deque<std::function<void()>> g_jobs;
bool g_scheduled = false;

gboolean drain(gpointer) {
  for (;;) {
    std::deque<std::function<void()>> batch;
    {
      std::lock_guard lock(g_mutex);
      if (g_jobs.empty()) {
        g_scheduled = false;
        return G_SOURCE_REMOVE;
      }
      batch.swap(g_jobs);
    }
    for (auto& job : batch) job();
  }
}

}  // namespace

void post_to_main(std::function<void()> job) {
  std::lock_guard lock(g_mutex);
  g_jobs.push_back(std::move(job));
  if (!g_scheduled) {
    g_scheduled = true;
    // One source drains the whole queue, so jobs keep their order.
    g_idle_add_full(G_PRIORITY_DEFAULT, drain, nullptr, nullptr);
  }
}

}  // namespace velmora::host
