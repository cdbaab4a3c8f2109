// Six-field cron patterns (seconds first), evaluated on the UTC clock.
#pragma once

#include <array>
#include <bitset>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::scheduler {

class CronPattern {
 public:
  // nullopt when the pattern is rejected; the reason is deliberately not kept.
  static std::optional<CronPattern> parse(std::string_view text);

  // Whether this UTC second matches.
  bool matches(std::chrono::sys_seconds time) const;
  // The first whole second at or after `start` that matches, or nullopt when there is none
  // (a pattern such as the 31st of February never fires).
  std::optional<std::chrono::sys_seconds> next_at_or_after(std::chrono::sys_seconds start) const;

  bool operator==(const CronPattern&) const = default;

 private:
  friend struct CronPatternParser;
  bool day_matches(std::chrono::year_month_day date, std::chrono::weekday weekday) const;
  bool month_day_test(std::chrono::year_month_day date, std::chrono::weekday weekday) const;
  bool week_day_test(std::chrono::year_month_day date, std::chrono::weekday weekday) const;

  std::bitset<60> seconds_;
  std::bitset<60> minutes_;
  std::bitset<24> hours_;
  std::bitset<32> month_days_;       // plain days 1..31
  std::bitset<32> nearest_weekday_;  // nW days 1..31
  bool last_day_ = false;
  std::bitset<13> months_;                         // 1..12
  std::bitset<7> week_days_;                       // 0 = Sunday
  std::bitset<7> last_week_days_;                  // nL
  std::array<std::bitset<7>, 6> nth_week_days_{};  // n#k, k = 1..5
  bool month_day_bare_ = false;
  bool week_day_bare_ = false;
};

}  // namespace velmora::scheduler
