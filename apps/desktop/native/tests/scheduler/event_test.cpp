#include "scheduler/event.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <future>
#include <thread>

#include "test_log.hpp"
#include "test_runtime.hpp"

namespace velmora::scheduler {
namespace {

using namespace std::chrono;
using testing::LogCapture;

TEST(FiredAt, FractionOnlyWhenNonZeroAndAlwaysPlusZeroOffset) {
  const sys_seconds base = sys_days{2025y / March / 1} + hours{22};
  const struct {
    nanoseconds offset;
    const char* text;
  } cases[] = {
      {nanoseconds{0}, "2025-03-01T22:00:00+00:00"},
      {milliseconds{250}, "2025-03-01T22:00:00.250+00:00"},
      {microseconds{123}, "2025-03-01T22:00:00.000123+00:00"},
      {nanoseconds{1}, "2025-03-01T22:00:00.000000001+00:00"},
      {nanoseconds{123456789}, "2025-03-01T22:00:00.123456789+00:00"},
      {microseconds{500100}, "2025-03-01T22:00:00.500100+00:00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_fired_at(system_clock::time_point(base) +
                              duration_cast<system_clock::duration>(c.offset)),
              c.text);
  }
  EXPECT_EQ(format_fired_at(system_clock::time_point(sys_days{1999y / December / 31} + hours{23} +
                                                     minutes{59} + seconds{59})),
            "1999-12-31T23:59:59+00:00");
}

TEST(EventChannel, FifoWithManySendersAndClosedForReceiverWhenSendersGone) {
  auto [tx, rx] = make_event_channel();
  {
    EventSender second = tx;
    ASSERT_TRUE(tx.send({"a", "A", "t1"}));
    ASSERT_TRUE(second.send({"b", "B", "t2"}));
  }
  ASSERT_TRUE(tx.send({"c", "C", "t3"}));
  boost::asio::thread_pool pool(2);
  auto first = testing::run_on(pool, rx.receive());
  ASSERT_TRUE(first);
  EXPECT_EQ(first->job_id, "a");
  EXPECT_EQ(rx.try_receive()->job_id, "b");
  { auto gone = std::move(tx); }
  // Queued events still arrive after the last sender is gone; then the end.
  EXPECT_EQ(testing::run_on(pool, rx.receive())->job_id, "c");
  EXPECT_FALSE(testing::run_on(pool, rx.receive()).has_value());
}

TEST(EventChannel, WaitingReceiverWakesOnSendFromAnotherThread) {
  auto [tx, rx] = make_event_channel();
  boost::asio::thread_pool pool(2);
  auto pending = boost::asio::co_spawn(pool, rx.receive(), boost::asio::use_future);
  std::thread sender([tx = tx] {
    std::this_thread::sleep_for(milliseconds(20));
    EXPECT_TRUE(tx.send({"j1", "Job", "t"}));
  });
  auto got = pending.get();
  sender.join();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->job_id, "j1");
}

TEST(EventChannel, ReceiveCanBeCancelled) {
  auto [tx, rx] = make_event_channel();
  boost::asio::thread_pool pool(2);
  auto strand = boost::asio::make_strand(pool);
  boost::asio::cancellation_signal signal;
  std::promise<bool> ended;
  boost::asio::co_spawn(
      strand, rx.receive(),
      boost::asio::bind_cancellation_slot(
          signal.slot(), [&](std::exception_ptr e, auto) { ended.set_value(e != nullptr); }));
  std::this_thread::sleep_for(milliseconds(10));
  boost::asio::post(strand, [&] { signal.emit(boost::asio::cancellation_type::terminal); });
  EXPECT_TRUE(ended.get_future().get());
}

TEST(JobTick, EachInvocationSendsOneEventAndClosedChannelLogsOnce) {
  auto [tx, rx] = make_event_channel();
  JobTick tick{"j1", "Muhasebe", tx};
  boost::asio::thread_pool pool(2);
  testing::run_on(pool, tick(std::string("cron-1"), nullptr));
  testing::run_on(pool, tick(std::string("cron-1"), nullptr));
  auto first = rx.try_receive();
  auto second = rx.try_receive();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->job_id, "j1");
  EXPECT_EQ(first->job_name, "Muhasebe");
  EXPECT_TRUE(first->fired_at.ends_with("+00:00"));
  EXPECT_FALSE(rx.try_receive());
  EXPECT_EQ(tick.job_id, "j1");

  LogCapture log;
  { auto gone = std::move(rx); }
  EXPECT_TRUE(tx.is_closed());
  testing::run_on(pool, tick(std::string("cron-1"), nullptr));
  auto lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(
      lines[0].find(
          "ERROR velmora_desktop_lib::scheduler: scheduler event send failed error=channel closed"),
      std::string::npos)
      << lines[0];
}

TEST(JobTick, FiredAtIsTheSendTime) {
  auto [tx, rx] = make_event_channel();
  send_tick_event(
      "j2", "Mail", tx,
      system_clock::time_point(sys_days{2025y / March / 1} + hours{22}) + milliseconds{250});
  EXPECT_EQ(rx.try_receive()->fired_at, "2025-03-01T22:00:00.250+00:00");
}

}  // namespace
}  // namespace velmora::scheduler
