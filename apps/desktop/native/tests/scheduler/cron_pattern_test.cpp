#include "scheduler/cron_pattern.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <random>

#include "turkish_locale.hpp"

namespace velmora::scheduler {
namespace {

using namespace std::chrono;

sys_seconds at(year_month_day date, int h = 0, int m = 0, int s = 0) {
  return sys_days{date} + hours{h} + minutes{m} + seconds{s};
}

// Formatted by hand: fmt would show system-clock times in the local zone.
std::string text(std::optional<sys_seconds> t) {
  if (!t) return "never";
  const auto day = floor<days>(*t);
  const year_month_day ymd{day};
  const hh_mm_ss tod{*t - day};
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02} {}", static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                     tod.hours().count(), tod.minutes().count(), tod.seconds().count(),
                     kDays[weekday{day}.c_encoding()]);
}

// Firings from `start`, each search one second after the previous firing.
std::vector<std::string> firings(std::string_view pattern, sys_seconds start, int n) {
  auto p = CronPattern::parse(pattern);
  EXPECT_TRUE(p.has_value()) << pattern;
  std::vector<std::string> out;
  if (!p) return out;
  for (int i = 0; i < n; ++i) {
    auto next = p->next_at_or_after(start);
    out.push_back(text(next));
    if (!next) break;
    start = *next + seconds{1};
  }
  return out;
}

struct FiringCase {
  const char* pattern;
  sys_seconds start;
  std::vector<std::string> expected;
};

