/*
 * Keeps one immutable Config (filter, colour flag, output stream) behind an atomic pointer. Until
 * install succeeds, readers get a static default whose filter enables info and above. write checks
 * the filter, formats the line with format_line, and writes it under a mutex so lines from
 * different threads do not interleave. Filter::parse turns a comma-separated directive list into
 * directives ordered longest target first, and a filter check uses the first directive whose
 * target is a prefix of the event's target.
 */
#include "log/log.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <mutex>

#include "text/ascii.hpp"

namespace velmora::log {
namespace {

struct Config {
  Filter filter;
  bool colour = false;
  std::FILE* out = nullptr;
};

// A function-local static exists on first use, so logging during static initialisation still finds
// a valid default.
const Config* default_config() {
  static const Config config{Filter::from_env_value(std::nullopt), false, nullptr};
  return &config;
}

// Installed once and never freed: threads may be logging while the process exits.
std::atomic<const Config*> g_config{nullptr};
std::mutex g_write_mutex;

const Config& config() {
  // Acquire pairs with the acq_rel exchange in install, so a reader that sees the pointer also
  // sees the fully built Config.
  const Config* c = g_config.load(std::memory_order_acquire);
  return c ? *c : *default_config();
}

// A lead byte in 0x80–0xBF or 0xF8–0xFF is rejected. For example, "\xC3\xA9" gives cp = (0x03 <<
// 6) | 0x29 = 0xE9, which is valid, while "\xC0\x80" decodes to 0 in two bytes and is rejected as
// overlong.
bool valid_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    size_t len;
    char32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + len > s.size()) return false;
    for (size_t k = 1; k < len; ++k) {
      auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not Unicode text.
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
        (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
      return false;
    }
    i += len;
  }
  return true;
}

// The outer nullopt means the word is not a level. An engaged result holding an empty Level means
// "off". Matching ignores ASCII case.
std::optional<std::optional<Level>> parse_level(std::string_view text) {
  const std::string lower = text::ascii_lower(text);
  if (lower == "off") return std::optional<Level>{};
  if (lower == "error") return Level::error;
  if (lower == "warn") return Level::warn;
  if (lower == "info") return Level::info;
  if (lower == "debug") return Level::debug;
  if (lower == "trace") return Level::trace;
  return std::nullopt;
}

bool valid_target(std::string_view target) {
  if (target.empty()) return false;
  return std::ranges::all_of(target, [](unsigned char c) {
    return text::is_ascii_alnum(static_cast<char>(c)) || c == '_' || c == ':' || c == '-' ||
           c == '.';
  });
}

// A piece without '=' is tried first as a level name, which gives a directive with an empty target
// that covers every target. "a=b=c" splits at the first '=', so its level "b=c" fails. "=info"
// fails because an empty target is not valid.
std::optional<Directive> parse_directive(std::string_view piece) {
  auto eq = piece.find('=');
  if (eq == std::string_view::npos) {
    if (auto level = parse_level(piece)) return Directive{"", *level};
    // A bare target enables everything below it.
    if (valid_target(piece)) return Directive{std::string(piece), Level::trace};
    return std::nullopt;
  }
  auto target = piece.substr(0, eq);
  auto level = parse_level(piece.substr(eq + 1));
  if (!level || !valid_target(target)) return std::nullopt;
  return Directive{std::string(target), *level};
}

// ANSI colour escapes, one per level; each coloured span is closed with kReset.
std::string_view level_colour(Level level) {
  switch (level) {
    case Level::trace:
      return "\x1b[35m";
    case Level::debug:
      return "\x1b[34m";
    case Level::info:
      return "\x1b[32m";
    case Level::warn:
      return "\x1b[33m";
    case Level::error:
      return "\x1b[31m";
  }
  return "";
}

constexpr std::string_view kDim = "\x1b[2m";
constexpr std::string_view kReset = "\x1b[0m";

}  // namespace

std::string_view level_name(Level level) {
  switch (level) {
    case Level::trace:
      return "TRACE";
    case Level::debug:
      return "DEBUG";
    case Level::info:
      return "INFO";
    case Level::warn:
      return "WARN";
    case Level::error:
      return "ERROR";
  }
  return "?";
}

