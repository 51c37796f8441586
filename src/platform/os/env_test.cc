/*
 * Checks that LookupEnv keeps an empty variable apart from an unset one, and that the machine
 * running the test has an absolute home directory and a host name.
 */
#include "platform/os/env.h"

#include <gtest/gtest.h>
#include <stdlib.h>

namespace rivezara::os {
namespace {

using errors::Result;

TEST(EnvTest, LookupTellsUnsetFromEmpty) {
  ::setenv("RZ_OS_TEST_EMPTY", "", 1);
  ::unsetenv("RZ_OS_TEST_UNSET");
  EXPECT_EQ(LookupEnv("RZ_OS_TEST_EMPTY"), std::optional<std::string>(""));
  EXPECT_EQ(LookupEnv("RZ_OS_TEST_UNSET"), std::nullopt);
}

TEST(EnvTest, HomeAndHostAreKnown) {
  Result<std::string> home = HomeDir();
  ASSERT_TRUE(home.ok());
  EXPECT_EQ(home->front(), '/');
  Result<std::string> host = Hostname();
  ASSERT_TRUE(host.ok());
  EXPECT_FALSE(host->empty());
}

}  // namespace
}  // namespace rivezara::os
