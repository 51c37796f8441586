// Arbitrary bytes as a partition's index file, over a fixed log of four series, two of them
// deleted at its end. An index that opens is checked against the log, replayed and probed
// by key and by id, and compacted: nothing may read outside the file or the log, and probes
// must end. As in a partition, only a file found sound is kept: its header is the one its
// writer makes for its count, that count is the log's inserts up to its last one, which its
// id table holds or the log deletes later, and it leaves every insert after that one to the
// replay. Any other file is forgotten and leaves nothing: the replay of the whole log
// answers alone. Either way the count is the log's.
#include "tsdb/series_index.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz.h"
#include "models/series_key.h"
#include "platform/io/adapters.h"
#include "platform/os/file.h"
#include "tsdb/series_compactor.h"

using namespace rivezara;

namespace {

std::string Dir() {
  const char* tmp = std::getenv("TMPDIR");
  return std::string(tmp != nullptr ? tmp : "/tmp") + "/rz-fuzz-index-" +
         std::to_string(::getpid());
}

constexpr int kSeriesN = 4;

std::string KeyOf(int i) {
  return models::AppendSeriesKey("k" + std::to_string(i), models::Tags());
}

uint64_t IDOf(int i) { return 8 * i + 1; }

// The series the log deletes after its inserts.
bool Deleted(int i) { return i >= 2; }

// Segment 0 with the keys k0..k3 under the ids 1, 9, 17 and 25, in that order, then
// tombstones of k2 and k3.
struct Log {
  std::string dir = Dir();
  std::vector<tsdb::SeriesSegment> segments;
  std::vector<int64_t> offsets;  // of each insert

  Log() {
    fuzz::Check(::mkdir(dir.c_str(), 0700) == 0, "the directory is made");
    auto s = tsdb::CreateSeriesSegment(0, dir + "/0000");
    fuzz::Check(s.ok() && s->InitForWrite().ok(), "the segment is made");
    std::string entry;
    for (int i = 0; i < kSeriesN; ++i) {
      entry.clear();
      tsdb::AppendSeriesEntry(entry, tsdb::SeriesEntryInsertFlag, IDOf(i), KeyOf(i));
      auto offset = s->WriteLogEntry(entry);
      fuzz::Check(offset.ok(), "an entry is written");
      offsets.push_back(*offset);
    }
    for (int i = 0; i < kSeriesN; ++i) {
      if (!Deleted(i)) continue;
      entry.clear();
      tsdb::AppendSeriesEntry(entry, tsdb::SeriesEntryTombstoneFlag, IDOf(i), {});
      fuzz::Check(s->WriteLogEntry(entry).ok(), "a tombstone is written");
    }
    fuzz::Check(s->Flush().ok(), "the entries are flushed");
    segments.push_back(std::move(*s));
    std::atexit([] { std::system(("rm -rf " + Dir()).c_str()); });
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Log log;
  const std::string path = log.dir + "/index";
  const std::string_view bytes = fuzz::Bytes(data, size);
  fuzz::Check(os::WriteFile(path, bytes, 0600).ok(), "the index is written");
  tsdb::SeriesIndex idx(path);
  if (!idx.Open().ok()) return 0;
  const bool kept = idx.CheckFile(log.segments) == tsdb::SeriesIndex::FileCheck::kSound;
  // The inserts the file covers, up to the one of its MaxSeriesID (none when its MaxOffset
  // is 0): the log's ids are unique.
  int covered = 0;
  if (kept) {
    // The header its writer writes for the file's count and last entry, byte for byte, and
    // the two tables after it.
    const tsdb::SeriesIndexHeader h = *tsdb::ReadSeriesIndexHeader(bytes);
    auto want = tsdb::SeriesIndexLayout(h.Count);
    fuzz::Check(want.ok(), "a file kept has a count its writer can size tables for");
    want->Version = h.Version;
    want->MaxSeriesID = h.MaxSeriesID;
    want->MaxOffset = h.MaxOffset;
    io::StringWriter header;
    fuzz::Check(want->WriteTo(header).ok(), "the header is written");
    fuzz::Check(
        bytes.substr(0, tsdb::SeriesIndexHeaderSize) == header.str() &&
            static_cast<int64_t>(size) == tsdb::SeriesIndexHeaderSize + 2 * want->KeyIDMap.Size,
        "a file kept is laid out as its writer lays out its count");
    while (covered < kSeriesN && IDOf(covered) <= (h.MaxOffset == 0 ? 0 : h.MaxSeriesID)) {
      ++covered;
    }
    fuzz::Check(covered == 0 || log.offsets[covered - 1] == h.MaxOffset,
                "a file kept names an insert of the log");
    fuzz::Check(h.Count == static_cast<uint64_t>(covered), "a file kept counts what it covers");
    // Nothing is in memory yet: the offset found is the file's.
    fuzz::Check(
        covered == 0 || Deleted(covered - 1) || idx.FindOffsetByID(h.MaxSeriesID) == h.MaxOffset,
        "a file kept holds its last insert, unless the log deletes it later");
  } else {
    idx.ForgetFile();
  }
  fuzz::Check(idx.Recover(log.segments).ok(), "the log replays");
  fuzz::Check(idx.InMemCount() == static_cast<uint64_t>(kSeriesN - covered),
              "the replay takes every insert after the file");
  fuzz::Check(idx.Count() == static_cast<uint64_t>(kSeriesN), "the count is the log's");
  fuzz::Check(kept || idx.MaxSeriesID() == IDOf(kSeriesN - 1), "a file forgotten leaves nothing");
  for (int i = 0; i < 5; ++i) {
    const uint64_t id = idx.FindIDBySeriesKey(log.segments, KeyOf(i));
    fuzz::Check(id == 0 || !idx.IsDeleted(id), "a key answers a live id");
    // Only the file answers for the keys it covers, and its tables are not checked. Nor
    // for a key the replay took and the log deleted: the lookup goes on to the file, whose
    // tables may hold anything for it but a deleted id.
    if (i < kSeriesN && i >= covered && !Deleted(i)) {
      fuzz::Check(id == IDOf(i), "a live key the replay took answers its id");
    }
  }
  for (uint64_t id = 0; id < 40; ++id) (void)idx.FindOffsetByID(id);
  const tsdb::SeriesIndex clone = idx.Clone();
  (void)tsdb::BuildSeriesIndexTables(clone, idx.Count(), log.segments);
  fuzz::Check(idx.Close().ok(), "the index closes");
  return 0;
}
