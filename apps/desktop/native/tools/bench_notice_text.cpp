// Time of notice_text on crafted page texts of 1 MiB and 4 MiB: a time that grows with the
// size, not with its square, shows that no input makes the clean-up quadratic. Prints figures;
// judges nothing.
#include <chrono>
#include <cstdio>
#include <string>

#include "host/notifications.hpp"

namespace {

std::string repeat(std::string_view unit, std::size_t bytes) {
  std::string out;
  out.reserve(bytes + unit.size());
  while (out.size() < bytes) out += unit;
  return out;
}

// The fastest of a few runs, in milliseconds.
double best_ms(const std::string& text, velmora::host::NoticePart part) {
  double best = 1e300;
  for (int run = 0; run < 5; ++run) {
    const auto start = std::chrono::steady_clock::now();
    const std::string shown = velmora::host::notice_text(text, part);
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    if (shown.size() > text.size() + 8) std::printf("longer than the input?\n");
    best = std::min(best, took.count());
  }
  return best;
}

}  // namespace

int main() {
  constexpr std::size_t kMiB = 1024 * 1024;
  const struct {
    const char* name;
    std::string head, unit;
  } inputs[] = {
      {"colour sequences", "", "\x1B[1;31m"},
      {"string introducers, none terminated", "", "\x1B]"},
      {"8-bit string introducers, none terminated", "", "\xC2\x9D"},
      {"8-bit control sequences", "", "\xC2\x9B"
                                      "31m"},
      {"one unterminated string", "\x1B]8;;", "x"},
      {"combining marks on one letter", "e", "\xCC\x81"},
      {"flags", "", "\xF0\x9F\x87\xB9\xF0\x9F\x87\xB7"},
      {"plain text", "", "Yedekleme tamamland\xC4\xB1 "},
  };
  for (const auto& in : inputs) {
    const std::string small = in.head + repeat(in.unit, kMiB);
    const std::string large = in.head + repeat(in.unit, 4 * kMiB);
    for (auto part : {velmora::host::NoticePart::title, velmora::host::NoticePart::body}) {
      const double a = best_ms(small, part), b = best_ms(large, part);
      std::printf("notice_text, %s (%s): %.1f ms for 1 MiB, %.1f ms for 4 MiB (x%.1f)\n", in.name,
                  part == velmora::host::NoticePart::title ? "title" : "body", a, b, b / a);
    }
  }
  return 0;
}