std::optional<Filter> Filter::parse(std::string_view directives) {
  Filter filter;
  size_t start = 0;
  // Using <= lets the loop see the piece after a trailing comma. "a," yields "a" and an empty
  // piece, and an empty input yields one empty piece and so no directives.
  while (start <= directives.size()) {
    auto comma = directives.find(',', start);
    // Only empty pieces are skipped; a blank is no directive, so " " falls back to "info"
    // instead of silencing every event.
    auto piece = directives.substr(
        start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    if (!piece.empty()) {
      auto directive = parse_directive(piece);
      if (!directive) return std::nullopt;
      // A later directive for the same target replaces the earlier one.
      std::erase_if(filter.directives_,
                    [&](const Directive& d) { return d.target == directive->target; });
      filter.directives_.push_back(std::move(*directive));
    }
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  // A stable sort by descending target length, so the most specific target is tried first and
  // equal lengths keep their parse order. "info,net=debug" becomes [net=debug, =info]: a debug
  // event for "net::io" matches "net" and is written, while one for "ui" falls to info and is
  // dropped.
  std::ranges::stable_sort(filter.directives_, [](const Directive& a, const Directive& b) {
    return a.target.size() > b.target.size();
  });
  return filter;
}

Filter Filter::from_env_value(std::optional<std::string_view> value) {
  if (value && valid_utf8(*value)) {
    // One malformed directive discards the whole value, not just that piece.
    if (auto parsed = parse(*value)) return *parsed;
  }
  Filter fallback;
  fallback.directives_.push_back(Directive{"", Level::info});
  return fallback;
}

bool Filter::enabled(Level level, std::string_view target) const {
  for (const auto& d : directives_) {
    // The first prefix match decides. A directive with an empty level disables its targets. The
    // prefix test is on raw characters, so "net" also matches "network". No match means disabled.
    if (target.starts_with(d.target)) return d.level && level >= *d.level;
  }
  return false;
}

std::optional<Level> Filter::max_level() const {
  std::optional<Level> most;
  for (const auto& d : directives_) {
    // The smallest enum value is the most verbose, so this keeps the minimum over directives that
    // are not "off".
    if (d.level && (!most || *d.level < *most)) most = d.level;
  }
  return most;
}

bool colour_from_env_value(std::optional<std::string_view> no_color) {
  // A value that is not UTF-8 counts as unset, so colour stays on.
  return !no_color || no_color->empty() || !valid_utf8(*no_color);
}

std::string format_line(std::chrono::system_clock::time_point time, Level level,
                        std::string_view target, std::string_view message,
                        std::initializer_list<Field> fields, bool colour) {
  using namespace std::chrono;
  // The time is split into whole seconds and microseconds. Before the epoch, % gives a negative
  // remainder, so a second is borrowed: −1.5 s gives secs −1 and frac −500000, which become secs
  // −2 and frac 500000.
  auto micros = duration_cast<microseconds>(time.time_since_epoch()).count();
  auto secs = static_cast<std::time_t>(micros / 1'000'000);
  auto frac = micros % 1'000'000;
  if (frac < 0) {
    frac += 1'000'000;
    --secs;
  }
  std::tm tm{};
  gmtime_r(&secs, &tm);
  // tm_year counts from 1900 and tm_mon from 0, hence the offsets.
  auto stamp = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", tm.tm_year + 1900,
                           tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, frac);
  std::string line;
  if (colour) {
    // The level name is right-aligned in five columns so messages line up, for example " INFO"
    // beside "ERROR".
    line = fmt::format("{}{}{} {}{:>5}{} {}{}:{} {}", kDim, stamp, kReset, level_colour(level),
                       level_name(level), kReset, kDim, target, kReset, message);
  } else {
    line = fmt::format("{} {:>5} {}: {}", stamp, level_name(level), target, message);
  }
  // Fields are appended as name=value separated by spaces, with values written exactly as given.
  for (const auto& f : fields) {
    line += ' ';
    line += f.name;
    line += '=';
    line += f.value;
  }
  line += '\n';
  return line;
}

bool enabled(Level level, std::string_view target) {
  return config().filter.enabled(level, target);
}

std::optional<Level> max_level() { return config().filter.max_level(); }

void write(Level level, std::string_view target, std::string_view message,
           std::initializer_list<Field> fields) {
  const Config& c = config();
  // The filter is checked before the clock is read or anything is formatted, so a disabled event
  // costs only the lookup.
  if (!c.filter.enabled(level, target)) return;
  auto line =
      format_line(std::chrono::system_clock::now(), level, target, message, fields, c.colour);
  std::FILE* out = c.out ? c.out : stdout;
  // Only the write itself is under the mutex, and formatting happens outside it. A stream other
  // than stdout is flushed after every event; stdout relies on the line buffering set in install.
  std::lock_guard lock(g_write_mutex);
  std::fwrite(line.data(), 1, line.size(), out);
  if (out != stdout) std::fflush(out);
}

bool install(Filter filter, bool colour, std::FILE* out) {
  // The Config is built before the exchange. A caller that loses the race deletes its own copy, so
  // exactly one Config is ever published.
  auto* next = new Config{std::move(filter), colour, out};
  const Config* expected = nullptr;
  if (!g_config.compare_exchange_strong(expected, next, std::memory_order_acq_rel)) {
    delete next;
    return false;
  }
  if (!out) {
    // Line-buffered: each event reaches the terminal or pipe as soon as it is complete.
    static char buffer[1024];
    std::lock_guard lock(g_write_mutex);
    std::setvbuf(stdout, buffer, _IOLBF, sizeof buffer);
  }
  return true;
}

void install_from_env() {
  auto read = [](const char* name) -> std::optional<std::string_view> {
    if (const char* v = std::getenv(name)) return std::string_view(v);
    return std::nullopt;
  };
  // The result of install is ignored: if a configuration was installed earlier, it keeps its
  // settings.
  bool colour = colour_from_env_value(read("NO_COLOR"));
  (void)install(Filter::from_env_value(read("VELMORA_LOG")), colour);
}

}  // namespace velmora::log
