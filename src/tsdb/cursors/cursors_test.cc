/*
 * Checks that adding scan counts sums each field separately and wraps at both ends of the range.
 */
#include "tsdb/cursors/cursors.h"

#include <gtest/gtest.h>

#include <limits>

namespace rivezara::tsdb::cursors {
namespace {

TEST(CursorStatsTest, AddWraps) {
  CursorStats s{1, 10};
  s.Add({2, 20});
  EXPECT_EQ(s.ScannedValues, 3);
  EXPECT_EQ(s.ScannedBytes, 30);
  s = {std::numeric_limits<int64_t>::max(), -1};
  // max + 1 wraps to min, and -1 + min wraps to max.
  s.Add({1, std::numeric_limits<int64_t>::min()});
  EXPECT_EQ(s.ScannedValues, std::numeric_limits<int64_t>::min());
  EXPECT_EQ(s.ScannedBytes, std::numeric_limits<int64_t>::max());
}

}  // namespace
}  // namespace rivezara::tsdb::cursors
