// The host's log lines must pass the directives that enable the native core's library
// ("velmora_desktop_lib=debug"): every target the host's sources name lies below it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "log/log.hpp"

namespace velmora::host {
namespace {

constexpr std::string_view kPrefix = "velmora_desktop_lib::host::";

// Every log target of the host's sources: constants named as targets, texts that look like a
// module path of ours, and texts given straight to a log call.
std::set<std::string> host_log_targets() {
  const char* dir = std::getenv("VELMORA_TEST_FIXTURES");  // the host's source folder
  if (!dir) return {};
  const std::regex patterns[] = {
      std::regex(R"re(k\w*Target\w*\s*=\s*"([^"]*)")re"),
      std::regex(R"re("(velmora\w*::[\w:]*)")re"),
      std::regex(R"re(log::(?:trace|debug|info|warn|error)\(\s*"([^"]*)")re"),
  };
  std::set<std::string> targets;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    const auto ext = entry.path().extension();
    if (ext != ".cpp" && ext != ".hpp") continue;
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    const std::string source = text.str();
    for (const auto& pattern : patterns) {
      for (std::sregex_iterator m(source.begin(), source.end(), pattern), end; m != end; ++m)
        targets.insert((*m)[1].str());
    }
  }
  return targets;
}

TEST(HostLogTargets, LieBelowTheLibrarysHostModule) {
  const auto targets = host_log_targets();
  ASSERT_FALSE(targets.empty()) << "the host's sources were not found";
  ASSERT_TRUE(targets.contains("velmora_desktop_lib::host::notifications"));
  const auto filter = log::Filter::parse("warn,velmora_desktop_lib=debug");
  ASSERT_TRUE(filter);
  for (const auto& target : targets) {
    EXPECT_TRUE(target.starts_with(kPrefix)) << target;
    EXPECT_TRUE(filter->enabled(log::Level::debug, target)) << target;
  }
}

}  // namespace
}  // namespace velmora::host
