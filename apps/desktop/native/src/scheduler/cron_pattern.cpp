/*
 * Parses six-field cron expressions (second, minute, hour, day of month, month, day of week) into
 * bitsets, then tests a time or finds the next matching time. Parsing first normalises the text:
 * it trims it, turns '?' into '*', expands @ nicknames, lowercases it and replaces names with
 * numbers. It then splits on whitespace, parses each field's comma-separated parts into a
 * FieldSet, and narrows each set into CronPattern's fixed-size bitsets. Day-of-month extras (L,
 * nW) and day-of-week extras (nL, n#k) are kept in their own sets, and when both day fields are
 * restricted a day must satisfy both. next_at_or_after walks forward day by day, skipping months
 * that are not selected, and on a matching day takes the earliest hour, minute and second at or
 * after the start.
 */
#include "scheduler/cron_pattern.hpp"

#include <algorithm>
#include <vector>

#include "text/ascii.hpp"

namespace velmora::scheduler {

using namespace std::chrono;

namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

using text::ascii_lower;
using text::is_ascii_space;

// Any run of decimal digits, leading zeros included ("0000000042" is 42). A value past every
// field's bounds saturates instead of wrapping, so that the bounds check rejects it.
std::optional<unsigned> decimal(std::string_view text) {
  if (text.empty()) return std::nullopt;
  constexpr unsigned kSaturated = 1'000'000;
  unsigned value = 0;
  for (char c : text) {
    if (!text::is_ascii_digit(c)) return std::nullopt;
    value = std::min(kSaturated, value * 10 + static_cast<unsigned>(c - '0'));
  }
  return value;
}

// Always returns at least one piece, and leading, trailing or doubled separators give empty
// pieces: "1,,2" gives "1", "", "2".
std::vector<std::string_view> split(std::string_view text, char by) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    size_t at = text.find(by, start);
    parts.push_back(text.substr(start, at == std::string_view::npos ? text.npos : at - start));
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  return parts;
}

enum class FieldKind { second, minute, hour, month_day, month, week_day };

struct Bounds {
  unsigned low, high;
};

Bounds bounds(FieldKind kind) {
  switch (kind) {
    case FieldKind::second:
    case FieldKind::minute:
      return {0, 59};
    case FieldKind::hour:
      return {0, 23};
    case FieldKind::month_day:
      return {1, 31};
    case FieldKind::month:
      return {1, 12};
    case FieldKind::week_day:
      // 7 is accepted for the day of week and folded into 0 in parse_field.
      return {0, 7};
  }
  return {0, 0};
}

// What one field selects, before it is stored in the pattern's own form.
struct FieldSet {
  // Bits are indexed by the value itself, so index 0 goes unused for month and day of month. 64
  // bits cover every bound up to 59.
  std::bitset<64> plain;
  std::bitset<64> nearest_weekday;
  std::bitset<8> last;
  // Indexed by occurrence k from 1 to 5; index 0 is never set.
  std::array<std::bitset<8>, 6> nth{};
  bool last_day = false;
};

