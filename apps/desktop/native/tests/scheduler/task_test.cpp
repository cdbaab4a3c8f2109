#include "scheduler/task.hpp"

#include <gtest/gtest.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <stdexcept>

#include "test_limit.hpp"
#include "test_runtime.hpp"

namespace velmora::scheduler {
namespace {

using namespace std::chrono;

boost::asio::awaitable<void> wait_for_ever() {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, hours{24});
  co_await timer.async_wait(boost::asio::use_awaitable);
}

boost::asio::awaitable<void> faulty(const char* what) {
  throw std::runtime_error(what);
  co_return;
}

TEST(Task, AnAbortedTaskEndsQuietly) {
  boost::asio::thread_pool pool{2};
  auto task = spawn_task(pool.get_executor(), wait_for_ever());
  EXPECT_FALSE(task.finished());
  task.abort();
  EXPECT_TRUE(testing::eventually([&] { return task.finished(); }));
}

TEST(TaskDeathTest, AnExceptionInADetachedTaskEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        boost::asio::thread_pool pool{2};
        (void)spawn_task(pool.get_executor(), faulty("fault in an abortable task"));
        pool.join();
      },
      "fault in an abortable task");
  EXPECT_DEATH(
      {
        boost::asio::thread_pool pool{2};
        boost::asio::co_spawn(pool, faulty("fault in a detached task"), fatal_on_exception);
        pool.join();
      },
      "fault in a detached task");
}

}  // namespace
}  // namespace velmora::scheduler
