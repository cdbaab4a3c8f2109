// Process-wide pieces of start-up: fatal-error handling and the GLib log bridge.
#pragma once

#include <string_view>

namespace velmora::lib {

// Writes the message to standard error and aborts at once, without clean-up.
[[noreturn]] void fatal(std::string_view message);

// An uncaught exception or std::terminate on any thread becomes a fatal error.
void install_fatal_handlers();

// Puts SIGCHLD back to its default action. A parent may start us with it ignored, and then
// the system reaps our children itself and their exit codes are lost.
void restore_child_signal();

// Routes GLib, GTK and WebKit log records through our logger and its filter. Only the first
// call has an effect; returns false for later ones.
bool install_glib_log_bridge();

}  // namespace velmora::lib
