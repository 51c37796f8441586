/*
 * Checks the out-of-memory exit in a child process, matching its status and its whole error
 * output.
 */
#include "cmd/verezer-era/config/process.h"

#include <gtest/gtest.h>

namespace rivezara::cmd::verezer_era::config {
namespace {

TEST(OutOfMemoryDeathTest, EndsWithOneLineAndStatusOne) {
  EXPECT_EXIT(OutOfMemory(), ::testing::ExitedWithCode(1), "^verezer-era: out of memory\n$");
}

}  // namespace
}  // namespace rivezara::cmd::verezer_era::config
