// Process-wide structured logger: level filter by directives, one line per event on stdout.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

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
void install_from_env();

}  // namespace velmora::log
