// How long a test may wait for work that takes longer the busier the machine is: until shortly
// before the suite would end the test, never a window of its own that a loaded machine can
// outlast. The limit is VELMORA_TEST_LIMIT_SECONDS, which scripts/test also hands ctest as
// each test's time-out.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string_view>
#include <thread>

namespace velmora::testing {

// The suite's time-out for one test.
inline std::chrono::seconds test_limit() {
  constexpr std::chrono::seconds fallback{300};  // scripts/test's, for runs by hand
  const char* text = std::getenv("VELMORA_TEST_LIMIT_SECONDS");
  if (text == nullptr) return fallback;
  const std::string_view s(text);
  long seconds = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), seconds);
  if (ec != std::errc() || end != s.data() + s.size() || seconds <= 0) return fallback;
  return std::chrono::seconds(seconds);
}

// A tenth of the limit before the running test's time is up: a wait that gives up then still
// says what it waited for before the test is ended.
inline std::chrono::steady_clock::time_point test_deadline() {
  using namespace std::chrono;
  const auto limit = duration_cast<milliseconds>(test_limit());
  milliseconds spent{0};
  if (const auto* test = ::testing::UnitTest::GetInstance()->current_test_info()) {
    // gtest keeps the test's start by the wall clock.
    const auto now = duration_cast<milliseconds>(system_clock::now().time_since_epoch());
    spent = std::max(milliseconds{0}, now - milliseconds{test->result()->start_timestamp()});
  }
  return steady_clock::now() + limit - limit / 10 - spent;
}

// What is left until the deadline, for time-outs of the code under test that a test does not
// mean to reach.
inline std::chrono::milliseconds time_left() {
  using namespace std::chrono;
  return std::max(milliseconds{1},
                  duration_cast<milliseconds>(test_deadline() - steady_clock::now()));
}

// Polls until `done` holds or the deadline passes; returns whether it held.
inline bool eventually(const std::function<bool()>& done) {
  const auto end = test_deadline();
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return done();
}

}  // namespace velmora::testing