bool parse_part(std::string_view part, FieldKind kind, FieldSet& out) {
  const auto [low, high] = bounds(kind);
  auto in_bounds = [&](unsigned v) { return v >= low && v <= high; };

  if (part.find('/') != part.npos) {
    auto pieces = split(part, '/');
    if (pieces.size() != 2) return false;
    auto step = decimal(pieces[1]);
    if (!step || *step < 1 || *step > 255) return false;
    unsigned start = low, end = high;
    if (pieces[0] != "*") {
      if (pieces[0].find('-') != pieces[0].npos) {
        auto range = split(pieces[0], '-');
        if (range.size() != 2) return false;
        auto a = decimal(range[0]), b = decimal(range[1]);
        if (!a || !b) return false;
        start = *a;
        end = *b;
      } else {
        auto a = decimal(pieces[0]);
        if (!a) return false;
        start = *a;
      }
    }
    if (!in_bounds(start) || !in_bounds(end) || start > end) return false;
    for (unsigned v = start; v <= end; v += *step) out.plain.set(v);
    return true;
  }
  // Ranges are checked before the W, L and # forms, so "1-5l" lands here and fails in decimal.
  if (part.find('-') != part.npos) {
    auto range = split(part, '-');
    if (range.size() != 2) return false;
    auto a = decimal(range[0]), b = decimal(range[1]);
    if (!a || !b || !in_bounds(*a) || !in_bounds(*b) || *a > *b) return false;
    for (unsigned v = *a; v <= *b; ++v) out.plain.set(v);
    return true;
  }
  if (part.find('w') != part.npos) {
    // The text is lowercase by now. W must be the last character and is only allowed in the day of
    // month, so "1w5" is rejected.
    if (kind != FieldKind::month_day || part.back() != 'w') return false;
    auto n = decimal(part.substr(0, part.size() - 1));
    if (!n || *n < 1 || *n > 31) return false;
    out.nearest_weekday.set(*n);
    return true;
  }
  if (part == "l") {
    // Only the day of month knows a last day; elsewhere a lone L would select nothing.
    if (kind != FieldKind::month_day) return false;
    out.last_day = true;
    return true;
  }
  // "nL" in the day of week selects the last such weekday of the month, for example "5l" for the
  // last Friday.
  if (part.back() == 'l') {
    if (kind != FieldKind::week_day) return false;
    auto n = decimal(part.substr(0, part.size() - 1));
    if (!n || !in_bounds(*n)) return false;
    out.last.set(*n);
    return true;
  }
  if (part.find('#') != part.npos) {
    // "n#k" selects the k-th such weekday of the month, for example "1#2" for the second Monday,
    // with k from 1 to 5.
    if (kind != FieldKind::week_day) return false;
    auto pieces = split(part, '#');
    if (pieces.size() != 2) return false;
    auto n = decimal(pieces[0]), k = decimal(pieces[1]);
    if (!n || !k || !in_bounds(*n) || *k < 1 || *k > 5) return false;
    out.nth[*k].set(*n);
    return true;
  }
  auto v = decimal(part);
  if (!v || !in_bounds(*v)) return false;
  out.plain.set(*v);
  return true;
}

std::optional<FieldSet> parse_field(std::string_view field, FieldKind kind) {
  FieldSet set;
  // "*" fills the whole range, which for day of week includes 7 before the fold below.
  if (field == "*") {
    const auto [low, high] = bounds(kind);
    for (unsigned v = low; v <= high; ++v) set.plain.set(v);
  } else {
    for (auto part : split(field, ',')) {
      // Empty parts are skipped, so a field of only commas parses and selects nothing.
      if (part.empty()) continue;
      if (!parse_part(part, kind, set)) return std::nullopt;
    }
  }
  if (kind == FieldKind::week_day) {
    // 7 is another name for Sunday.
    if (set.plain.test(7)) set.plain.set(0).reset(7);
    if (set.last.test(7)) set.last.set(0).reset(7);
    for (auto& nth : set.nth) {
      if (nth.test(7)) nth.set(0).reset(7);
    }
  }
  return set;
}

template <size_t N>
std::bitset<N> narrow(const std::bitset<64>& bits) {
  std::bitset<N> out;
  for (size_t i = 0; i < N; ++i) out[i] = bits[i];
  return out;
}

// Drops index 7, which parse_field has already folded into 0.
std::bitset<7> narrow7(const std::bitset<8>& bits) {
  std::bitset<7> out;
  for (size_t i = 0; i < 7; ++i) out[i] = bits[i];
  return out;
}

unsigned days_in_month(year_month_day date) {
  // year/month/last gives the month's last day, for example 29 for February of a leap year.
  return static_cast<unsigned>((date.year() / date.month() / last).day());
}

}  // namespace

