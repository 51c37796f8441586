// Arbitrary bytes as a partition's index file, over a fixed log of four series. An index
// that opens is probed by key and by id, replayed against the log and compacted: nothing
// may read outside the file or the log, and probes must end. An index that the log accepts
// leaves every insert after the one it names to the replay.
#include "tsdb/series_index.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz.h"
#include "models/series_key.h"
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

// Segment 0 with the keys k0..k3 under the ids 1, 9, 17 and 25, in that order.
struct Log {
  std::string dir = Dir();
  std::vector<tsdb::SeriesSegment> segments;

  Log() {
    fuzz::Check(::mkdir(dir.c_str(), 0700) == 0, "the directory is made");
    auto s = tsdb::CreateSeriesSegment(0, dir + "/0000");
    fuzz::Check(s.ok() && s->InitForWrite().ok(), "the segment is made");
    std::string entry;
    for (int i = 0; i < kSeriesN; ++i) {
      entry.clear();
      tsdb::AppendSeriesEntry(entry, tsdb::SeriesEntryInsertFlag, IDOf(i), KeyOf(i));
      fuzz::Check(s->WriteLogEntry(entry).ok(), "an entry is written");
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
  fuzz::Check(os::WriteFile(path, fuzz::Bytes(data, size), 0600).ok(), "the index is written");
  tsdb::SeriesIndex idx(path);
  if (!idx.Open().ok()) return 0;
  // The log's ids are unique, so an accepted file covers the inserts up to the one of its
  // MaxSeriesID, or none when its MaxOffset is 0.
  const bool matches = idx.FileMatchesLog(log.segments);
  const uint64_t covered = idx.MaxOffset() == 0 ? 0 : idx.MaxSeriesID();
  fuzz::Check(idx.Recover(log.segments).ok(), "the log replays");
  if (matches) {
    uint64_t after = 0;
    for (int i = 0; i < kSeriesN; ++i) after += IDOf(i) > covered;
    fuzz::Check(idx.InMemCount() == after, "the replay takes every insert after the file");
  }
  for (int i = 0; i < 5; ++i) {
    const uint64_t id = idx.FindIDBySeriesKey(log.segments, KeyOf(i));
    fuzz::Check(id == 0 || !idx.IsDeleted(id), "a key answers a live id");
  }
  for (uint64_t id = 0; id < 40; ++id) (void)idx.FindOffsetByID(id);
  const tsdb::SeriesIndex clone = idx.Clone();
  (void)tsdb::BuildSeriesIndexTables(clone, idx.Count(), log.segments);
  fuzz::Check(idx.Close().ok(), "the index closes");
  return 0;
}
