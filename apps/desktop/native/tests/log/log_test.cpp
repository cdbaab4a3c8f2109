#include "log/log.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "turkish_locale.hpp"

namespace velmora::log {
namespace {

using std::chrono::microseconds;
using std::chrono::system_clock;

struct Probe {
  Level level;
  std::string_view target;
  bool expected;
};

struct FilterCase {
  const char* name;
  std::optional<std::string_view> value;
  std::vector<Probe> probes;
};

constexpr std::string_view kLib = "velmora_desktop_lib::scheduler";
constexpr std::string_view kOther = "WebKit";

TEST(LogFilter, DirectivesFromTheEnvironmentValue) {
  const std::vector<FilterCase> cases = {
      {"unset gives info everywhere",
       std::nullopt,
       {{Level::info, kLib, true},
        {Level::warn, kOther, true},
        {Level::error, kOther, true},
        {Level::debug, kLib, false}}},
      {"empty disables everything",
       "",
       {{Level::error, kLib, false}, {Level::error, kOther, false}}},
      {"only commas disable everything", ",,,", {{Level::error, kLib, false}}},
      {"debug everywhere",
       "debug",
       {{Level::debug, kLib, true}, {Level::debug, kOther, true}, {Level::trace, kLib, false}}},
      {"warn with the library at debug",
       "warn,velmora_desktop_lib=debug",
       {{Level::debug, kLib, true},
        {Level::debug, "velmora_desktop_lib::event_consumer", true},
        {Level::trace, kLib, false},
        {Level::info, kOther, false},
        {Level::warn, kOther, true}}},
      {"one bad piece drops the whole value",
       "warn,velmora_desktop_lib=loud",
       {{Level::info, kOther, true}, {Level::info, kLib, true}, {Level::debug, kLib, false}}},
      {"a directive without a target falls back to info", "=debug", {{Level::info, kLib, true}}},
      {"a value that is not UTF-8 falls back to info",
       "debug\xff",
       {{Level::info, kLib, true}, {Level::debug, kLib, false}}},
      {"off is a level", "off", {{Level::error, kLib, false}}},
      {"a bare target enables all of it",
       "velmora_desktop_lib",
       {{Level::trace, kLib, true}, {Level::error, kOther, false}}},
      {"the more specific target wins",
       "velmora_desktop_lib=error,velmora_desktop_lib::scheduler=trace",
       {{Level::trace, kLib, true}, {Level::warn, "velmora_desktop_lib::event_consumer", false}}},
      {"levels are case-insensitive and empty pieces skipped",
       ",WARN,,",
       {{Level::warn, kLib, true}, {Level::info, kLib, false}}},
      {"a blank is no directive, so info applies",
       " ",
       {{Level::info, kLib, true}, {Level::error, kOther, true}, {Level::debug, kLib, false}}},
      {"a blank inside a piece makes the value fall back to info",
       "warn, velmora_desktop_lib=debug",
       {{Level::info, kOther, true}, {Level::debug, kLib, false}}},
  };
  for (const auto& c : cases) {
    auto filter = Filter::from_env_value(c.value);
    for (const auto& p : c.probes) {
      EXPECT_EQ(filter.enabled(p.level, p.target), p.expected)
          << c.name << ": " << level_name(p.level) << " " << p.target;
    }
  }
}

TEST(LogFilter, LevelNamesFoldTheSameInTheTurkishLocale) {
  testing::TurkishLocale turkish;
  // Under tr_TR, tolower('I') is not 'i': "INFO" would not parse and the value would be lost.
  auto filter = Filter::from_env_value("ERROR,velmora_desktop_lib=INFO");
  EXPECT_TRUE(filter.enabled(Level::info, kLib));
  EXPECT_FALSE(filter.enabled(Level::warn, kOther));
  EXPECT_TRUE(filter.enabled(Level::error, kOther));
}

TEST(LogFilter, MaxLevelIsTheMostVerboseEnabledLevel) {
  EXPECT_EQ(Filter::from_env_value(std::nullopt).max_level(), Level::info);
  EXPECT_EQ(Filter::from_env_value("warn,velmora_desktop_lib=debug").max_level(), Level::debug);
  EXPECT_EQ(Filter::from_env_value("").max_level(), std::nullopt);
  EXPECT_EQ(Filter::from_env_value("off").max_level(), std::nullopt);
}

TEST(LogColour, NoColorTurnsColourOffOnlyWhenNonEmpty) {
  EXPECT_TRUE(colour_from_env_value(std::nullopt));
  EXPECT_TRUE(colour_from_env_value(""));
  EXPECT_TRUE(colour_from_env_value("\xc3"));  // not Unicode text
  EXPECT_FALSE(colour_from_env_value("1"));
  EXPECT_FALSE(colour_from_env_value("false"));
}

TEST(LogFormat, LineWithAndWithoutColour) {
  // 2026-12-15T19:28:48.000123Z
  const auto time = system_clock::time_point(microseconds(1'797'362'928'000'123LL));
  struct Case {
    Level level;
    bool colour;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {Level::info, false,
       "2026-12-15T19:28:48.000123Z  INFO velmora_desktop_lib::scheduler: scheduler: started "
       "job_id=j1 count=2\n"},
      {Level::error, false,
       "2026-12-15T19:28:48.000123Z ERROR velmora_desktop_lib::scheduler: scheduler: started "
       "job_id=j1 count=2\n"},
      {Level::warn, true,
       "\x1b[2m2026-12-15T19:28:48.000123Z\x1b[0m \x1b[33m WARN\x1b[0m "
       "\x1b[2mvelmora_desktop_lib::scheduler:\x1b[0m scheduler: started job_id=j1 count=2\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_line(time, c.level, kLib, "scheduler: started",
                          {{"job_id", "j1"}, {"count", "2"}}, c.colour),
              c.expected);
  }
  EXPECT_EQ(format_line(time, Level::debug, "t", "m", {}, false),
            "2026-12-15T19:28:48.000123Z DEBUG t: m\n");
}

TEST(LogInstall, FirstInstallationWinsAndFilters) {
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  ASSERT_TRUE(install(Filter::from_env_value("warn"), false, out));
  EXPECT_FALSE(install(Filter::from_env_value("trace"), false, nullptr));
  EXPECT_EQ(max_level(), Level::warn);

  info(kLib, "not written");
  warn(kLib, "written", {{"job_id", "j1"}});

  std::rewind(out);
  std::string text;
  char buf[256];
  while (size_t n = std::fread(buf, 1, sizeof buf, out)) text.append(buf, n);
  EXPECT_EQ(text.find("not written"), std::string::npos);
  EXPECT_NE(text.find(" WARN velmora_desktop_lib::scheduler: written job_id=j1\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
}

}  // namespace
}  // namespace velmora::log
