// The program's start-up.
#pragma once

namespace velmora::lib {

// Configures logging, assembles the host, builds the application context on its own thread
// and runs the event loop. Never returns: the process ends when the last window closes, or
// aborts on a fatal error.
[[noreturn]] void run();

}  // namespace velmora::lib
