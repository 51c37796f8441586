/*
 * Checks the error texts, that identity rather than text decides a match, and which segment file
 * names the pattern accepts.
 */
#include "tsdb/errors.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

namespace rivezara::tsdb {
namespace {

TEST(StorageErrors, TextsAndIdentity) {
  EXPECT_EQ(ErrShardNotFound.Text(), "shard not found");
  EXPECT_EQ(ErrSeriesPartitionCompactionCancelled.Text(),
            "tsdb: series partition compaction cancelled");
  EXPECT_TRUE(
      errors::Error::Wrap("rpc error: shard not found", ErrShardNotFound).Is(ErrShardNotFound));
  // Equal text is not enough: this Error is a separate object.
  EXPECT_FALSE(errors::Error::New("shard not found").Is(ErrShardNotFound));
}

TEST(StorageErrors, SegmentFileNames) {
  for (const char* name : {"0000", "00ff", "a1b2"}) {
    EXPECT_TRUE(RE2::FullMatch(name, seriesSegmentFilenameRegex())) << name;
  }
  // PartialMatch would accept four good digits inside "00000" if the pattern lacked its anchors.
  for (const char* name : {"00FF", "000", "00000", "00g0", ""}) {
    EXPECT_FALSE(RE2::PartialMatch(name, seriesSegmentFilenameRegex())) << name;
  }
}

}  // namespace
}  // namespace rivezara::tsdb
