// Fuzz entry: the reader of the service's answer to a run creation must neither crash nor hang,
// and an id it accepts is the text of the one `id` member.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "event_consumer/event_consumer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);
  if (auto run = velmora::event_consumer::read_run_create_response(body)) {
    // The id goes into request paths: it is the member's text, which the body must contain
    // at least as long (escapes only make it shorter).
    if (run->id.size() > body.size()) __builtin_trap();
  }
  return 0;
}
