/*
 * Checks the host's type-keyed state registry and its builder: a second value of one type is
 * refused by the registry and fatal through the builder, as is a second plugin of one name, and
 * plugins come back in the order they were added.
 */
#include "host/builder.hpp"

#include <gtest/gtest.h>

namespace velmora::host {
namespace {

struct Counter {
  int value = 0;
};
// Never managed, so looking it up shows that an absent type gives null rather than some other
// stored value.
struct Other {};

TEST(Builder, ManagedValuesAreFoundByType) {
  StateRegistry registry;
  auto counter = std::make_shared<Counter>();
  EXPECT_TRUE(registry.manage(counter));
  EXPECT_FALSE(registry.manage(std::make_shared<Counter>()));
  EXPECT_EQ(registry.get<Counter>(), counter);
  EXPECT_EQ(registry.get<Other>(), nullptr);
}

TEST(BuilderDeathTest, DuplicatesAreFatal) {
  EXPECT_DEATH(Builder().plugin("shell").plugin("fs").plugin("shell"),
               "plugin shell is already registered");
  EXPECT_DEATH(Builder().manage(std::make_shared<Counter>()).manage(std::make_shared<Counter>()),
               "is already managed by the host");
}

TEST(Builder, PluginsKeepRegistrationOrder) {
  Builder builder;
  for (auto name : {"shell", "fs", "dialog", "store", "updater", "process"}) builder.plugin(name);
  EXPECT_EQ(builder.plugins(),
            (std::vector<std::string>{"shell", "fs", "dialog", "store", "updater", "process"}));
}

}  // namespace
}  // namespace velmora::host
