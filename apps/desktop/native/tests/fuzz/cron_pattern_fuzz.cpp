// Fuzz entry: the cron pattern parser and the next-firing search must neither crash nor hang.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "scheduler/cron_pattern.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace std::chrono;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto pattern = velmora::scheduler::CronPattern::parse(text)) {
    const sys_seconds start =
        sys_days{2024y / February / 28} + hours{23} + minutes{59} + seconds{59};
    auto next = pattern->next_at_or_after(start);
    if (next && (*next < start || !pattern->matches(*next))) __builtin_trap();
  }
  return 0;
}
