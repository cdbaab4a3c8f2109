// Runs jobs on the GTK thread, in the order they were posted, from any thread.
#pragma once

#include <functional>

namespace velmora::host {

void post_to_main(std::function<void()> job);

}  // namespace velmora::host
