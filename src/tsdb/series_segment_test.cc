/*
 * Exercises series segments on real files in temporary directories, from the bytes of single
 * entries up to reopening, repairing and compacting whole logs. Small helpers encode keys and
 * entries, and a walk copies what a segment reads back into values that can be compared. The usual
 * path is to create or hand-write a file, open it, make it writable, append, flush, and only then
 * read through the mapping, since appended entries wait in the buffer until the flush. Many
 * offsets are checked as exact numbers, so a change to the key or entry encoding shifts the
 * expectations of several tests.
 */
#include "tsdb/series_segment.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "models/series_key.h"
#include "models/tags_testing.h"
#include "platform/io/io.h"
#include "platform/os/file.h"
#include "platform/os/test_dir.h"
#include "tsdb/errors.h"

namespace rivezara::tsdb {
namespace {

using namespace std::literals;

// Encodes a name and its tags as a binary key: a size counting the bytes after it, a two-byte name
// length, the name, the tag count, then the tags with two-byte lengths. Key("cpu") takes 1 + 2 + 3
// + 1 = 7 bytes.
std::string Key(std::string_view name,
                std::initializer_list<std::pair<std::string_view, std::string_view>> kv = {}) {
  return models::AppendSeriesKey(name, models::TagsOf(kv));
}

// The result is 9 bytes longer than the key: Insert(1, Key("cpu")) takes 16.
std::string Insert(uint64_t id, std::string_view key) {
  std::string e;
  AppendSeriesEntry(e, SeriesEntryInsertFlag, id, key);
  return e;
}

// The key passed here must not be written: EntryCodec checks that the result is 9 bytes long.
std::string Tombstone(uint64_t id) {
  std::string e;
  AppendSeriesEntry(e, SeriesEntryTombstoneFlag, id, "ignored");
  return e;
}

// Owns a copy of the key, because a walk hands out views into the mapping that end when the
// segment is closed. Entries can thus be compared after a reopen.
struct Seen {
  uint8_t flag;
  uint64_t id;
  int64_t offset;
  std::string key;
  bool operator==(const Seen&) const = default;
};

// Gathers the entries in log order. The end of the entries counts as success, so a log cut short
// shows up as missing elements and not as a failed expectation here.
std::vector<Seen> Walk(const SeriesSegment& s) {
  std::vector<Seen> seen;
  EXPECT_TRUE(s.ForEachEntry([&](uint8_t flag, uint64_t id, int64_t offset, std::string_view key) {
                 seen.push_back({flag, id, offset, std::string(key)});
                 return Error();
               }).ok());
  return seen;
}

// Writes a segment file of the full size holding exactly `content` then zeros.
void WriteSegmentFile(const std::string& path, uint16_t id, std::string_view content) {
  ASSERT_TRUE(os::WriteFile(path, content, 0644).ok());
  Result<os::File> f = os::File::OpenFile(path, O_WRONLY, 0);
  // Truncate extends the file here, and the added bytes read as zero. The id only selects the
  // size; it is not stored in the file.
  ASSERT_TRUE(f->Truncate(SeriesSegmentSize(id)).ok());
}

TEST(SeriesSegmentTest, SizesAndOffsets) {
  // Ids 5 and 6 lie on either side of the point where the cap takes over: 2^27 = 134217728, then
  // 2^28 = 268435456, which 65535 gets as well.
  const std::pair<uint16_t, uint32_t> sizes[] = {
      {0, 4194304}, {1, 8388608}, {5, 134217728}, {6, 268435456}, {65535, 268435456}};
  for (auto [id, size] : sizes) EXPECT_EQ(SeriesSegmentSize(id), size) << id;
  EXPECT_EQ(JoinSeriesOffset(3, 5), 0x300000005);
  // Shifting 0xffff00000009 right by 32 bits leaves 0xffff; the low 32 bits are 9.
  EXPECT_EQ(SplitSeriesOffset(0xffff00000009).segmentID, 0xffff);
  EXPECT_EQ(SplitSeriesOffset(0xffff00000009).pos, 9u);
}

TEST(SeriesSegmentTest, ExactBytesOfAppendedEntries) {
  os::TestDir dir;
  // The umask turns the creation mode 0666 into 0644, whatever the environment uses. It is
  // process-wide, so it is restored before any assertion can leave the test.
  const mode_t old = ::umask(022);
  Result<SeriesSegment> s = CreateSeriesSegment(1, dir / "0001");
  ::umask(old);
  ASSERT_TRUE(s.ok()) << s.error().Text();
  EXPECT_EQ(os::Stat(dir / "0001")->mode & 0777, 0644u);
  EXPECT_TRUE(os::IsNotExist(os::Stat(dir / "0001.initializing").error()));
  EXPECT_TRUE(Walk(*s).empty());
  EXPECT_EQ(s->MaxSeriesID(), 0u);

  ASSERT_TRUE(s->InitForWrite().ok());
  EXPECT_EQ(s->Size(), 5);
  const std::string cpu = Key("cpu"), host = Key("cpu", {{"host", "a"}});
  // Positions add up from the 5-byte header: the first insert takes 9 + 7 = 16 bytes, so the
  // second starts at 21 (0x15); that one takes 9 + 16 = 25, so the tombstone starts at 46 (0x2e)
  // and ends at 55.
  EXPECT_EQ(*s->WriteLogEntry(Insert(1, cpu)), 0x100000005);
  EXPECT_EQ(*s->WriteLogEntry(Insert(9, host)), 0x100000015);
  EXPECT_EQ(*s->WriteLogEntry(Tombstone(1)), 0x10000002e);
  EXPECT_EQ(s->Size(), 55);
  EXPECT_TRUE(Walk(*s).empty());  // still in the buffer
  ASSERT_TRUE(s->Flush().ok());

  // The s suffix keeps the embedded zero bytes. The pieces are split after hex escapes because a
  // following letter such as the c of cpu would otherwise be read as part of the escape.
  const std::string want =
      "SSEG\x01"
      "\x01\x00\x00\x00\x00\x00\x00\x00\x01"
      "\x06\x00\x03"
      "cpu"
      "\x00"
      "\x01\x00\x00\x00\x00\x00\x00\x00\x09"
      "\x0f\x00\x03"
      "cpu"
      "\x01\x00\x04"
      "host"
      "\x00\x01"
      "a"
      "\x02\x00\x00\x00\x00\x00\x00\x00\x01"s;
  Result<std::string> file = os::ReadFile(dir / "0001");
  ASSERT_EQ(file->size(), 8388608u);
  EXPECT_EQ(file->substr(0, want.size()), want);
  EXPECT_EQ(file->find_first_not_of('\0', want.size()), std::string::npos);

  const std::vector<Seen> entries = {
      {1, 1, 0x100000005, cpu}, {1, 9, 0x100000015, host}, {2, 1, 0x10000002e, ""}};
  EXPECT_EQ(Walk(*s), entries);
  EXPECT_EQ(s->MaxSeriesID(), 9u);
  std::vector<uint64_t> ids = {7};
  s->AppendSeriesIDs(ids);
  // The ids are appended after the 7 already there, and the tombstone does not add id 1 a second
  // time.
  EXPECT_EQ(ids, (std::vector<uint64_t>{7, 1, 9}));

  std::vector<SeriesSegment> list;
  // Moving the segment into the list leaves its mapping in place, so keys can be read from it
  // there.
  list.push_back(std::move(*s));
  EXPECT_EQ(ReadSeriesKeyFromSegments(list, 0x100000015 + 9), host);
  EXPECT_EQ(ReadSeriesKeyFromSegments(list, 0x200000015 + 9), "");
  // Segment 1 is in the list, but position 0xffffffff lies far beyond its 8 MiB mapping.
  EXPECT_EQ(ReadSeriesKeyFromSegments(list, 0x1ffffffff), "");
  EXPECT_EQ(FindSegment(list, 2), nullptr);

  // Reopened, the log continues after its last entry.
  ASSERT_TRUE(list[0].Close().ok());
  ASSERT_TRUE(list[0].Close().ok());
  SeriesSegment again(1, dir / "0001");
  ASSERT_TRUE(again.Open().ok());
  EXPECT_EQ(Walk(again), entries);
  ASSERT_TRUE(again.InitForWrite().ok());
  // 0x37 is 55, where the first log ended: the position comes from scanning the file, as the new
  // object knows nothing of the earlier writes.
  EXPECT_EQ(*again.WriteLogEntry(Tombstone(9)), 0x100000037);
  // Made writable again, it first flushes what it buffered.
  ASSERT_TRUE(again.InitForWrite().ok());
  // The end of the log is found again by a scan, so the 9-byte tombstone counts only if it was
  // flushed first; otherwise the size would fall back to 55.
  EXPECT_EQ(again.Size(), 0x37 + 9);
}

TEST(SeriesSegmentTest, EntryCodec) {
  const std::string key = Key("m", {{"k", "v"}});
  const std::string ins = Insert(0x0102030405060708, key);
  // The extra bytes show that the entry's size comes from its key and not from the length of the
  // input.
  const std::string data = ins + "trailing";
  SeriesEntry e = ReadSeriesEntry(data);
  EXPECT_EQ(e.flag, SeriesEntryInsertFlag);
  EXPECT_EQ(e.id, 0x0102030405060708u);
  EXPECT_EQ(e.key, key);
  EXPECT_EQ(e.size, ins.size());
  e = ReadSeriesEntry(Tombstone(5));
  EXPECT_EQ(e.flag, SeriesEntryTombstoneFlag);
  EXPECT_TRUE(e.key.empty());
  EXPECT_EQ(e.size, 9u);
  EXPECT_EQ(Tombstone(5).size(), 9u);

  // Entries that end the walk: unknown flags, id 0, cut or malformed keys.
  std::vector<std::string> bad = {"",
                                  "\x03\x00\x00\x00\x00\x00\x00\x00\x01"s,
                                  Insert(0, key),
                                  Tombstone(0),
                                  Insert(1, "\x00"s),
                                  Insert(1, "\x03\x00\x05\x00"s)};
  // Each proper prefix of the insert must be refused. Here nothing follows the cut, unlike in a
  // segment file, where zeros can complete a key.
  for (size_t n = 0; n < ins.size(); ++n) bad.push_back(ins.substr(0, n));
  for (const std::string& b : bad) {
    std::unique_ptr<char[]> exact(new char[b.size() + 1]);
    std::copy(b.begin(), b.end(), exact.get());
    e = ReadSeriesEntry(std::string_view(exact.get(), b.size()));
    EXPECT_EQ(e.flag, 0) << b.size();
    EXPECT_EQ(e.size, 1u);
  }
}

TEST(SeriesSegmentTest, HeaderErrorsFailOpen) {
  os::TestDir dir;
  struct Case {
    std::string_view content;
    Error want;
  } cases[] = {
      {"", io::ErrEOF},
      {"SSEF\x01", ErrInvalidSeriesSegment},
      {"SS", ErrInvalidSeriesSegment},  // the mapping reads zeros after it
      {"SSEG\x02", ErrInvalidSeriesSegmentVersion},
      {"SSEG", ErrInvalidSeriesSegmentVersion},  // version 0 from the zeros
  };
  // An empty file gives io::ErrEOF, while a short one is judged together with the zeros after it:
  // SS reads as a wrong magic, and SSEG as version 0.
  for (const Case& c : cases) {
    ASSERT_TRUE(os::WriteFile(dir / "0000", c.content, 0644).ok());
    SeriesSegment s(0, dir / "0000");
    Error e = s.Open();
    EXPECT_TRUE(e.Is(c.want)) << c.content << ": " << e.Text();
    EXPECT_TRUE(s.Data().empty());
  }
  // Given bare bytes with no zeros behind them, a cut header is reported as an end of input.
  // Version 7 is returned as it stands, since only Open refuses it.
  EXPECT_TRUE(ReadSeriesSegmentHeader("").error().Is(io::ErrEOF));
  EXPECT_TRUE(ReadSeriesSegmentHeader("SSE").error().Is(io::ErrUnexpectedEOF));
  EXPECT_TRUE(ReadSeriesSegmentHeader("SSEG").error().Is(io::ErrEOF));
  EXPECT_EQ(ReadSeriesSegmentHeader("SSEG\x07")->Version, 7);
  SeriesSegment missing(0, dir / "nope");
  EXPECT_TRUE(os::IsNotExist(missing.Open()));
}

TEST(SeriesSegmentTest, WritesRefusedWhenNotWritableOrFull) {
  os::TestDir dir;
  Result<SeriesSegment> s = CreateSeriesSegment(0, dir / "0000");
  ASSERT_TRUE(s.ok());
  EXPECT_FALSE(s->CanWrite("x"));
  EXPECT_TRUE(s->WriteLogEntry(Tombstone(1)).error().Is(ErrSeriesSegmentNotWritable));
  EXPECT_TRUE(s->Flush().ok());
  ASSERT_TRUE(s->InitForWrite().ok());
  // Leaves exactly 9 bytes free: 4194304 - 5 - 9 = 4194290 bytes of filler. WriteLogEntry does not
  // decode what it appends, so the filler need not be an entry.
  const std::string fill(SeriesSegmentSize(0) - 5 - 9, 'x');
  ASSERT_TRUE(s->WriteLogEntry(fill).ok());
  EXPECT_FALSE(s->CanWrite(Tombstone(1) + "x"));
  EXPECT_TRUE(s->WriteLogEntry(Tombstone(1) + "x").error().Is(ErrSeriesSegmentNotWritable));
  // Ten bytes were refused above, but nine fit exactly. In segment 0 the offset equals the
  // position, here 4194295.
  EXPECT_EQ(*s->WriteLogEntry(Tombstone(1)), SeriesSegmentSize(0) - 9);
  EXPECT_EQ(s->Size(), SeriesSegmentSize(0));
  ASSERT_TRUE(s->CloseForWrite().ok());
  // Once the segment is closed for writing even empty data is refused, so being writable is a
  // condition apart from the room left.
  EXPECT_FALSE(s->CanWrite(""));
}

// A log of three entries whose last one is cut at every byte (the rest reading as zero), or
// followed by garbage, is reopened for writing: earlier entries stay, the new entry comes
// right after the last whole one, and nothing after it is read or left on disk.
class TornTailTest : public ::testing::Test {
 protected:
  // Opens `content` for writing, appends one insert and checks the log in memory and on disk.
  // `torn_at` is where the damaged part starts; `torn_len` is the size the cut entry had when
  // whole, or 0 when the damage must never survive as an entry.
  void Check(const std::string& content, size_t torn_at, size_t torn_len) {
    WriteSegmentFile(dir_ / "0000", 0, content);
    SeriesSegment s(0, dir_ / "0000");
    ASSERT_TRUE(s.Open().ok());
    ASSERT_TRUE(s.InitForWrite().ok());
    const std::string key = Key("new", {{"k", "v"}});
    Result<int64_t> offset = s.WriteLogEntry(Insert(99, key));
    ASSERT_TRUE(offset.ok());
    ASSERT_TRUE(s.Flush().ok());
    // A cut that leaves zeros where bytes of a name or value were still decodes whole.
    const bool kept = *offset != static_cast<int64_t>(torn_at);
    if (kept) {
      ASSERT_EQ(*offset, static_cast<int64_t>(torn_at + torn_len));
    }

    // The first pass reads through the mapping used for writing, the second after a close and
    // reopen. The clone is read before Close, which ends its view.
    for (int pass = 0; pass < 2; ++pass) {
      std::vector<Seen> seen = Walk(s);
      ASSERT_EQ(seen.size(), kept ? 4u : 3u);
      EXPECT_EQ(seen[0], (Seen{1, 1, 5, a_}));
      EXPECT_EQ(seen[1], (Seen{1, 9, static_cast<int64_t>(5 + Insert(1, a_).size()), b_}));
      EXPECT_EQ(seen.back(), (Seen{1, 99, *offset, key}));
      std::vector<SeriesSegment> list;
      list.push_back(s.Clone());
      EXPECT_EQ(ReadSeriesKeyFromSegments(list, *offset + 9), key);
      // Reopened from disk, the log reads the same.
      ASSERT_TRUE(s.Close().ok());
      ASSERT_TRUE(s.Open().ok());
    }
    Result<std::string> file = os::ReadFile(dir_ / "0000");
    const size_t end = static_cast<size_t>(*offset) + Insert(99, key).size();
    EXPECT_EQ(file->find_first_not_of('\0', end), std::string::npos);
    EXPECT_EQ(file->size(), SeriesSegmentSize(0));
  }

