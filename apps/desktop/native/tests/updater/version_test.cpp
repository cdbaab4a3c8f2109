#include "updater/version.hpp"

#include <gtest/gtest.h>

namespace velmora::updater {
namespace {

TEST(UpdateVersion, OrdersBySemanticVersionPrecedence) {
  struct Case {
    const char* lower;
    const char* higher;
  };
  const Case ordered[] = {
      {"0.1.0", "0.1.1"},
      {"0.1.9", "0.1.10"},  // numbers, not texts
      {"0.9.0", "0.10.0"},
      {"0.1.0", "1.0.0"},
      {"1.0.0-alpha", "1.0.0"},  // a pre-release leads to its release
      {"1.0.0-alpha", "1.0.0-alpha.1"},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta"},  // numeric identifiers sort first
      {"1.0.0-beta.2", "1.0.0-beta.11"},
      {"1.0.0-rc.1", "1.0.0"},
      {"0.1.0", "0.2.0-rc.1"},
      {"18446744073709551614.0.0", "18446744073709551615.0.0"},
  };
  for (const auto& c : ordered) {
    SCOPED_TRACE(std::string(c.lower) + " < " + c.higher);
    auto a = parse_version(c.lower);
    auto b = parse_version(c.higher);
    ASSERT_TRUE(a && b);
    EXPECT_LT(compare(*a, *b), 0);
    EXPECT_GT(compare(*b, *a), 0);
  }

  const std::pair<const char*, const char*> equal[] = {
      {"0.1.0", "0.1.0"},
      {"0.1.0+build.7", "0.1.0"},  // build metadata takes no part
      {"1.0.0-rc.1+abc", "1.0.0-rc.1+def"},
  };
  for (const auto& [x, y] : equal) {
    SCOPED_TRACE(std::string(x) + " == " + y);
    auto a = parse_version(x);
    auto b = parse_version(y);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(compare(*a, *b), 0);
  }
}

TEST(UpdateVersion, RefusesTextsThatAreNotSemanticVersions) {
  for (const char* text : {"", "1", "1.2", "1.2.3.4", "v1.2.3", "01.2.3", "1.02.3", "1.2.03",
                           "1.2.3-", "1.2.3-01", "1.2.3-a..b", "1.2.3+", "1.2.3-a_b", " 1.2.3",
                           "1.2.3 ", "-1.2.3", "1.2.x", "18446744073709551616.0.0"}) {
    EXPECT_FALSE(parse_version(text).has_value()) << '"' << text << '"';
  }
}

}  // namespace
}  // namespace velmora::updater