struct CronPatternParser {
  static std::optional<CronPattern> parse(std::string_view input) {
    size_t begin = 0, end = input.size();
    while (begin < end && is_ascii_space(input[begin])) ++begin;
    while (end > begin && is_ascii_space(input[end - 1])) --end;
    std::string text(input.substr(begin, end - begin));
    if (text.empty()) return std::nullopt;
    // '?' is turned into '*' before nickname lookup and before the bare-field checks below, so "?"
    // counts as bare.
    replace_all(text, "?", "*");
    // A nickname must be the whole trimmed text, compared without case. An unknown @ word is left
    // as it is and fails field parsing later.
    if (text.find('@') != text.npos) {
      static constexpr std::pair<std::string_view, std::string_view> kNicknames[] = {
          {"@yearly", "0 0 0 1 1 *"}, {"@annually", "0 0 0 1 1 *"}, {"@monthly", "0 0 0 1 * *"},
          {"@weekly", "0 0 0 * * 0"}, {"@daily", "0 0 0 * * *"},    {"@hourly", "0 0 * * * *"},
      };
      const auto folded = ascii_lower(text);
      for (auto [nick, form] : kNicknames) {
        if (folded == nick) {
          text = form;
          break;
        }
      }
    }
    text = ascii_lower(text);
    // Runs before the name table so that "mon-sun" becomes "1-7" instead of "1-0", which the range
    // check (a > b) would reject.
    replace_all(text, "-sun", "-7");
    static constexpr std::pair<std::string_view, std::string_view> kNames[] = {
        {"sun", "0"}, {"mon", "1"},  {"tue", "2"},  {"wed", "3"},  {"thu", "4"},
        {"fri", "5"}, {"sat", "6"},  {"jan", "1"},  {"feb", "2"},  {"mar", "3"},
        {"apr", "4"}, {"may", "5"},  {"jun", "6"},  {"jul", "7"},  {"aug", "8"},
        {"sep", "9"}, {"oct", "10"}, {"nov", "11"}, {"dec", "12"},
    };
    // Names are replaced as substrings anywhere in the text, and day and month names share numbers
    // ("mon" and "jan" both become 1). The field position then decides the meaning.
    for (auto [name, number] : kNames) replace_all(text, name, number);

    std::vector<std::string_view> fields;
    std::string_view rest(text);
    while (!rest.empty()) {
      size_t skip = 0;
      while (skip < rest.size() && is_ascii_space(rest[skip])) ++skip;
      rest.remove_prefix(skip);
      if (rest.empty()) break;
      size_t len = 0;
      while (len < rest.size() && !is_ascii_space(rest[len])) ++len;
      fields.push_back(rest.substr(0, len));
      rest.remove_prefix(len);
    }
    // Exactly six fields are needed; the common five-field form without seconds is rejected.
    if (fields.size() != 6) return std::nullopt;

    static constexpr FieldKind kKinds[] = {FieldKind::second, FieldKind::minute,
                                           FieldKind::hour,   FieldKind::month_day,
                                           FieldKind::month,  FieldKind::week_day};
    std::array<FieldSet, 6> sets;
    for (size_t i = 0; i < 6; ++i) {
      auto set = parse_field(fields[i], kKinds[i]);
      if (!set) return std::nullopt;
      sets[i] = *set;
    }
    CronPattern p;
    p.seconds_ = narrow<60>(sets[0].plain);
    p.minutes_ = narrow<60>(sets[1].plain);
    p.hours_ = narrow<24>(sets[2].plain);
    p.month_days_ = narrow<32>(sets[3].plain);
    p.nearest_weekday_ = narrow<32>(sets[3].nearest_weekday);
    p.last_day_ = sets[3].last_day;
    p.months_ = narrow<13>(sets[4].plain);
    p.week_days_ = narrow<7>(sets[5].plain);
    p.last_week_days_ = narrow7(sets[5].last);
    for (size_t k = 1; k <= 5; ++k) p.nth_week_days_[k] = narrow7(sets[5].nth[k]);
    p.month_day_bare_ = fields[3] == "*";
    p.week_day_bare_ = fields[5] == "*";
    return p;
  }
};

std::optional<CronPattern> CronPattern::parse(std::string_view text) {
  return CronPatternParser::parse(text);
}

bool CronPattern::month_day_test(year_month_day date, weekday wd) const {
  const unsigned d = static_cast<unsigned>(date.day());
  const unsigned dim = days_in_month(date);
  if (month_days_.test(d)) return true;
  if (last_day_ && d == dim) return true;
  if (nearest_weekday_.any()) {
    const unsigned wd_index = wd.c_encoding();
    // A nearest-weekday rule only ever lands on Monday to Friday, so a weekend day cannot match
    // it; plain days and L were already tested above.
    if (wd_index == 0 || wd_index == 6) return false;
    // The weekday of day n in this month, from the candidate's own weekday.
    for (unsigned n = 1; n <= dim; ++n) {
      if (!nearest_weekday_.test(n)) continue;
      // Adding 35 keeps the value non-negative, since n − d is at least −30. For example, with d =
      // 10 on a Wednesday (3) and n = 15, (3 + 35 + 15 − 10) % 7 = 1, so the 15th is a Monday.
      const unsigned n_wd = (wd_index + 7 * 5 + n - d) % 7;
      unsigned target = n;
      // With 15W, if the 15th is a Saturday the match is the 14th. 1W on a Saturday moves forward
      // to Monday the 3rd, so it stays in the month.
      if (n_wd == 6)
        target = n == 1 ? 3 : n - 1;  // Saturday: Friday before, or Monday 3rd
      else if (n_wd == 0)
        target = n == dim ? n - 2 : n + 1;  // Sunday: Monday after, or Friday
      if (target == d) return true;
    }
  }
  return false;
}

