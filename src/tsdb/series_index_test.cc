/*
 * Checks a SeriesIndex against the log of series entries it is built from. The fixture logs
 * inserts into one segment, replays them with Recover, and writes the index file that a second
 * index on the same path then reads. Tests compare the file's answers with the ids and offsets
 * noted while logging, or patch bytes of the file and check what Open, CheckFile and Recover make
 * of it. An Error converts to true when it is set, so ASSERT_FALSE around a call means the call
 * succeeded.
 */
#include "tsdb/series_index.h"

#include <gtest/gtest.h>

#include "pkg/binaryutil/binaryutil.h"
#include "platform/io/io.h"
#include "platform/os/file.h"
#include "platform/os/test_dir.h"
#include "tsdb/errors.h"
#include "tsdb/series_compactor.h"
#include "tsdb/series_testing_test.h"

namespace rivezara::tsdb {
namespace {

using testing::Key;
namespace rhh = pkg::rhh;

// One segment with insert entries for keys 1..n (ids 1, 9, 17, ...), and an index over it.
class IndexFixture : public ::testing::Test {
 protected:
  void Log(uint64_t n) {
    std::vector<uint64_t> keys;
    for (uint64_t i = 1; i <= n; ++i) keys.push_back(i);
    LogKeys(keys);
  }
  // The same for Key(keys[0]), Key(keys[1]), ... under ids 1, 9, 17, ...
  void LogKeys(const std::vector<uint64_t>& keys) {
    // The segment is created even when keys is empty, so Log(0) gives a log with no entries rather
    // than no log. A failed ASSERT here only leaves this helper; the calling test goes on.
    auto s = CreateSeriesSegment(0, dir_ / "0000");
    ASSERT_TRUE(s.ok());
    ASSERT_FALSE(s->InitForWrite());
    std::string buf;
    for (uint64_t i = 1; i <= keys.size(); ++i) {
      // AppendSeriesEntry appends, so without the clear each write would carry the earlier entries
      // again.
      buf.clear();
      AppendSeriesEntry(buf, SeriesEntryInsertFlag, ID(i), Key(keys[i - 1]));
      auto off = s->WriteLogEntry(buf);
      ASSERT_TRUE(off.ok());
      // Keeps offsets_ parallel to the ids: offsets_[i - 1] is where the insert of ID(i) landed,
      // which is what the index must return for that id.
      offsets_.push_back(*off);
    }
    ASSERT_FALSE(s->Flush());
    segments_.push_back(std::move(*s));
  }
  // The id sequence of partition 0, in steps of 8: ID(1) = 1, ID(2) = 9, ID(9) = 65.
  static uint64_t ID(uint64_t i) { return 8 * (i - 1) + 1; }

  // Writes the index file for everything in memory; returns its size.
  int64_t Compact(SeriesIndex& idx) {
    // idx is not reopened after the write, so a test that wants the file's own answers opens
    // another SeriesIndex on the same path.
    auto t = BuildSeriesIndexTables(idx.Clone(), idx.Count(), segments_);
    EXPECT_TRUE(t.ok()) << t.error().Text();
    EXPECT_FALSE(WriteSeriesIndexFile(idx.Path(), *t));
    return (*os::Stat(idx.Path())).size;
  }

  // Logs keys 1..n and returns the bytes of the index file written for them.
  std::string CompactedFile(uint64_t n) {
    Log(n);
    SeriesIndex idx(dir_ / "index");
    // No index file exists yet; Open must accept that, and Recover then fills the index from the
    // log alone.
    EXPECT_FALSE(idx.Open());
    EXPECT_FALSE(idx.Recover(segments_));
    Compact(idx);
    EXPECT_FALSE(idx.Close());
    return *os::ReadFile(dir_ / "index");
  }