TEST(CronPattern, NextFiringsFromFixedInstants) {
  // 2025-03-01 is a Saturday; 2024 is a leap year.
  const auto sat = at(2025y / March / 1);
  const std::vector<FiringCase> cases = {
      {"0 0 22 * * *", sat, {"2025-03-01 22:00:00 Sat", "2025-03-02 22:00:00 Sun"}},
      {"0 0 22 * * *", at(2025y / March / 1, 22), {"2025-03-01 22:00:00 Sat"}},
      {"0 0 22 * * *", at(2025y / March / 1, 22, 0, 1), {"2025-03-02 22:00:00 Sun"}},
      {"0 0 */4 * * *",
       sat,
       {"2025-03-01 00:00:00 Sat", "2025-03-01 04:00:00 Sat", "2025-03-01 08:00:00 Sat",
        "2025-03-01 12:00:00 Sat", "2025-03-01 16:00:00 Sat", "2025-03-01 20:00:00 Sat",
        "2025-03-02 00:00:00 Sun"}},
      {"0 0 22 * * 1-5",
       sat,
       {"2025-03-03 22:00:00 Mon", "2025-03-04 22:00:00 Tue", "2025-03-05 22:00:00 Wed",
        "2025-03-06 22:00:00 Thu", "2025-03-07 22:00:00 Fri", "2025-03-10 22:00:00 Mon"}},
      {"0 0 22 * * MON-FRI",
       sat,
       {"2025-03-03 22:00:00 Mon", "2025-03-04 22:00:00 Tue", "2025-03-05 22:00:00 Wed",
        "2025-03-06 22:00:00 Thu", "2025-03-07 22:00:00 Fri", "2025-03-10 22:00:00 Mon"}},
      {"0 0 22 * * fri-sun",
       at(2025y / March / 3),
       {"2025-03-07 22:00:00 Fri", "2025-03-08 22:00:00 Sat", "2025-03-09 22:00:00 Sun",
        "2025-03-14 22:00:00 Fri"}},
      {"0 0 22 * * 7", sat, {"2025-03-02 22:00:00 Sun", "2025-03-09 22:00:00 Sun"}},
      {"0 0 22 * * 0", sat, {"2025-03-02 22:00:00 Sun", "2025-03-09 22:00:00 Sun"}},
      {"0 0 22 * * SUN", sat, {"2025-03-02 22:00:00 Sun"}},
      // Both day fields given: both must hold.
      {"0 0 22 1 * 1", sat, {"2025-09-01 22:00:00 Mon", "2025-12-01 22:00:00 Mon"}},
      {"0 0 22 ? * 1", sat, {"2025-03-03 22:00:00 Mon", "2025-03-10 22:00:00 Mon"}},
      {"0 0 22 * * 1", sat, {"2025-03-03 22:00:00 Mon", "2025-03-10 22:00:00 Mon"}},
      {"0 0 22 L * *",
       at(2024y / January / 31, 23),
       {"2024-02-29 22:00:00 Thu", "2024-03-31 22:00:00 Sun", "2024-04-30 22:00:00 Tue"}},
      {"0 0 22 L * *", at(2025y / February / 1), {"2025-02-28 22:00:00 Fri"}},
      {"0 0 22 31 * *",
       at(2025y / April / 1),
       {"2025-05-31 22:00:00 Sat", "2025-07-31 22:00:00 Thu"}},
      {"0 0 22 * * 5L", sat, {"2025-03-28 22:00:00 Fri", "2025-04-25 22:00:00 Fri"}},
      {"0 0 22 * * 1#1",
       sat,
       {"2025-03-03 22:00:00 Mon", "2025-04-07 22:00:00 Mon", "2025-05-05 22:00:00 Mon"}},
      {"0 0 22 * * 5#5",
       at(2025y / January / 1),
       {"2025-01-31 22:00:00 Fri", "2025-05-30 22:00:00 Fri"}},
      // 15 March 2025 is a Saturday, 15 June 2025 a Sunday, 15 May a Thursday.
      {"0 0 22 15W * *",
       sat,
       {"2025-03-14 22:00:00 Fri", "2025-04-15 22:00:00 Tue", "2025-05-15 22:00:00 Thu",
        "2025-06-16 22:00:00 Mon"}},
      // A Saturday 1st moves forward to Monday the 3rd; a Sunday 31st back to Friday the 29th.
      {"0 0 22 1W * *",
       at(2025y / February / 2),
       {"2025-02-03 22:00:00 Mon", "2025-03-03 22:00:00 Mon"}},
      {"0 0 22 31W * *", at(2025y / August / 2), {"2025-08-29 22:00:00 Fri"}},
      {"@daily", sat, {"2025-03-01 00:00:00 Sat", "2025-03-02 00:00:00 Sun"}},
      {"@WEEKLY", sat, {"2025-03-02 00:00:00 Sun", "2025-03-09 00:00:00 Sun"}},
      {"@hourly", at(2025y / March / 1, 5, 30), {"2025-03-01 06:00:00 Sat"}},
      {"@monthly", sat, {"2025-03-01 00:00:00 Sat", "2025-04-01 00:00:00 Tue"}},
      {"@Yearly", sat, {"2026-01-01 00:00:00 Thu"}},
      {"  0 0 22 * jan,JUL *  ", sat, {"2025-07-01 22:00:00 Tue"}},
      {"*/20 59 23 31 12 *",
       at(2025y / December / 31, 23, 59, 30),
       {"2025-12-31 23:59:40 Wed", "2026-12-31 23:59:00 Thu"}},
      {"1-3,,5 0 0 * * *",
       sat,
       {"2025-03-01 00:00:01 Sat", "2025-03-01 00:00:02 Sat", "2025-03-01 00:00:03 Sat",
        "2025-03-01 00:00:05 Sat", "2025-03-02 00:00:01 Sun"}},
      {"10/25 0 0 * * *",
       sat,
       {"2025-03-01 00:00:10 Sat", "2025-03-01 00:00:35 Sat", "2025-03-02 00:00:10 Sun"}},
      {"0 0 0 31 2 *", sat, {"never"}},
      {"0 0 0 29 2 1", sat, {"2044-02-29 00:00:00 Mon"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(firings(c.pattern, c.start, static_cast<int>(c.expected.size())), c.expected);
  }
}

// The table shared with the interface's pattern check: each pattern it names accepted must
// parse, each it names refused must not.
TEST(CronPattern, AcceptsExactlyWhatTheSharedTableAccepts) {
  std::ifstream in(VELMORA_CRON_PATTERN_TABLE);
  ASSERT_TRUE(in) << VELMORA_CRON_PATTERN_TABLE;
  const auto table = nlohmann::json::parse(in);
  const auto& cases = table.at("cases");
  ASSERT_GT(cases.size(), 0u);
  for (const auto& entry : cases) {
    const auto pattern = entry.at("pattern").get<std::string>();
    const bool refused = entry.contains("refused");
    EXPECT_EQ(CronPattern::parse(pattern).has_value(), !refused) << '"' << pattern << '"';
  }
}

TEST(CronPattern, ZeroPaddedNumbersCountByValue) {
  const auto sat = at(2025y / March / 1);
  const std::vector<FiringCase> cases = {
      {"0 0 0000000022 * * *", sat, {"2025-03-01 22:00:00 Sat"}},
      {"00 030 021 * * *", sat, {"2025-03-01 21:30:00 Sat"}},
      {"0 0 0/0000000000004 * * *", sat, {"2025-03-01 00:00:00 Sat", "2025-03-01 04:00:00 Sat"}},
      {"0 0 22 * * 0000000001#01", sat, {"2025-03-03 22:00:00 Mon"}},
      {"0 0 22 015W * *", sat, {"2025-03-14 22:00:00 Fri"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(firings(c.pattern, c.start, static_cast<int>(c.expected.size())), c.expected);
  }
  // Padding never brings a number back into bounds, however long the digits run.
  for (const char* pattern : {"0 0 0000000024 * * *", "0 0 99999999999999999999 * * *",
                              "0 0 */00000000000256 * * *", "0 0 */0000 * * *"}) {
    EXPECT_FALSE(CronPattern::parse(pattern).has_value()) << pattern;
  }
}

TEST(CronPattern, SameAnswersInTheTurkishLocale) {
  testing::TurkishLocale turkish;
  ASSERT_TRUE(turkish.active());
  const auto sat = at(2025y / March / 1);
  // The wizard's quick picks, the jobs list's labelled patterns, and names with a capital I
  // (which the Turkish locale folds to a dotless i).
  const std::vector<FiringCase> cases = {
      {"0 0 * * * *", sat, {"2025-03-01 00:00:00 Sat", "2025-03-01 01:00:00 Sat"}},
      {"0 0 */4 * * *", sat, {"2025-03-01 00:00:00 Sat", "2025-03-01 04:00:00 Sat"}},
      {"0 0 22 * * *", sat, {"2025-03-01 22:00:00 Sat"}},
      {"0 0 22 * * 1", sat, {"2025-03-03 22:00:00 Mon"}},
      {"0 0 21 * * *", sat, {"2025-03-01 21:00:00 Sat"}},
      {"0 30 21 * * *", sat, {"2025-03-01 21:30:00 Sat"}},
      {"0 0 23 * * *", sat, {"2025-03-01 23:00:00 Sat"}},
      {"0 0 20 * * *", sat, {"2025-03-01 20:00:00 Sat"}},
      {"0 0 19 * * *", sat, {"2025-03-01 19:00:00 Sat"}},
      {"0 0 2 * * *", sat, {"2025-03-01 02:00:00 Sat"}},
      {"0 0 8 * * 1", sat, {"2025-03-03 08:00:00 Mon"}},
      {"0 0 */6 * * *", sat, {"2025-03-01 00:00:00 Sat", "2025-03-01 06:00:00 Sat"}},
      {"0 0 22 * * 1-5", sat, {"2025-03-03 22:00:00 Mon"}},
      {"0 0 22 * * MON-FRI", sat, {"2025-03-03 22:00:00 Mon", "2025-03-04 22:00:00 Tue"}},
      {"0 0 22 * * FRI", sat, {"2025-03-07 22:00:00 Fri"}},
      {"0 0 22 * * FRI#2", sat, {"2025-03-14 22:00:00 Fri"}},
      {"@DAILY", sat, {"2025-03-01 00:00:00 Sat", "2025-03-02 00:00:00 Sun"}},
      {"0 0 22 * APR,MAY SAT", sat, {"2025-04-05 22:00:00 Sat"}},
      {"0 0 22 LW * *", sat, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    if (c.expected.empty()) {
      EXPECT_FALSE(CronPattern::parse(c.pattern).has_value());
      continue;
    }
    EXPECT_EQ(firings(c.pattern, c.start, static_cast<int>(c.expected.size())), c.expected);
  }
  // Only ASCII white space separates fields; a no-break space (0xA0 in Latin locales) does not.
  EXPECT_TRUE(CronPattern::parse("\t0 0 22\v* *\f*\r\n").has_value());
  EXPECT_FALSE(CronPattern::parse("0 0 22 * *\xA0*").has_value());
}

TEST(CronPattern, TimeZoneIsNeverApplied) {
  setenv("TZ", "Asia/Tokyo", 1);
  tzset();
  auto p = CronPattern::parse("0 0 22 * * *");
  EXPECT_EQ(text(p->next_at_or_after(at(2025y / March / 1))), "2025-03-01 22:00:00 Sat");
  unsetenv("TZ");
  tzset();
}

// Reference: second-by-second (or day-by-day) scans with the matcher alone.
std::optional<sys_seconds> scan_seconds(const CronPattern& p, sys_seconds from, sys_seconds to) {
  for (auto t = from; t < to; t += seconds{1}) {
    if (p.matches(t)) return t;
  }
  return std::nullopt;
}

std::string random_field(std::mt19937& rng, unsigned low, unsigned high) {
  std::uniform_int_distribution<unsigned> value(low, high);
  switch (rng() % 5) {
    case 0:
      return "*";
    case 1:
      return std::to_string(value(rng));
    case 2: {
      auto a = value(rng), b = value(rng);
      return fmt::format("{}-{}", std::min(a, b), std::max(a, b));
    }
    case 3:
      return fmt::format("*/{}", 1 + rng() % 17);
    default:
      return fmt::format("{},{}", value(rng), value(rng));
  }
}

std::string random_day_field(std::mt19937& rng, bool month_day) {
  if (rng() % 3 == 0) return "*";
  if (month_day) {
    switch (rng() % 4) {
      case 0:
        return "L";
      case 1:
        return fmt::format("{}W", 1 + rng() % 31);
      case 2:
        return random_field(rng, 1, 31);
      default:
        return fmt::format("{},L", 1 + rng() % 31);
    }
  }
  switch (rng() % 4) {
    case 0:
      return fmt::format("{}L", rng() % 8);
    case 1:
      return fmt::format("{}#{}", rng() % 8, 1 + rng() % 5);
    case 2:
      return random_field(rng, 0, 7);
    default:
      return fmt::format("{},{}#2", rng() % 8, rng() % 7);
  }
}

TEST(CronPattern, NextFiringAgreesWithSecondBySecondScan) {
  std::mt19937 rng(20250301);
  const sys_seconds base = at(2024y / February / 27);
  for (int i = 0; i < 60; ++i) {
    // Dense time-of-day fields so that a two-day scan finds firings.
    auto pattern =
        fmt::format("{} {} {} * {} *", random_field(rng, 0, 59), random_field(rng, 0, 59),
                    rng() % 2 ? "*" : random_field(rng, 0, 23), rng() % 2 ? "*" : "2,3");
    auto p = CronPattern::parse(pattern);
    ASSERT_TRUE(p) << pattern;
    const sys_seconds start = base + seconds{rng() % (3 * 86400)};
    const sys_seconds end = start + seconds{2 * 86400};
    auto expected = scan_seconds(*p, start, end);
    auto got = p->next_at_or_after(start);
    if (expected) {
      EXPECT_EQ(text(got), text(expected)) << pattern << " from " << text(start);
    } else {
      EXPECT_TRUE(!got || *got >= end) << pattern << " from " << text(start);
    }
  }
}

TEST(CronPattern, NextFiringAgreesWithDayByDayScanForDayRules) {
  std::mt19937 rng(7);
  for (int i = 0; i < 300; ++i) {
    auto pattern =
        fmt::format("0 0 0 {} {} {}", random_day_field(rng, true),
                    rng() % 3 ? "*" : random_field(rng, 1, 12), random_day_field(rng, false));
    auto p = CronPattern::parse(pattern);
    ASSERT_TRUE(p) << pattern;
    const sys_seconds start = at(2023y / January / 1) + days{rng() % 900};
    const sys_seconds end = start + days{3 * 366};
    std::optional<sys_seconds> expected;
    for (auto t = start; t < end; t += days{1}) {
      if (p->matches(t)) {
        expected = t;
        break;
      }
    }
    auto got = p->next_at_or_after(start);
    if (expected) {
      EXPECT_EQ(text(got), text(expected)) << pattern << " from " << text(start);
    } else {
      EXPECT_TRUE(!got || *got >= end) << pattern << " from " << text(start);
    }
  }
}

}  // namespace
}  // namespace velmora::scheduler
