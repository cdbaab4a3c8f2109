/*
 * Handles process-level failure and the routing of GLib log records. fatal writes one line
 * straight to standard error with write(2) and aborts. The terminate handler turns the current
 * exception into such a line. The GLib writer maps GLib flags to a log level and drops records
 * below the logger's most verbose enabled level. It then passes the record's domain and message to
 * log::write, and an atomic flag makes sure the writer is installed at most once.
 */
#include "lib/startup.hpp"

#include <glib.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <string>

#include "log/log.hpp"

namespace velmora::lib {
namespace {

// write may accept fewer bytes than asked, so the loop resends the rest. A failed or zero-byte
// write gives up instead of spinning, since nothing else can be done right before an abort.
void write_stderr(std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
    if (n <= 0) return;
    text.remove_prefix(static_cast<size_t>(n));
  }
}

[[noreturn]] void on_terminate() {
  std::string message = "fatal error: ";
  // Rethrowing the current exception is the only way to reach its what() text. Exceptions not
  // derived from std::exception are reported as unknown, and a terminate with no active exception
  // says so.
  if (auto current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const std::exception& e) {
      message += e.what();
    } catch (...) {
      message += "unknown exception";
    }
  } else {
    message += "terminate called";
  }
  fatal(message);
}

log::Level level_of(GLogLevelFlags flags) {
  // GLib flags are a bitmask, and the checks run from most to least severe, so a record with
  // several bits gets the most severe level. DEBUG and anything unmatched fall through to debug.
  if (flags & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) return log::Level::error;
  if (flags & G_LOG_LEVEL_WARNING) return log::Level::warn;
  if (flags & (G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO)) return log::Level::info;
  return log::Level::debug;
}

GLogWriterOutput write_glib_record(GLogLevelFlags flags, const GLogField* fields, gsize n_fields,
                                   gpointer) {
  const log::Level level = level_of(flags);
  auto max = log::max_level();
  // max_level is the most verbose level any directive enables, so a lower level can never be
  // written, and nullopt means nothing is enabled. The record is still reported as handled so GLib
  // prints nothing of its own.
  if (!max || level < *max) return G_LOG_WRITER_HANDLED;

  std::string_view domain = "glib";
  std::string_view message;
  for (gsize i = 0; i < n_fields; ++i) {
    std::string_view key = fields[i].key;
    if (fields[i].value == nullptr) continue;
    // A negative length marks a NUL-terminated value; otherwise the value is exactly length bytes
    // and may not be terminated.
    auto value = fields[i].length < 0 ? std::string_view(static_cast<const char*>(fields[i].value))
                                      : std::string_view(static_cast<const char*>(fields[i].value),
                                                         static_cast<size_t>(fields[i].length));
    // An empty domain keeps "glib" as the target; log::write then applies the full per-target
    // filter.
    if (key == "GLIB_DOMAIN" && !value.empty()) domain = value;
    if (key == "MESSAGE") message = value;
  }
  log::write(level, domain, message);
  return G_LOG_WRITER_HANDLED;
}

}  // namespace

void fatal(std::string_view message) {
  // The newline is appended first so the whole message goes out as one buffer, usually in a single
  // write.
  std::string line(message);
  line += '\n';
  write_stderr(line);
  std::abort();
}

void install_fatal_handlers() { std::set_terminate(on_terminate); }

void restore_child_signal() {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGCHLD, &action, nullptr);
}

bool install_glib_log_bridge() {
  // exchange returns the previous value, so exactly one caller, even among racing threads, sees
  // false and installs the writer.
  static std::atomic<bool> installed{false};
  if (installed.exchange(true)) return false;
  g_log_set_writer_func(write_glib_record, nullptr, nullptr);
  return true;
}

}  // namespace velmora::lib
