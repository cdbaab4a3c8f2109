// Memory and time of one large fs read_file through the bridge: the host reads the file and
// writes the answer text the page receives. Prints figures; judges nothing.
//   velmora-bench-fs-read MIB
// One size per process, since the peak resident size only ever grows.
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include "host/ipc/message.hpp"
#include "host/ipc/router.hpp"

namespace {

class NoChannels final : public velmora::host::ChannelSink {
 public:
  void send(std::int64_t, nlohmann::json, bool) override {}
};

// A line of /proc/self/status in KiB ("VmRSS", "VmHWM").
long status_kib(const std::string& field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with(field + ":")) return std::atol(line.c_str() + field.size() + 1);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  using namespace velmora::host;
  const long mib = argc > 1 ? std::atol(argv[1]) : 20;
  std::string dir = (fs::temp_directory_path() / "velmora-bench-fs-XXXXXX").string();
  if (!::mkdtemp(dir.data())) return 1;
  ::setenv("HOME", dir.c_str(), 1);
  ::unsetenv("XDG_CONFIG_HOME");
  const fs::path file = fs::path(dir) / "Documents/bench.bin";
  fs::create_directories(file.parent_path());
  {
    // Real bytes, so that the read is one.
    std::ofstream out(file, std::ios::binary);
    std::string block(1024 * 1024, '\0');
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 131 % 251);
    for (long i = 0; i < mib; ++i) out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }

  RouterConfig config;
  config.identifier = "com.velmora.desktop";
  long answer_bytes = 0;
  std::string outcome;
  const long before = status_kib("VmRSS");
  const auto start = std::chrono::steady_clock::now();
  const std::clock_t cpu_start = std::clock();
  {
    Router router(config, std::make_shared<NoChannels>());
    register_fs_plugin(router);
    std::promise<InvokeResult> answered;
    router.invoke("plugin:fs|read_file", {{"path", file.string()}}, Caller{"main", true},
                  [&](InvokeResult r) { answered.set_value(std::move(r)); });
    auto result = answered.get_future().get();
    const std::string text = answer_text(result);
    answer_bytes = static_cast<long>(text.size());
    outcome = result ? "answered" : "refused: " + result.error();
  }
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - start)
                      .count();
  const long cpu_ms = static_cast<long>((std::clock() - cpu_start) * 1000 / CLOCKS_PER_SEC);
  const long peak = status_kib("VmHWM") - before;
  std::printf(
      "fs read_file of %ld MiB: %s; answer text %ld MiB, peak +%ld MiB resident, %lld ms (cpu %ld ms)\n",
      mib, outcome.c_str(), answer_bytes / (1024 * 1024), peak / 1024, static_cast<long long>(ms),
      cpu_ms);
  fs::remove_all(dir);
  return 0;
}
