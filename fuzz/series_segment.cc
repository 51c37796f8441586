// Arbitrary bytes as the content of a series segment file. The first input byte picks the
// mode: even, the entries are read straight from the input (ASan sees its exact extent);
// odd, the rest is written as segment 0's file, which is opened, walked, checked with
// partition 0's id rule, made writable and appended to. Entries walked must hold
// well-formed keys; a check that passes ends the log within the segment, on an entry
// boundary, with the largest id walked, and names as zero-ended only an insert ending there
// in a zero byte before the padding; after an append the log must end with the appended
// entry, and a log made writable where the check put its end must check clean again.
#include "tsdb/series_segment.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz.h"
#include "models/series_key.h"
#include "platform/os/file.h"

using namespace rivezara;

namespace {

void CheckEntry(const tsdb::SeriesEntry& e) {
  fuzz::Check(e.id != 0, "ids are never 0");
  if (e.flag == tsdb::SeriesEntryInsertFlag) {
    fuzz::Check(models::IsValidSeriesKey(e.key), "inserts hold whole keys");
    fuzz::Check(e.size == tsdb::SeriesEntryHeaderSize + e.key.size(), "an insert's size");
  } else {
    fuzz::Check(e.size == tsdb::SeriesEntryHeaderSize, "a tombstone's size");
  }
}

void WalkBytes(std::string_view in) {
  if (!tsdb::ReadSeriesSegmentHeader(in).ok()) return;
  for (size_t pos = tsdb::SeriesSegmentHeaderSize; pos < in.size();) {
    const tsdb::SeriesEntry e = tsdb::ReadSeriesEntry(in.substr(pos));
    if (e.flag == 0) break;
    CheckEntry(e);
    pos += e.size;
  }
}

errors::Error Partition0(uint64_t id) {
  return (id - 1) % 8 == 0 ? errors::Error() : errors::Error::New("not of partition 0");
}

const std::string& SegmentPath() {
  static const std::string path = [] {
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp != nullptr ? tmp : "/tmp") + "/rz-fuzz-segment-" +
           std::to_string(::getpid());
  }();
  return path;
}

void ThroughAFile(std::string_view in) {
  const std::string& path = SegmentPath();
  fuzz::Check(os::WriteFile(path, in, 0600).ok(), "the segment file is written");
  struct Remove {
    const std::string& path;
    ~Remove() { ::unlink(path.c_str()); }
  } remove{path};
  tsdb::SeriesSegment s(0, path);
  if (!s.Open().ok()) {
    fuzz::Check(s.Data().empty(), "a refused segment holds no mapping");
    return;
  }
  const errors::Result<tsdb::SeriesSegment::Check> check = s.CheckEntries(Partition0);
  int64_t last = 0;
  bool onBoundary = !check.ok() || check->end == tsdb::SeriesSegmentHeaderSize;
  uint64_t maxID = 0;
  bool zeroEndedSeen = false;
  (void)s.ForEachEntry([&](uint8_t flag, uint64_t id, int64_t offset, std::string_view key) {
    fuzz::Check(offset > last, "offsets grow");
    last = offset;
    const uint32_t size = static_cast<uint32_t>(tsdb::SeriesEntryHeaderSize + key.size());
    CheckEntry({flag, id, key, size});
    if (check.ok() && offset < check->end) {
      fuzz::Check(Partition0(id).ok(), "the check passed only ids of the rule");
      if (flag == tsdb::SeriesEntryInsertFlag) maxID = std::max(maxID, id);
      onBoundary = onBoundary || offset + size == check->end;
      if (offset == check->zeroEndedInsert) {
        zeroEndedSeen = true;
        fuzz::Check(
            flag == tsdb::SeriesEntryInsertFlag && key.back() == 0 && offset + size == check->end,
            "a zero-ended insert ends in a zero byte where the log ends");
      }
    }
    return errors::Error();
  });
  if (check.ok()) {
    fuzz::Check(check->end <= s.Data().size(), "the log ends within the segment");
    fuzz::Check(onBoundary, "the log ends on an entry boundary");
    fuzz::Check(check->maxSeriesID == maxID, "the largest id is the walk's");
    fuzz::Check(check->zeroEndedInsert == 0 ||
                    (zeroEndedSeen && (check->end == s.Data().size() || s.Data()[check->end] == 0)),
                "a zero-ended insert is the last entry, before the padding");
  }
  fuzz::Check((check.ok() ? s.InitForWrite(check->end) : s.InitForWrite()).ok(),
              "an open segment becomes writable");
  std::string entry;
  const std::string key = models::AppendSeriesKey("fuzz", models::Tags());  // ends in 0 tags
  tsdb::AppendSeriesEntry(entry, tsdb::SeriesEntryInsertFlag, 41, key);
  errors::Result<int64_t> offset = s.WriteLogEntry(entry);
  if (!offset.ok()) return;  // the log fills the segment
  fuzz::Check(s.Flush().ok(), "the entry is flushed");
  int64_t seen = 0;
  (void)s.ForEachEntry([&](uint8_t, uint64_t, int64_t o, std::string_view) {
    seen = o;
    return errors::Error();
  });
  fuzz::Check(seen == *offset, "the appended entry ends the log");
  fuzz::Check(tsdb::ReadSeriesKeyFromSegments({&s, 1}, *offset + 9) == key, "its key reads back");
  if (check.ok()) {
    const errors::Result<tsdb::SeriesSegment::Check> again = s.CheckEntries(Partition0);
    fuzz::Check(again.ok() && again->end == s.Size(), "a repaired log checks clean");
    fuzz::Check(again->zeroEndedInsert == *offset, "the appended insert is zero-ended");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view in = fuzz::Bytes(data + 1, size - 1);
  if (data[0] & 1) {
    ThroughAFile(in);
  } else {
    WalkBytes(in);
  }
  return 0;
}
