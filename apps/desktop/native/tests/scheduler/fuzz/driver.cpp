// A stand-alone driver for the fuzz entries where libFuzzer is not available (g++): runs every
// file named on the command line, then random mutations of built-in seeds for a while.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

const std::vector<std::string> kSeeds = {
    "0 0 22 * * *",
    "*/5 1-59/7 0,12 L * 5L",
    "0 0 22 15W jan-dec mon-fri",
    "@weekly",
    "0 0 0 * * 1#5",
    R"({"data":[{"id":"j1","name":"n","type":"folder","schedule":{"cron":"0 0 22 * * *","timezone":"UTC"},"enabled":true,"status":"active"}],"total":1})",
    R"([[["j1","n","folder",null,true,"active"]],1])",
};
const std::string kAlphabet = "0123456789*/-,#LW?@ abcdefghijklmnopqrstuvwxyz{}[]\":,tfn\\\xff";

void run(const std::string& input) {
  LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 10;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.rfind("-max_total_time=", 0) == 0) {
      seconds = std::stoi(arg.substr(16));
      continue;
    }
    std::ifstream in(arg, std::ios::binary);
    run(std::string(std::istreambuf_iterator<char>(in), {}));
  }
  std::mt19937_64 rng(std::random_device{}());
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  std::uint64_t runs = 0;
  while (std::chrono::steady_clock::now() < end) {
    std::string input = kSeeds[rng() % kSeeds.size()];
    for (int m = 0, n = 1 + static_cast<int>(rng() % 8); m < n; ++m) {
      const std::size_t at = input.empty() ? 0 : rng() % (input.size() + 1);
      switch (rng() % 4) {
        case 0:
          input.insert(at, 1, kAlphabet[rng() % kAlphabet.size()]);
          break;
        case 1:
          if (at < input.size()) input.erase(at, 1);
          break;
        case 2:
          if (at < input.size()) input[at] = kAlphabet[rng() % kAlphabet.size()];
          break;
        default:
          input.insert(at, input.substr(0, rng() % (input.size() + 1)));
          break;
      }
    }
    run(input);
    ++runs;
  }
  std::printf("%llu runs without a fault\n", static_cast<unsigned long long>(runs));
  return 0;
}
