#include "platform/sync/cores.h"

#include <gtest/gtest.h>
#include <sched.h>

#include "platform/sync/cores_testing.h"

namespace rivezara::sync {
namespace {

// The calling thread's mask as the C library's fixed-size set holds it.
int MaskCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  EXPECT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  return CPU_COUNT(&set);
}

// A mask narrowed on a thread of its own is what that thread counts, not the machine; the
// mask of the thread that narrowed nothing stays as it was.
TEST(AllowedCoresTest, CountsTheMaskTheThreadMayRunOn) {
  const int all = AllowedCores();
  EXPECT_EQ(all, MaskCount());
  for (int n : {1, 2}) {
    SCOPED_TRACE(n);
    if (n > all) continue;
    int counted = 0, mask = 0;
    ASSERT_TRUE(testing::RunOnCores(n, [&] {
      counted = AllowedCores();
      mask = MaskCount();
    }));
    EXPECT_EQ(mask, n);
    EXPECT_EQ(counted, n);
  }
  EXPECT_EQ(AllowedCores(), all);
  EXPECT_EQ(MaskCount(), all);
  bool ran = false;
  EXPECT_FALSE(testing::RunOnCores(all + 1, [&] { ran = true; }));
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace rivezara::sync