bool CronPattern::week_day_test(year_month_day date, weekday wd) const {
  const unsigned w = wd.c_encoding();
  const unsigned d = static_cast<unsigned>(date.day());
  if (week_days_.test(w)) return true;
  // This is the last occurrence when the same weekday a week later would fall past the month's
  // end.
  if (last_week_days_.test(w) && d + 7 > days_in_month(date)) return true;
  // The occurrence number of this weekday within the month: days 1–7 give 1, days 8–14 give 2, and
  // days 29–31 give 5.
  const unsigned k = (d - 1) / 7 + 1;
  return k <= 5 && nth_week_days_[k].test(w);
}

bool CronPattern::day_matches(year_month_day date, weekday wd) const {
  // A bare day field places no constraint; when both are restricted, both tests must pass.
  if (month_day_bare_ && week_day_bare_) return true;
  if (month_day_bare_) return week_day_test(date, wd);
  if (week_day_bare_) return month_day_test(date, wd);
  return month_day_test(date, wd) && week_day_test(date, wd);
}

bool CronPattern::matches(sys_seconds time) const {
  // floor<days> rounds toward the past, so times before the epoch still give a time of day from 0
  // to 86399 seconds.
  const auto day = floor<days>(time);
  const year_month_day date{day};
  const hh_mm_ss tod{time - day};
  return seconds_.test(static_cast<size_t>(tod.seconds().count())) &&
         minutes_.test(static_cast<size_t>(tod.minutes().count())) &&
         hours_.test(static_cast<size_t>(tod.hours().count())) &&
         months_.test(static_cast<unsigned>(date.month())) && day_matches(date, weekday{day});
}

namespace {

// The first selected value at or after `from`, if any.
template <size_t N>
std::optional<unsigned> first_from(const std::bitset<N>& bits, unsigned from) {
  for (unsigned v = from; v < N; ++v) {
    if (bits.test(v)) return v;
  }
  return std::nullopt;
}

}  // namespace

std::optional<sys_seconds> CronPattern::next_at_or_after(sys_seconds start) const {
  // An empty set here means no time can ever match. Empty day-of-month or day-of-week sets are not
  // caught here, so such patterns only end when the search limit is reached.
  if (seconds_.none() || minutes_.none() || hours_.none() || months_.none()) return std::nullopt;

  sys_days day = floor<days>(start);
  seconds from = start - day;  // time of day to search from on the first day
  // The Gregorian calendar repeats every 400 years, so a pattern that matches nothing in that
  // span never matches.
  const sys_days limit = day + days{146097 + 366};
  while (day < limit) {
    const year_month_day date{day};
    if (!months_.test(static_cast<unsigned>(date.month()))) {
      // Skip to the first day of the next month.
      const auto next_month = date.year() / date.month() / 1 + months{1};
      day = sys_days{next_month};
      from = seconds{0};
      continue;
    }
    if (day_matches(date, weekday{day})) {
      // from is the start's time of day on the first day only and is reset to midnight for every
      // later day.
      const hh_mm_ss tod{from};
      auto h = static_cast<unsigned>(tod.hours().count());
      auto m = static_cast<unsigned>(tod.minutes().count());
      auto s = static_cast<unsigned>(tod.seconds().count());
      // When a stage runs out, the search carries to the next higher unit with the lower ones
      // reset. Once h passes 23, first_from finds no hour and the loop moves on to the next day.
      // For "0 30 9 * * *" from 09:45:00, no minute is left in hour 9, hour 10 and later have no
      // match, and the result is 09:30:00 the next day.
      for (;;) {
        auto hh = first_from(hours_, h);
        if (!hh) break;
        if (*hh != h) {
          h = *hh;
          m = 0;
          s = 0;
        }
        auto mm = first_from(minutes_, m);
        if (!mm) {
          ++h;
          m = 0;
          s = 0;
          continue;
        }
        if (*mm != m) {
          m = *mm;
          s = 0;
        }
        auto ss = first_from(seconds_, s);
        if (!ss) {
          ++m;
          s = 0;
          if (m >= 60) {
            ++h;
            m = 0;
          }
          continue;
        }
        // The result can equal start itself, because every search starts at the start's own time
        // of day.
        return day + hours{h} + minutes{m} + seconds{*ss};
      }
    }
    day += days{1};
    from = seconds{0};
  }
  return std::nullopt;
}

}  // namespace velmora::scheduler
