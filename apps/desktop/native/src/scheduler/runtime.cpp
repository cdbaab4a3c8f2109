#include "scheduler/runtime.hpp"

#include <algorithm>
#include <boost/asio/thread_pool.hpp>
#include <thread>

namespace velmora::scheduler {

boost::asio::any_io_executor runtime_executor() {
  // Never destroyed: detached tasks (the reporter, heartbeats) may be running when the process
  // exits, and tearing the pool down under them would only race with exit.
  static auto* pool =
      new boost::asio::thread_pool(std::max(2u, std::thread::hardware_concurrency()));
  return pool->get_executor();
}

}  // namespace velmora::scheduler
