/*
 * Takes RunState through its refused, running, cancelled and ended states on one thread, and shows
 * that the client can be replaced only between runs.
 */
#include "cmd/zerovor/backup_util/run_state.h"

#include <gtest/gtest.h>

namespace rivezara::cmd::zerovor::backup_util {
namespace {

TEST(RunState, OneRunAtATimeAfterInit) {
  RunState run("restore");
  EXPECT_EQ(run.Begin().Text(), "restore command must call Init() before calling Do()");
  // Stands in for a command's Init; Begin only reads this flag.
  run.initialized = true;
  run.Cancel();  // no run yet: nothing to cancel
  ASSERT_FALSE(run.Begin());
  EXPECT_FALSE(run.Canceled());
  EXPECT_EQ(run.Begin().Text(), "restore already in progress");
  run.Cancel();
  EXPECT_TRUE(run.Canceled());
  run.End();
  EXPECT_FALSE(run.CheckIdle());
  EXPECT_FALSE(run.timeCompleted.IsZero());
  ASSERT_FALSE(run.Begin());
  EXPECT_FALSE(run.Canceled());  // a new run starts uncancelled
}

TEST(RunState, ClientReplacedOnlyBetweenRuns) {
  RunState run("backup");
  run.initialized = true;
  std::unique_ptr<int> client;
  ASSERT_FALSE(run.SetClient(client, std::make_unique<int>(1)));
  ASSERT_FALSE(run.Begin());
  EXPECT_EQ(run.SetClient(client, std::make_unique<int>(2)).Text(),
            "attempt to set client while backup already in progress");
  // The refusal returns before the move into the slot, so the first client stays and the second is
  // destroyed with the parameter.
  EXPECT_EQ(*client, 1);
  run.End();
  ASSERT_FALSE(run.SetClient(client, std::make_unique<int>(3)));
  EXPECT_EQ(*client, 3);
}

}  // namespace
}  // namespace rivezara::cmd::zerovor::backup_util
