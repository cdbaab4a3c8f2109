// Process-wide structured logger: level filter by directives, one line per event on stdout.
#pragma once

#include <chrono>
#include <cstdio>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::log {

enum class Level { trace = 0, debug = 1, info = 2, warn = 3, error = 4 };

// One named field of an event, already formatted as it should appear after "name=".
struct Field {
  std::string_view name;
  std::string value;
};

// True when an event of this level and target would be written.
bool enabled(Level level, std::string_view target);

// Writes one event line (when enabled): time stamp, level, target, message, fields.
void write(Level level, std::string_view target, std::string_view message,
           std::initializer_list<Field> fields = {});

inline void trace(std::string_view target, std::string_view message,
                  std::initializer_list<Field> fields = {}) {
  write(Level::trace, target, message, fields);
}
inline void debug(std::string_view target, std::string_view message,
                  std::initializer_list<Field> fields = {}) {
  write(Level::debug, target, message, fields);
}
inline void info(std::string_view target, std::string_view message,
                 std::initializer_list<Field> fields = {}) {
  write(Level::info, target, message, fields);
}
inline void warn(std::string_view target, std::string_view message,
                 std::initializer_list<Field> fields = {}) {
  write(Level::warn, target, message, fields);
}
inline void error(std::string_view target, std::string_view message,
                  std::initializer_list<Field> fields = {}) {
  write(Level::error, target, message, fields);
}

// Reads the log-filter variable (VELMORA_LOG) and NO_COLOR and installs the process-wide
// configuration. Before this is called, events at info and above are written without colour.
// Only the first installation takes effect; later calls change nothing.
void install_from_env();

// ---- The pieces install_from_env is made of (also used by the GLib bridge and by tests). ----

// One filter directive: events whose target starts with `target` (every target when empty)
// are enabled from `level` up; `level` empty means "off".
struct Directive {
  std::string target;
  std::optional<Level> level;
};

class Filter {
 public:
  // The filter for a value of the log-filter variable; nullopt stands for "unset".
  // Unset, not UTF-8, or holding any directive that does not parse: "info".
  // Empty, or commas only: no directives, nothing is enabled.
  static Filter from_env_value(std::optional<std::string_view> value);
  // Parses a comma-separated directive list; nullopt when any piece is malformed.
  static std::optional<Filter> parse(std::string_view directives);

  bool enabled(Level level, std::string_view target) const;
  // The most verbose level any directive enables; nullopt when nothing can be enabled.
  std::optional<Level> max_level() const;
  const std::vector<Directive>& directives() const { return directives_; }

 private:
  std::vector<Directive> directives_;  // most specific (longest target) first
};

// Colour is on unless NO_COLOR holds a non-empty UTF-8 value; nullopt stands for "unset".
bool colour_from_env_value(std::optional<std::string_view> no_color);

// The text of one event line, newline included. `time` is UTC.
std::string format_line(std::chrono::system_clock::time_point time, Level level,
                        std::string_view target, std::string_view message,
                        std::initializer_list<Field> fields, bool colour);

// Installs a process-wide configuration writing to `out` (stdout when null). Returns false and
// changes nothing when a configuration was installed before.
bool install(Filter filter, bool colour, std::FILE* out = nullptr);

// The most verbose level the installed filter enables (nullopt: nothing is enabled).
std::optional<Level> max_level();

std::string_view level_name(Level level);

}  // namespace velmora::log