  os::TestDir dir_;
  const std::string a_ = Key("cpu", {{"host", "a"}});
  const std::string b_ = Key("mem");
  const std::string c_ = Key("disk", {{"dev", "sda"}, {"host", "b"}});
  // Built from a_ and b_, so it must be declared after them: members are initialised in
  // declaration order. Its length is 5 + 25 + 16 = 46.
  const std::string log_ = "SSEG\x01" + Insert(1, a_) + Insert(9, b_);
};

TEST_F(TornTailTest, CutAtEveryByteOfTheLastEntry) {
  const std::string last = Insert(17, c_);
  for (size_t cut = 0; cut < last.size(); ++cut) {
    SCOPED_TRACE(cut);
    Check(log_ + last.substr(0, cut), log_.size(), last.size());
  }
}

TEST_F(TornTailTest, GarbageAfterTheLastEntry) {
  // The new entry takes 22 of the 40 zero bytes, so a walk would stop before the old insert even
  // if it were still there. Only the check of the file's remaining bytes in Check notices it.
  std::string stale = log_ + std::string(40, '\0') + Insert(25, c_);  // past a hole of zeros
  const std::string garbage[] = {
      log_ + "\x07garbage",
      // An insert whose key claims 200 bytes but is not a key.
      log_ + "\x01\x00\x00\x00\x00\x00\x00\x00\x05\xc8\x01\x00\x03"s + "cpu" + "\xff\xff",
      // A tombstone of id 0.
      log_ + "\x02\x00\x00\x00\x00\x00\x00\x00\x00"s + Insert(33, c_),
      stale,
  };
  for (const std::string& g : garbage) {
    SCOPED_TRACE(g.size());
    // With a length of 0, the new entry must land exactly at the end of log_; any other offset
    // fails.
    Check(g, log_.size(), 0);
  }
}

// Only the log's last entry, followed by the padding, may be an insert whose key the file's
// zeros completed: the partition cuts everything from there when it cuts such an insert.
TEST(SeriesSegmentTest, CheckFindsAZeroEndedInsertOnlyAtTheEnd) {
  os::TestDir dir;
  const std::string head = "SSEG\x01" + Insert(1, Key("a", {{"k", "v"}}));
  // The sv suffix keeps the two zero bytes in the value, so this whole insert looks the same as
  // one cut two bytes short.
  const std::string zeroEnded = Insert(9, Key("cpu", {{"host", "zz\0\0"sv}}));
  const std::string plain = Insert(17, Key("mem", {{"k", "v"}}));
  const uint32_t at = head.size();
  const struct Case {
    const char* name;
    std::string content;
    uint32_t want;
  } cases[] = {
      {"last, then the padding", head + zeroEnded, at},
      {"a key without tags ends in its tag count", head + Insert(9, Key("cpu")), at},
      {"a key ending otherwise", head + plain, 0},
      {"a tombstone after it", head + zeroEnded + Tombstone(9), 0},
      {"an insert after it", head + zeroEnded + plain, 0},
      {"a torn entry after it", head + zeroEnded + plain.substr(0, 12), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteSegmentFile(dir / "0000", 0, c.content);
    SeriesSegment s(0, dir / "0000");
    ASSERT_TRUE(s.Open().ok());
    // Every id is accepted, so the outcome depends on the bytes alone. A torn entry is still a
    // successful check, with `end` before it.
    Result<SeriesSegment::Check> check = s.CheckEntries([](uint64_t) { return Error(); });
    ASSERT_TRUE(check.ok()) << check.error().Text();
    EXPECT_EQ(check->zeroEndedInsert, c.want);
  }
}

// A segment file shorter than its segment size (a compacted or cut file) is grown to the full
// size when made writable, so entries appended past its old end are seen through the mapping.
TEST(SeriesSegmentTest, AppendsToAShortFileAreSeen) {
  os::TestDir dir;
  const std::string first = Key("cpu");
  ASSERT_TRUE(os::WriteFile(dir / "0000", "SSEG\x01" + Insert(1, first), 0644).ok());
  SeriesSegment s(0, dir / "0000");
  ASSERT_TRUE(s.Open().ok());
  ASSERT_TRUE(s.InitForWrite().ok());
  const std::string key = Key("mem", {{"host", std::string(200, 'h')}});
  std::vector<int64_t> offsets;
  for (uint64_t id = 9; offsets.size() < 40; id += 8) {
    Result<int64_t> offset = s.WriteLogEntry(Insert(id, key));
    ASSERT_TRUE(offset.ok());
    offsets.push_back(*offset);
  }
  ASSERT_TRUE(s.Flush().ok());
  // The file began with 5 + 16 = 21 bytes and each new insert takes 225, its key size needing two
  // bytes, so the log ends at 21 + 9000 = 9021, well past the old end of the file.
  ASSERT_GT(s.Size(), 8192);

  EXPECT_EQ(Walk(s).size(), 41u);
  std::vector<SeriesSegment> list;
  list.push_back(s.Clone());
  EXPECT_EQ(ReadSeriesKeyFromSegments(list, offsets.back() + 9), key);
  EXPECT_EQ(os::Stat(dir / "0000")->size, SeriesSegmentSize(0));
}

TEST(SeriesSegmentTest, CompactToPathKeepsLiveEntries) {
  os::TestDir dir;
  Result<SeriesSegment> s = CreateSeriesSegment(2, dir / "0002");
  ASSERT_TRUE(s->InitForWrite().ok());
  const std::string a = Key("a"), b = Key("b");
  ASSERT_TRUE(s->WriteLogEntry(Insert(1, a)).ok());
  ASSERT_TRUE(s->WriteLogEntry(Insert(2, b)).ok());
  ASSERT_TRUE(s->WriteLogEntry(Tombstone(1)).ok());
  // Until this flush the entries are only in the writer's buffer and not visible through the
  // mapping.
  ASSERT_TRUE(s->Flush().ok());

  ASSERT_TRUE(s->CompactToPath(dir / "c", [](uint64_t id) { return id == 1; }).ok());
  // Both the insert and the tombstone of id 1 are gone, and the file ends after the one live
  // insert instead of being padded to the segment size.
  EXPECT_EQ(*os::ReadFile(dir / "c"), "SSEG\x01" + Insert(2, b));
  SeriesSegment c(2, dir / "c");
  ASSERT_TRUE(c.Open().ok());
  EXPECT_EQ(Walk(c).size(), 1u);

  ASSERT_TRUE(s->CompactToPath(dir / "d", [](uint64_t) { return true; }).ok());
  EXPECT_EQ(*os::ReadFile(dir / "d"), "SSEG\x01");
  // Nothing is deleted according to this callback, which contradicts the tombstone of id 1 in the
  // log.
  Error e = s->CompactToPath(dir / "e", [](uint64_t) { return false; });
  EXPECT_EQ(e.Text(), "[series id 1]: tombstone entry but exists in index");
}

TEST(SeriesSegmentFilesTest, NamesAndDirectories) {
  struct Case {
    std::string_view name;
    int want;  // -1: not a segment
  } cases[] = {{"0000", 0},
               {"000a", 10},
               {"ffff", 65535},
               {"FFFF", 65535},
               {"a", 10},
               {"10001", 1},
               {"ffffffff", 65535},
               {"100000000", -1},
               {"index", -1},
               {"0000.initializing", -1},
               {"", -1},
               {"-1", -1},
               {"0x10", -1}};
  // 10001 is hexadecimal for 65537, whose low 16 bits are 1, while 100000000 needs 33 bits and is
  // refused. No id can be mistaken for the -1 of a failure, since ids are unsigned.
  for (const Case& c : cases) {
    Result<uint16_t> id = ParseSeriesSegmentFilename(c.name);
    EXPECT_EQ(id.ok() ? *id : -1, c.want) << c.name;
  }

  os::TestDir dir;
  // Created out of order and mixed with two names that are not segments, which must be skipped
  // without an error.
  for (std::string_view name : {"0002", "0000", "index", "0001.initializing", "0001"}) {
    ASSERT_TRUE(os::WriteFile(dir / std::string(name), "", 0644).ok());
  }
  Result<std::vector<SeriesSegmentFile>> files = ReadSeriesSegmentDir(dir.path());
  ASSERT_TRUE(files.ok());
  ASSERT_EQ(files->size(), 3u);
  EXPECT_EQ((*files)[0].name, "0000");
  EXPECT_EQ((*files)[2].id, 2);
  // Parses to id 1, just like 0001, so the directory no longer gives one file per id.
  ASSERT_TRUE(os::WriteFile(dir / "00001", "", 0644).ok());
  Error e = ReadSeriesSegmentDir(dir.path()).error();
  EXPECT_NE(e.Text().find("00001 and 0001 "), std::string::npos) << e.Text();

  EXPECT_EQ(*NextSeriesSegmentID(0), 1);
  EXPECT_EQ(*NextSeriesSegmentID(65534), 65535);
  EXPECT_FALSE(NextSeriesSegmentID(65535).ok());
}

}  // namespace
}  // namespace rivezara::tsdb