  // Declared first and so destroyed last, after the segments whose files lie in it.
  os::TestDir dir_;
  std::vector<SeriesSegment> segments_;
  std::vector<int64_t> offsets_;
};

TEST_F(IndexFixture, FileAnswersLikeMemory) {
  Log(9);
  SeriesIndex mem(dir_ / "index");
  ASSERT_FALSE(mem.Open());
  ASSERT_FALSE(mem.Recover(segments_));
  EXPECT_EQ(mem.Count(), 9u);
  // 581 = 69 bytes of header + two tables of 16 slots at 16 bytes each (256 + 256). The id table
  // therefore starts at 69 + 256 = 325.
  EXPECT_EQ(Compact(mem), 581);

  auto header = ReadSeriesIndexHeader(*os::ReadFile(dir_ / "index"));
  ASSERT_TRUE(header.ok());
  EXPECT_EQ(header->Capacity, 16);
  EXPECT_EQ(header->KeyIDMap.Offset, 69);
  EXPECT_EQ(header->KeyIDMap.Size, 256);
  EXPECT_EQ(header->IDOffsetMap.Offset, 325);
  EXPECT_EQ(header->IDOffsetMap.Size, 256);

  SeriesIndex disk(dir_ / "index");
  ASSERT_FALSE(disk.Open());
  ASSERT_FALSE(disk.Recover(segments_));
  // All nine entries must come from the file and none from the replay, or the lookups below would
  // test memory again.
  EXPECT_EQ(disk.OnDiskCount(), 9u);
  EXPECT_EQ(disk.InMemCount(), 0u);
  EXPECT_EQ(disk.MaxSeriesID(), ID(9));
  EXPECT_EQ(disk.MaxOffset(), offsets_.back());
  EXPECT_EQ(disk.CheckFile(segments_), SeriesIndex::FileCheck::kSound);
  for (uint64_t i = 1; i <= 9; ++i) {
    EXPECT_EQ(disk.FindIDBySeriesKey(segments_, Key(i)), ID(i)) << i;
    EXPECT_EQ(disk.FindOffsetByID(ID(i)), offsets_[i - 1]);
  }
  EXPECT_EQ(disk.FindIDBySeriesKey(segments_, Key(10)), 0u);
  // Id 2 is not in the sequence 1, 9, 17, ... and was never logged. An unknown id has offset 0 and
  // counts as deleted.
  EXPECT_EQ(disk.FindOffsetByID(2), 0);
  EXPECT_TRUE(disk.IsDeleted(2));

  // Taken before the delete, to show that a later deletion in one index does not reach its clone.
  SeriesIndex clone = disk.Clone();
  disk.Delete(ID(3));
  EXPECT_TRUE(disk.IsDeleted(ID(3)));
  EXPECT_FALSE(clone.IsDeleted(ID(3)));
  EXPECT_EQ(disk.FindIDBySeriesKey(segments_, Key(3)), 0u);
  std::string buf;
  const testing::NamedSeries named = testing::Named({1, 3});
  auto list = disk.FindIDListByNameTags(segments_, named.names, named.tags, buf);
  EXPECT_FALSE(list.ok);
  // The deleted key 3 keeps its position in the list as id 0, and one such miss is enough to clear
  // list.ok.
  EXPECT_EQ(list.ids, (std::vector<uint64_t>{ID(1), 0}));
  EXPECT_EQ(disk.Count(), 9u) << "deletions keep the count";
  ASSERT_FALSE(disk.Close());
  ASSERT_FALSE(mem.Close());
}

// Two keys with one home slot in a table of 2: both are found, whichever was placed first.
TEST_F(IndexFixture, KeysSharingAHomeSlot) {
  // A table of 2 slots takes the home slot from the hash's lowest bit, so the search stops at the
  // first key from 2 up whose low bit equals that of key 1.
  uint64_t other = 2;
  while ((rhh::HashKey(Key(other)) & 1) != (rhh::HashKey(Key(1)) & 1)) ++other;
  for (const std::vector<uint64_t>& order :
       {std::vector<uint64_t>{1, other}, std::vector<uint64_t>{other, 1}}) {
    SCOPED_TRACE(order[0]);
    // Each round starts from nothing: ids restart at 1, so offsets_ must be empty for offsets_[i -
    // 1] to match, and a leftover index file would describe the previous order.
    segments_.clear();
    offsets_.clear();
    (void)os::Remove(dir_ / "index");
    LogKeys(order);
    SeriesIndex mem(dir_ / "index");
    ASSERT_FALSE(mem.Open());
    ASSERT_FALSE(mem.Recover(segments_));
    Compact(mem);
    SeriesIndex disk(dir_ / "index");
    ASSERT_FALSE(disk.Open());
    ASSERT_FALSE(disk.Recover(segments_));
    ASSERT_EQ(disk.InMemCount(), 0u);
    for (uint64_t i = 1; i <= 2; ++i) {
      EXPECT_EQ(disk.FindIDBySeriesKey(segments_, Key(order[i - 1])), ID(i));
      EXPECT_EQ(disk.FindOffsetByID(ID(i)), offsets_[i - 1]);
    }
  }
}

TEST_F(IndexFixture, EmptyFileAndCapacities) {
  Log(0);
  SeriesIndex idx(dir_ / "index");
  ASSERT_FALSE(idx.Open());
  // With no entries the tables still get 2 slots each: 69 + 32 + 32 = 133.
  EXPECT_EQ(Compact(idx), 133);
  struct Case {
    uint64_t n;
    int64_t capacity;
  };
  // Capacity is a power of two but not simply the next one up: 2 keeps 2, while 131072, itself a
  // power of two, gets 262144.
  for (const Case c :
       {Case{0, 2}, Case{1, 2}, Case{2, 2}, Case{3, 4}, Case{9, 16}, Case{131072, 262144}}) {
    EXPECT_EQ(*SeriesIndexCapacity(c.n), c.capacity) << c.n;
  }
  EXPECT_FALSE(SeriesIndexCapacity(uint64_t{1} << 62).ok()) << "a damaged count";
  EXPECT_FALSE(SeriesIndexCapacity(UINT64_MAX).ok());
}

TEST_F(IndexFixture, DamagedFilesFailToOpen) {
  // Two keys give capacity 2 and a file of 133 bytes, which the patch positions and cuts below
  // rely on.
  const std::string bytes = CompactedFile(2);
  auto with = [&](size_t at, std::string_view patch) {
    std::string b = bytes;
    b.replace(at, patch.size(), patch);
    return b;
  };
  struct Case {
    const char* name;
    std::string content;
    Error want;
  };
  // Cuts on a field boundary (5, 37, 61) want ErrEOF, and cuts inside a field (2, 40) want
  // ErrUnexpectedEOF. The patches pass an explicit length of 8 because a plain literal would end
  // at its first zero byte. The value put at 53 is 256, beyond the 133 bytes of the file.
  const Case cases[] = {
      {"empty", "", io::ErrEOF},
      {"magic", with(0, "XIDX"), ErrInvalidSeriesIndex},
      {"cut magic", bytes.substr(0, 2), io::ErrUnexpectedEOF},
      {"no version", bytes.substr(0, 4), io::ErrEOF},
      {"no MaxSeriesID", bytes.substr(0, 5), io::ErrEOF},
      {"header cut inside a field", bytes.substr(0, 40), io::ErrUnexpectedEOF},
      {"header cut between fields", bytes.substr(0, 37), io::ErrEOF},
      {"no IDOffsetMap size", bytes.substr(0, 61), io::ErrEOF},
      {"capacity not a power of two", with(29, std::string("\0\0\0\0\0\0\0\3", 8)),
       ErrInvalidSeriesIndex},
      {"table past the end", with(53, std::string("\0\0\0\0\0\0\1\0", 8)), ErrInvalidSeriesIndex},
      {"cut tables", bytes.substr(0, bytes.size() - 1), ErrInvalidSeriesIndex},
  };
  for (const Case& c : cases) {
    ASSERT_FALSE(os::WriteFile(dir_ / "index", c.content, 0644));
    SeriesIndex idx(dir_ / "index");
    EXPECT_EQ(idx.Open(), c.want) << c.name;
  }
}

// Headers that fit their file but are not what the writer makes, over keys 1 and 2: a
// header alone that shows damage leaves nothing of the file (no count, MaxSeriesID,
// MaxOffset or table), and one that the log contradicts is told apart from one the log
// ends before. The caller then forgets the file, and the log's replay answers alone.
TEST_F(IndexFixture, HeadersTheWriterDoesNotMake) {
  const std::string bytes = CompactedFile(2);  // Capacity 2: tables at 69 and 101, 32 bytes each
  // Takes the string by value and returns it, so calls can be chained to patch two fields, as the
  // case without a last insert does.
  auto put = [](std::string b, size_t at, uint64_t v) {
    pkg::binaryutil::PutBigEndian64(b.data() + at, v);
    return b;
  };
  auto with = [&](size_t at, uint64_t v) { return put(bytes, at, v); };
  using Check = SeriesIndex::FileCheck;
  struct Case {
    const char* name;
    std::string content;
    Check want;
    bool headerAlone;  // Open itself keeps nothing
  };
  // The positions are big-endian header fields: 5 MaxSeriesID, 13 MaxOffset, 21 the count, 37 and
  // 53 the offsets of the key and id tables. A count of 3 needs capacity 4 while this header says
  // 2. JoinSeriesOffset(1, 5) points into segment 1, and the log has only segment 0.
  const Case cases[] = {
      {"key table at the id table", with(37, 101), Check::kDamaged, true},
      {"id table at the key table", with(53, 69), Check::kDamaged, true},
      {"a byte after the tables", bytes + '\0', Check::kDamaged, true},
      {"a count of Capacity 4", with(21, 3), Check::kDamaged, true},
      {"a count no table is sized for", with(21, UINT64_MAX), Check::kDamaged, true},
      {"a MaxOffset with bit 48", with(13, offsets_.back() | int64_t{1} << 48), Check::kDamaged,
       true},
      {"a MaxSeriesID without a MaxOffset", with(13, 0), Check::kDamaged, true},
      {"a MaxOffset without a MaxSeriesID", with(5, 0), Check::kDamaged, true},
      {"a count without a last insert", put(with(5, 0), 13, 0), Check::kDamaged, true},
      {"another MaxSeriesID", with(5, ID(3)), Check::kDamaged, false},
      {"a MaxOffset inside an entry", with(13, offsets_.back() + 1), Check::kDamaged, false},
      {"a MaxOffset past the log", with(13, segments_.back().Size()), Check::kBeyondLog, false},
      {"a MaxOffset in a later segment", with(13, JoinSeriesOffset(1, 5)), Check::kBeyondLog,
       false},
      {"another version", bytes.substr(0, 4) + '\x07' + bytes.substr(5), Check::kSound, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(os::WriteFile(dir_ / "index", c.content, 0644));
    SeriesIndex idx(dir_ / "index");
    ASSERT_FALSE(idx.Open());
    EXPECT_EQ(idx.CheckFile(segments_), c.want);
    if (c.headerAlone) {
      // Read before ForgetFile, so these zeros show that Open itself dropped the file's contents.
      EXPECT_EQ(idx.OnDiskCount(), 0u);
      EXPECT_EQ(idx.MaxSeriesID(), 0u);
      EXPECT_EQ(idx.MaxOffset(), 0);
      EXPECT_EQ(idx.FindIDBySeriesKey(segments_, Key(1)), 0u);
    }
    // Must come before Recover, as in SeriesPartition::Open, so that the replay does not build on
    // the rejected file.
    if (c.want != Check::kSound) idx.ForgetFile();
    ASSERT_FALSE(idx.Recover(segments_));
    EXPECT_EQ(idx.Count(), 2u);
    // A sound file covers both keys, so the replay adds nothing; after ForgetFile both come back
    // from the log into memory.
    EXPECT_EQ(idx.InMemCount(), c.want == Check::kSound ? 0u : 2u);
    EXPECT_EQ(idx.MaxSeriesID(), ID(2));
    for (uint64_t i = 1; i <= 2; ++i) EXPECT_EQ(idx.FindIDBySeriesKey(segments_, Key(i)), ID(i));
    ASSERT_FALSE(idx.Close());
  }
}

// A damaged file whose key table lists ids that its id table does not hold (the fuzz seed
// "key-id-not-in-id-table" does the same over the fuzz target's log): those ids are
// deleted, and a key lookup never answers them, while the log's later entries still do.
TEST_F(IndexFixture, KeyTableIDsMissingFromIDTableAreDeleted) {
  std::string bytes = CompactedFile(3);
  const SeriesIndexHeader h = *ReadSeriesIndexHeader(bytes);
  // Zeroes only the id table and keeps its length, so the header still fits the file and Open
  // succeeds.
  bytes.replace(h.IDOffsetMap.Offset, h.IDOffsetMap.Size, std::string(h.IDOffsetMap.Size, '\0'));
  ASSERT_FALSE(os::WriteFile(dir_ / "index", bytes, 0644));

  SeriesIndex idx(dir_ / "index");
  ASSERT_FALSE(idx.Open());
  ASSERT_FALSE(idx.Recover(segments_));
  for (uint64_t i = 1; i <= 3; ++i) {
    EXPECT_TRUE(idx.IsDeleted(ID(i))) << i;
    EXPECT_EQ(idx.FindIDBySeriesKey(segments_, Key(i)), 0u) << i;
  }
  // Nothing was logged at this offset, and the file does not list key 4, so the answer can only
  // come from the in-memory part.
  idx.Insert(Key(4), ID(4), offsets_.back() + 100);
  EXPECT_EQ(idx.FindIDBySeriesKey(segments_, Key(4)), ID(4)) << "memory still answers";
  ASSERT_FALSE(idx.Close());
}

TEST_F(IndexFixture, APartTooLongForItsLengthFieldFindsNoSeries) {
  Log(1);
  SeriesIndex idx(dir_ / "index");
  ASSERT_FALSE(idx.Open());
  ASSERT_FALSE(idx.Recover(segments_));
  const std::string name = testing::AliasingName();
  const std::string aliased = models::AppendSeriesKey(name, {});
  idx.Insert(aliased, ID(2), offsets_.back() + 100);
  // Proves the key is in the index, so the 0 from the name lookup below is a refusal of the
  // overlong name and not a plain miss.
  ASSERT_EQ(idx.FindIDBySeriesKey(segments_, aliased), ID(2));
  std::string buf;
  EXPECT_EQ(idx.FindIDByNameTags(segments_, name, {}, buf), 0u);
  ASSERT_FALSE(idx.Close());
}

}  // namespace
}  // namespace rivezara::tsdb
