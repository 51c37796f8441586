// Crashes and failed writes: whatever is left on disk, reopening keeps every id that
// survived and never hands one out twice.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <thread>

#include "logger/logger.h"
#include "pkg/binaryutil/binaryutil.h"
#include "pkg/limiter/fixed.h"
#include "platform/io/adapters.h"
#include "platform/os/file.h"
#include "platform/os/test_dir.h"
#include "tsdb/errors.h"
#include "tsdb/series_compactor.h"
#include "tsdb/series_partition.h"
#include "tsdb/series_testing_test.h"

namespace rivezara::tsdb {
namespace {

using testing::Key;

class CrashFixture : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return dir_.path() + "/p/" + name; }

  // With `threshold`, compactions start on their own and log to log_.
  void Open(int threshold = 0) {
    p_ = std::make_unique<SeriesPartition>(partition_, dir_.path() + "/p",
                                           pkg::limiter::NewFixed(1));
    p_->CompactThreshold = threshold;
    p_->Logger = logger::New(log_);
    ASSERT_FALSE(p_->Open());
  }
  void WaitCompaction() {
    for (int i = 0; i < 10000 && p_->Compacting(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  void Close() {
    ASSERT_FALSE(p_->Close());
    p_.reset();
  }

  Result<std::vector<uint64_t>> Create(uint64_t from, uint64_t to) {
    std::vector<std::string> keys;
    for (uint64_t i = from; i < to; ++i) keys.push_back(Key(i));
    return CreateKeys(keys);
  }
  Result<std::vector<uint64_t>> CreateKeys(const std::vector<std::string>& keys) {
    std::vector<std::string_view> views(keys.begin(), keys.end());
    std::vector<int> pids(keys.size(), partition_);
    std::vector<uint64_t> ids(keys.size(), 0);
    RZ_RETURN_IF_ERROR(p_->CreateSeriesListIfNotExists(views, pids, ids));
    return ids;
  }

  // Creates keys [from, to) one batch each, noting their ids and where their entries end.
  void CreateEach(uint64_t from, uint64_t to) {
    for (uint64_t i = from; i < to; ++i) {
      auto ids = Create(i, i + 1);
      ASSERT_TRUE(ids.ok());
      ids_[i] = (*ids)[0];
    }
  }

  // The end of each entry of segment 0000, in log order.
  std::vector<uint32_t> EntryEnds(const std::string& bytes) const {
    std::vector<uint32_t> ends;
    for (uint32_t pos = SeriesSegmentHeaderSize;;) {
      const SeriesEntry e = ReadSeriesEntry(std::string_view(bytes).substr(pos));
      if (e.flag == 0) return ends;
      pos += e.size;
      ends.push_back(pos);
    }
  }

  // The offset of the insert of `id` in segment 0000, 0 when it has none.
  int64_t InsertOffset(const std::string& log, uint64_t id) const {
    uint32_t pos = SeriesSegmentHeaderSize;
    for (const uint32_t end : EntryEnds(log)) {
      const SeriesEntry e = ReadSeriesEntry(std::string_view(log).substr(pos));
      if (e.flag == SeriesEntryInsertFlag && e.id == id) return JoinSeriesOffset(0, pos);
      pos = end;
    }
    return 0;
  }

  // `index` with its MaxSeriesID set to `id` and its MaxOffset to that id's insert.
  std::string PointAt(const std::string& index, const std::string& log, uint64_t id) const {
    std::string b = index;
    pkg::binaryutil::PutBigEndian64(b.data() + 5, id);
    pkg::binaryutil::PutBigEndian64(b.data() + 13, InsertOffset(log, id));
    return b;
  }
  // `index` with its Count set to `count`.
  static std::string WithCount(std::string index, uint64_t count) {
    pkg::binaryutil::PutBigEndian64(index.data() + 21, count);
    return index;
  }

  // Reopens over segment 0000 `log` and `index`, which Open must ignore as damaged. Every key
  // of ids_ keeps its id but those of `deleted` (key numbers), which stay deleted, the count
  // is right, a new key gets the next id, and the next compaction writes the right Count
  // and Capacity, which a reopen keeps.
  void CheckIgnoredAsDamaged(const std::string& log, const std::string& index,
                             const std::set<uint64_t>& deleted) {
    const auto check = [&] {
      EXPECT_EQ(p_->SeriesCount(), ids_.size());
      for (const auto& [i, id] : ids_) {
        const bool gone = deleted.contains(i);
        ASSERT_EQ(p_->FindIDBySeriesKey(Key(i)), gone ? 0 : id) << i;
        ASSERT_EQ(p_->IsDeleted(id), gone) << i;
      }
    };
    ASSERT_FALSE(os::WriteFile(Path("0000"), log, 0644));
    ASSERT_FALSE(os::WriteFile(Path("index"), index, 0644));
    const size_t logged = log_.str().size();
    const uint64_t key = ids_.rbegin()->first + 1, next = ids_.rbegin()->second + 8;
    Open();
    EXPECT_NE(log_.str().find("Series index header is damaged; replaying the log", logged),
              std::string::npos);
    check();
    CreateEach(key, key + 1);
    EXPECT_EQ(ids_[key], next);
    ASSERT_FALSE(SeriesPartitionCompactor().Compact(*p_));
    const SeriesIndexHeader h = *ReadSeriesIndexHeader(*os::ReadFile(Path("index")));
    EXPECT_EQ(h.Count, ids_.size());
    EXPECT_EQ(h.Capacity, *SeriesIndexCapacity(ids_.size()));
    Close();
    Open();
    check();
    Close();
    ids_.erase(key);
  }

  // Reopens with the log cut at `cut` and checks what survived; a new key gets a fresh id.
  void CheckCut(const std::string& log, uint32_t cut, uint64_t atLeast) {
    SCOPED_TRACE(cut);
    WriteCut(log, std::string_view(log).substr(0, cut));
    Open();
    const std::vector<uint32_t> ends = EntryEnds(log);
    std::set<uint64_t> alive;
    for (const auto& [i, id] : ids_) {
      const bool kept = ends[i] <= cut;
      ASSERT_EQ(p_->FindIDBySeriesKey(Key(i)), kept ? id : 0) << i;
      if (kept) alive.insert(id);
    }
    auto fresh = Create(100000, 100001);
    ASSERT_TRUE(fresh.ok());
    EXPECT_EQ(alive.count((*fresh)[0]), 0u);
    EXPECT_GE((*fresh)[0], atLeast);
    if (!alive.empty()) {
      EXPECT_GT((*fresh)[0], *alive.rbegin());
    }
    Close();
  }

  // Writes `bytes` as segment 0000, zero-filled to the size of `log`.
  void WriteCut(const std::string& log, std::string_view bytes) {
    std::string cut(bytes);
    cut.resize(log.size(), '\0');
    ASSERT_FALSE(os::WriteFile(Path("0000"), cut, 0644));
  }

  int partition_ = 2;
  os::TestDir dir_;
  io::StringWriter log_;
  std::unique_ptr<SeriesPartition> p_;
  std::map<uint64_t, uint64_t> ids_;  // key number -> id
};

TEST_F(CrashFixture, CutAtEveryByteOfTheLastEntries) {
  Open();
  CreateEach(0, 20);
  ASSERT_FALSE(SeriesPartitionCompactor().Compact(*p_));
  CreateEach(20, 30);
  Close();
  const std::string log = *os::ReadFile(Path("0000"));
  const std::string index = *os::ReadFile(Path("index"));
  const std::vector<uint32_t> ends = EntryEnds(log);
  for (uint32_t cut = ends[26]; cut <= ends[29]; ++cut) {
    ASSERT_FALSE(os::WriteFile(Path("index"), index, 0644));
    CheckCut(log, cut, 0);
  }
}

TEST_F(CrashFixture, AnIndexBeyondTheLogIsIgnored) {
  Open();
  CreateEach(0, 20);
  ASSERT_FALSE(SeriesPartitionCompactor().Compact(*p_));
  Close();
  const std::string log = *os::ReadFile(Path("0000"));
  const std::string index = *os::ReadFile(Path("index"));
  const std::vector<uint32_t> ends = EntryEnds(log);
  // Cut within what the index covers: its ids stay taken.
  for (uint32_t cut : {ends[9], ends[9] + 3, ends[18]}) {
    ASSERT_FALSE(os::WriteFile(Path("index"), index, 0644));
    CheckCut(log, cut, ids_[19] + 8);
  }
}

TEST_F(CrashFixture, ALeftoverCompactionFileIsIgnored) {
  Open();
  CreateEach(0, 5);
  Close();
  ASSERT_FALSE(os::WriteFile(Path("index.compacting"), "SIDX half written", 0644));
  Open();
  for (uint64_t i = 0; i < 5; ++i) ASSERT_EQ(p_->FindIDBySeriesKey(Key(i)), ids_[i]);
  ASSERT_FALSE(SeriesPartitionCompactor().Compact(*p_));
  EXPECT_FALSE(std::filesystem::exists(Path("index.compacting")));
  Close();
  Open();
  for (uint64_t i = 0; i < 5; ++i) ASSERT_EQ(p_->FindIDBySeriesKey(Key(i)), ids_[i]);
  EXPECT_EQ(p_->SeriesCount(), 5u);
}

// An insert cut inside its last tag value reads whole, the file's zeros completing its key.
// When that key already has a live id, the insert can only be such a cut (a sound log never
// inserts a key that has one): it is cut as a torn tail, and the key keeps its id. Any other
// key it reads as stays a series of its own.
TEST_F(CrashFixture, AnInsertCutIntoAKeyThatHasAnIDIsATornTail) {
  using namespace std::literals;
  const auto host = [](std::string_view v) {
    return models::AppendSeriesKey("cpu", models::Tags({{"host", v}}));
  };
  const std::string zz = host("zz\0\0"sv), zzab = host("zzab"), zza = host("zza\0"sv);
  struct Case {
    const char* name;
    bool indexed;       // an index file covers the first key
    bool deleted;       // the first key is deleted before the insert
    size_t zeroed;      // bytes of the insert that the cut left to the file's zeros
    std::string reads;  // the key the insert's id answers afterwards, empty when cut
  };
  const Case cases[] = {
      {"cut after zz", false, false, 2, ""},
      {"cut after zz, with an index file", true, false, 2, ""},
      {"cut after zz, the key deleted", false, true, 2, zz},
      {"cut after zza", false, false, 1, zza},
      {"cut after zza, with an index file", true, false, 1, zza},
      {"whole", true, false, 0, zzab},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir_.path() + "/p");
    Open();
    const uint64_t first = (*CreateKeys({zz}))[0];
    if (c.deleted) {
      ASSERT_FALSE(p_->DeleteSeriesID(first));
    }
    if (c.indexed) {
      ASSERT_FALSE(SeriesPartitionCompactor().Compact(*p_));
    }
    const uint64_t last = (*CreateKeys({zzab}))[0];
    Close();
    const std::string log = *os::ReadFile(Path("0000"));
    const uint32_t end = EntryEnds(log).back(), start = end - SeriesEntryHeaderSize - zzab.size();
    WriteCut(log, std::string_view(log).substr(0, end - c.zeroed));
    for (int pass = 0; pass < 2; ++pass) {  // the repair lasts
      Open();
      EXPECT_EQ(p_->FindIDBySeriesKey(zz), c.reads == zz ? last : c.deleted ? 0 : first);
      EXPECT_EQ(p_->SeriesKeyCopy(last), c.reads);
      EXPECT_EQ(p_->IsDeleted(last), c.reads.empty());
      if (!c.reads.empty()) {
        EXPECT_EQ(p_->FindIDBySeriesKey(c.reads), last);
      } else {
        EXPECT_EQ(os::ReadFile(Path("0000"))->find_first_not_of('\0', start), std::string::npos);
      }
      Close();
    }
    Open();
    EXPECT_GT((*Create(0, 1))[0], c.reads.empty() ? first : last) << "above every live id";
    Close();
  }
}

// Damage is not a torn tail: Open fails, names the place and changes no file, so no id
// can be handed out again and no acknowledged entry is erased.
TEST_F(CrashFixture, DamageFailsOpenAndLeavesTheFile) {
  Open();
  CreateEach(0, 10);
  Close();
  const std::string log = *os::ReadFile(Path("0000"));
  const std::vector<uint32_t> ends = EntryEnds(log);
  const auto start = [&](size_t k) { return k == 0 ? SeriesSegmentHeaderSize : ends[k - 1]; };
  const auto withID = [&](size_t k, uint64_t id) {
    std::string d = log;
    pkg::binaryutil::PutBigEndian64(d.data() + start(k) + 1, id);
    return d;
  };
  const auto withByte = [&](uint32_t pos, char b) {
    std::string d = log;
    d[pos] = b;
    return d;
  };
  const uint32_t keyAt8 = start(8) + SeriesEntryHeaderSize;  // its size varint
  struct Case {
    const char* name;
    std::string bytes;
    uint32_t offset;
    const char* reason;
  };
  const Case cases[] = {
      {"an id of another partition", withID(9, ids_[9] + 1), start(9), "is not one of partition 2"},
      {"an id the sequence wraps after", withID(9, UINT64_MAX - 4), start(9), "no series id after"},
      {"an unknown flag mid segment", withByte(start(4), '\x07'), start(4), "unknown entry flag 7"},
      {"a zero flag mid segment", withByte(start(4), '\0'), start(4),
       "after the end of the entries"},
      {"a key size zeroed mid segment", withByte(start(4) + 9, '\0'), start(4), "other bytes"},
      {"a name length mid segment", withByte(start(4) + 10, '\x7f'), start(4), "key does not"},
      {"a tag count", withByte(keyAt8 + 6, '\x03'), start(8), "key does not decode"},
      // Only zeros follow what this size claims, but what it holds is no key cut short.
      {"a key size over the last entry", withByte(keyAt8, '\x7f'), start(8), "key does not"},
      {"a byte in the padding", withByte(ends[9] + 4000, '\x01'), ends[9], "after the end"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(os::WriteFile(Path("0000"), c.bytes, 0644));
    SeriesPartition p(2, dir_.path() + "/p", pkg::limiter::Fixed());
    const Error err = p.Open();
    EXPECT_TRUE(err.Is(ErrInvalidSeriesSegment)) << err.Text();
    const std::string where =
        fmt::format("{}: damaged entry at offset {}: ", Path("0000"), c.offset);
    EXPECT_NE(err.Text().find(where), std::string::npos) << err.Text();
    EXPECT_NE(err.Text().find(c.reason), std::string::npos) << err.Text();
    EXPECT_EQ(*os::ReadFile(Path("0000")), c.bytes) << "the file is left as it was";
    const std::string k = Key(100);
    const std::string_view key[] = {k};
    const int pid[] = {2};
    uint64_t id[] = {0};
    EXPECT_EQ(p.CreateSeriesListIfNotExists(key, pid, id), ErrSeriesPartitionClosed);
  }
}

TEST_F(CrashFixture, TheLastIDIsHandedOutOnce) {
  Open();
  CreateEach(0, 2);
  Close();
  std::string log = *os::ReadFile(Path("0000"));
  // The largest id of partition 2 whose successor does not wrap.
  const uint64_t last = LastSeriesID - (LastSeriesID - 3) % 8;
  pkg::binaryutil::PutBigEndian64(log.data() + EntryEnds(log)[0] + 1, last);
  ASSERT_FALSE(os::WriteFile(Path("0000"), log, 0644));
  Open();
  EXPECT_EQ(p_->FindIDBySeriesKey(Key(1)), last);
  EXPECT_EQ(Create(2, 3).error(), ErrSeriesIDsExhausted);
  EXPECT_EQ(p_->FindIDBySeriesKey(Key(0)), ids_[0]);
  Close();
}

// The ids here take two bytes, so a tombstone cut within its id may read as another
// partition's id: still a torn tail.
TEST_F(CrashFixture, ATombstoneCutAtEveryByteIsATornTail) {
  Open();
  CreateEach(0, 40);
  ASSERT_FALSE(p_->DeleteSeriesID(ids_[39]));
  Close();
  const std::string log = *os::ReadFile(Path("0000"));
  const uint32_t end = EntryEnds(log).back(), from = end - SeriesEntryHeaderSize;
  for (uint32_t cut = from; cut <= end; ++cut) {
    SCOPED_TRACE(cut);
    WriteCut(log, std::string_view(log).substr(0, cut));
    Open();
    EXPECT_EQ(p_->IsDeleted(ids_[39]), cut == end);
    for (uint64_t i = 0; i < 39; ++i) ASSERT_EQ(p_->FindIDBySeriesKey(Key(i)), ids_[i]) << i;
    auto fresh = Create(100, 101);
    ASSERT_TRUE(fresh.ok());
    EXPECT_EQ((*fresh)[0], ids_[39] + 8);
    Close();
  }
}

// The log carries no checksum: a tombstone cut within its id reads as a tombstone of the id
// with its low bytes zeroed, a multiple of 256 and so an id of partition 7. Elsewhere that id
// is refused and the cut tombstone is a torn tail; in partition 7 a cut that keeps a non-zero
// byte of the id deletes another series, a limit of the format: the tombstone of 264 cut
// after its eighth byte deletes 256.
TEST_F(CrashFixture, ATombstoneCutWithinItsIDNamesAnotherIDInPartition7Only) {
  for (partition_ = 0; partition_ < SeriesFilePartitionN; ++partition_) {
    SCOPED_TRACE(partition_);
    std::filesystem::remove_all(dir_.path() + "/p");
    ids_.clear();
    Open();
    CreateEach(0, 33);  // the last id is 256 + partition + 1
    ASSERT_FALSE(p_->DeleteSeriesID(ids_[32]));
    Close();
    const std::string log = *os::ReadFile(Path("0000"));
    const uint32_t from = EntryEnds(log).back() - SeriesEntryHeaderSize;
    for (uint32_t kept = 1; kept < SeriesEntryHeaderSize; ++kept) {
      SCOPED_TRACE(kept);
      WriteCut(log, std::string_view(log).substr(0, from + kept));
      Open();
      std::vector<uint64_t> deleted;
      for (const auto& [i, id] : ids_) {
        if (p_->IsDeleted(id)) deleted.push_back(id);
      }
      const bool misread = partition_ == 7 && kept == 8;
      EXPECT_EQ(deleted, misread ? std::vector<uint64_t>{256} : std::vector<uint64_t>{});
      Close();
    }
  }
}

// A batch of 2000 keys needs three writes: two full buffers and the final flush.
TEST_F(CrashFixture, FailedWritesDropTheBatchAndRollTheLog) {
  for (int okWrites : {0, 1, 2}) {
    for (bool partial : {false, true}) {
      SCOPED_TRACE(::testing::Message() << okWrites << " writes pass, partial " << partial);
      std::filesystem::remove_all(dir_.path() + "/p");
      ids_.clear();
      Open();
      CreateEach(0, 10);
      {
        testing::FailWrites fail(dir_.path(), okWrites, partial);
        ASSERT_FALSE(Create(10, 2010).ok());
        EXPECT_EQ(fail.Failed(), 1);
      }
      for (uint64_t i = 10; i < 2010; i += 97) ASSERT_EQ(p_->FindIDBySeriesKey(Key(i)), 0u);
      auto retried = Create(10, 2010);
      ASSERT_TRUE(retried.ok());
      EXPECT_EQ((*retried)[0], ids_[9] + 8) << "the id sequence was restored";
      EXPECT_TRUE(std::filesystem::exists(Path("0001"))) << "the log rolled over";
      Close();

      Open();
      for (uint64_t i = 0; i < 2010; ++i) {
        ASSERT_EQ(p_->FindIDBySeriesKey(Key(i)), i < 10 ? ids_[i] : (*retried)[i - 10]) << i;
      }
      std::vector<uint64_t> logged;
      p_->AppendSeriesIDs(logged);
      EXPECT_EQ(logged.size(), 2010u) << "one insert entry per key";
      EXPECT_EQ(std::set<uint64_t>(logged.begin(), logged.end()).size(), 2010u);
      Close();
    }
  }
}

TEST_F(CrashFixture, FailedTombstoneLeavesTheSeries) {
  Open();
  CreateEach(0, 2);
  {
    testing::FailWrites fail(dir_.path(), 0);
    ASSERT_TRUE(p_->DeleteSeriesID(ids_[0]));
  }
  EXPECT_EQ(p_->FindIDBySeriesKey(Key(0)), ids_[0]);
  ASSERT_FALSE(p_->DeleteSeriesID(ids_[0]));
  auto more = Create(2, 3);
  ASSERT_TRUE(more.ok());
  EXPECT_EQ((*more)[0], ids_[1] + 8);
  Close();
  Open();
  EXPECT_TRUE(p_->IsDeleted(ids_[0]));
  EXPECT_EQ(p_->FindIDBySeriesKey(Key(1)), ids_[1]);
  Close();
}

// A Count that no table of the header's Capacity is sized for is damage: the index is
// ignored, and the next compaction writes the count the log gives.
TEST_F(CrashFixture, ADamagedCountIsIgnoredUntilACompactionWritesTheRightOne) {
  Open();
  CreateEach(0, 5);
  ASSERT_FALSE(SeriesPartitionCompactor().Compact(*p_));
  Close();
  std::string index = *os::ReadFile(Path("index"));
  index[21] = '\x01';  // Count = 2^56 + 5, in a file of Capacity 8
  ASSERT_FALSE(os::WriteFile(Path("index"), index, 0644));
  Open(1);
  EXPECT_NE(log_.str().find("Series index header is damaged; replaying the log"),
            std::string::npos);
  EXPECT_EQ(p_->SeriesCount(), 5u);
  CreateEach(5, 6);
  WaitCompaction();
  EXPECT_EQ(log_.str().find("series partition compaction failed"), std::string::npos);
  EXPECT_EQ(ReadSeriesIndexHeader(*os::ReadFile(Path("index")))->Count, 6u);
  for (uint64_t i = 0; i < 6; ++i) ASSERT_EQ(p_->FindIDBySeriesKey(Key(i)), ids_[i]);
  Close();
}

// Each bit of each header field, flipped in turn, in an index of 100 keys (Capacity 128)
// with 20 keys and a delete of an indexed key written after it. Open either refuses the
// file, or keeps every acknowledged id and the delete, counts right and goes on with the id
// the log alone gives.
TEST_F(CrashFixture, EveryBitOfTheIndexHeader) {
  Open();
  CreateEach(0, 100);
  ASSERT_FALSE(SeriesPartitionCompactor().Compact(*p_));
  CreateEach(100, 120);
  ASSERT_FALSE(p_->DeleteSeriesID(ids_[2]));
  Close();
  std::string log = *os::ReadFile(Path("0000"));
  log.resize(EntryEnds(log).back());  // the mapping reads the rest as zeros
  const std::string index = *os::ReadFile(Path("index"));
  ASSERT_EQ(ReadSeriesIndexHeader(index)->Capacity, 128);
  const uint64_t next = ids_[119] + 8;
  struct Field {
    const char* name;
    size_t at, size;
  };
  const Field fields[] = {
      {"magic", 0, 4},
      {"version", 4, 1},
      {"MaxSeriesID", 5, 8},
      {"MaxOffset", 13, 8},
      {"Count", 21, 8},
      {"Capacity", 29, 8},
      {"KeyIDMap.Offset", 37, 8},
      {"KeyIDMap.Size", 45, 8},
      {"IDOffsetMap.Offset", 53, 8},
      {"IDOffsetMap.Size", 61, 8},
  };
  for (const Field& f : fields) {
    for (size_t bit = 0; bit < 8 * f.size; ++bit) {
      SCOPED_TRACE(fmt::format("{} bit {}", f.name, bit));
      std::string damaged = index;
      damaged[f.at + f.size - 1 - bit / 8] ^= static_cast<char>(1 << (bit % 8));  // big-endian
      ASSERT_FALSE(os::WriteFile(Path("index"), damaged, 0644));
      ASSERT_FALSE(os::WriteFile(Path("0000"), log, 0644));
      p_ = std::make_unique<SeriesPartition>(partition_, dir_.path() + "/p", pkg::limiter::Fixed());
      if (const Error err = p_->Open()) {
        EXPECT_TRUE(err.Is(ErrInvalidSeriesIndex)) << err.Text();
        EXPECT_EQ(*os::ReadFile(Path("index")), damaged) << "the file is left as it was";
        p_.reset();
        continue;
      }
      for (const auto& [i, id] : ids_) {
        ASSERT_EQ(p_->FindIDBySeriesKey(Key(i)), i == 2 ? 0 : id) << i;
      }
      EXPECT_TRUE(p_->IsDeleted(ids_[2]));
      EXPECT_EQ(p_->SeriesCount(), 120u);
      auto again = Create(0, 121);  // key 120 is new
      ASSERT_TRUE(again.ok());
      for (const auto& [i, id] : ids_) {
        ASSERT_EQ((*again)[i], i == 2 ? next : id) << i << ": the deleted key gets a new id";
      }
      EXPECT_EQ((*again)[120], next + 8);
      EXPECT_TRUE(p_->IsDeleted(ids_[2]));
      Close();
    }
  }
}

// An index of 30 keys, whose last two inserts and one before are of series deleted before
// it, then 10 keys and deletes of an indexed and a later key. The header as written is
// sound; any other MaxSeriesID, MaxOffset and Count that the log contradicts is damage,
// ignored with the warning, and the log's replay gives every key, id, delete and the count,
// after a compaction and a reopen too.
TEST_F(CrashFixture, AHeaderTheLogContradictsIsIgnored) {
  Open();
  CreateEach(0, 30);
  for (const uint64_t i : {1, 28, 29}) ASSERT_FALSE(p_->DeleteSeriesID(ids_[i]));
  ASSERT_FALSE(SeriesPartitionCompactor().Compact(*p_));
  CreateEach(30, 40);
  ASSERT_FALSE(p_->DeleteSeriesID(ids_[5]));
  ASSERT_FALSE(p_->DeleteSeriesID(ids_[35]));
  Close();
  const std::set<uint64_t> deleted = {1, 5, 28, 29, 35};  // key numbers
  const std::string log = *os::ReadFile(Path("0000"));
  const std::string index = *os::ReadFile(Path("index"));
  ASSERT_EQ(ReadSeriesIndexHeader(index)->Count, 30u);
  ASSERT_EQ(ReadSeriesIndexHeader(index)->MaxSeriesID, ids_[29]);
  for (const uint64_t count : {31, 34, 58}) {
    ASSERT_EQ(*SeriesIndexCapacity(count), *SeriesIndexCapacity(30)) << count;
  }

  Open();
  EXPECT_EQ(log_.str().find("Series index header is damaged"), std::string::npos)
      << "the writer's header, naming a series deleted before the file, is sound";
  EXPECT_EQ(p_->SeriesCount(), 40u);
  Close();

  struct Case {
    const char* name;
    std::string index;
  };
  const Case cases[] = {
      {"no last insert", PointAt(index, log, 0)},
      {"set back to the first insert", PointAt(index, log, ids_[0])},
      {"set back to a series deleted before the file", PointAt(index, log, ids_[1])},
      {"set back before the inserts of series deleted before the file",
       PointAt(index, log, ids_[27])},
      {"moved forward", PointAt(index, log, ids_[33])},
      {"moved forward with its count", WithCount(PointAt(index, log, ids_[33]), 34)},
      {"moved forward to a series deleted after the file", PointAt(index, log, ids_[35])},
      {"a count one above, of the same Capacity", WithCount(index, 31)},
      {"the largest count of the same Capacity", WithCount(index, 58)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CheckIgnoredAsDamaged(log, c.index, deleted);
  }
}

// The shortest header moved forward: an index written while the partition was empty, then
// one key, and the header pointed at its insert, a Count of 0 with a MaxOffset.
TEST_F(CrashFixture, AnEmptyIndexMovedForwardIsIgnored) {
  Open();
  ASSERT_FALSE(SeriesPartitionCompactor().Compact(*p_));
  CreateEach(0, 1);
  Close();
  const std::string log = *os::ReadFile(Path("0000"));
  CheckIgnoredAsDamaged(log, PointAt(*os::ReadFile(Path("index")), log, ids_[0]), {});
}

// A last insert whose key ends with a zero byte may be one cut short. Under a header set
// back before it, which is damaged, the log's replay keeps it: its key has no other id.
TEST_F(CrashFixture, AZeroEndedInsertTheFileHoldsIsKept) {
  using namespace std::literals;
  const std::string last = models::AppendSeriesKey("cpu", models::Tags({{"host", "zz\0"sv}}));
  Open();
  const std::vector<uint64_t> ids = *CreateKeys({Key(0), last});
  ASSERT_FALSE(SeriesPartitionCompactor().Compact(*p_));
  Close();
  const std::string log = *os::ReadFile(Path("0000"));
  ASSERT_FALSE(
      os::WriteFile(Path("index"), PointAt(*os::ReadFile(Path("index")), log, ids[0]), 0644));
  Open();
  EXPECT_TRUE(*os::ReadFile(Path("0000")) == log) << "the insert is not cut";
  EXPECT_EQ(p_->SeriesCount(), 2u);
  EXPECT_EQ(p_->FindIDBySeriesKey(last), ids[1]);
  EXPECT_EQ((*Create(1, 2))[0], ids[1] + 8);
  EXPECT_EQ(p_->SeriesKeyCopy(ids[1]), last);
  Close();
}

TEST_F(CrashFixture, AnIndexThatFailsToCloseAtTheSwapIsReopened) {
  Open(1);
  CreateEach(0, 1);
  WaitCompaction();
  {
    testing::FailUnmaps unmaps;
    CreateEach(1, 2);  // its compaction cannot close the live index
    WaitCompaction();
    EXPECT_GT(unmaps.Failed(), 0);
  }
  EXPECT_NE(log_.str().find("series partition compaction failed"), std::string::npos);
  const std::map<uint64_t, uint64_t> before = ids_;
  for (uint64_t i = 0; i < 2; ++i) EXPECT_EQ(p_->FindIDBySeriesKey(Key(i)), before.at(i)) << i;
  CreateEach(0, 3);  // existing keys keep their ids
  for (uint64_t i = 0; i < 2; ++i) EXPECT_EQ(ids_[i], before.at(i)) << i;
  Close();
}

TEST_F(CrashFixture, AFailedSwapLeavesNoClosedIndexInUse) {
  Open(1);
  CreateEach(0, 1);
  WaitCompaction();
  std::filesystem::remove(Path("index"));
  std::filesystem::create_directories(Path("index/in-the-way"));
  CreateEach(1, 2);  // its compaction cannot rename onto "index" nor reopen one
  WaitCompaction();
  EXPECT_NE(log_.str().find("series partition compaction failed"), std::string::npos);
  EXPECT_EQ(p_->FindIDBySeriesKey(Key(0)), 0u) << "not found, rather than a closed index read";
  EXPECT_TRUE(Create(2, 3).error()) << "writes are refused";
  Close();
}

}  // namespace
}  // namespace rivezara::tsdb
