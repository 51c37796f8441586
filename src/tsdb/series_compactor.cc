#include "tsdb/series_compactor.h"

#include <fcntl.h>

#include <mutex>
#include <shared_mutex>
#include <vector>

#include "pkg/binaryutil/binaryutil.h"
#include "pkg/file/file.h"
#include "pkg/rhh/rhh.h"
#include "platform/os/file.h"
#include "tsdb/errors.h"
#include "tsdb/series_partition.h"

namespace rivezara::tsdb {

namespace bu = pkg::binaryutil;
namespace rhh = pkg::rhh;

namespace {

// One of the two tables being built. The hash of each element is kept beside the table,
// so that displacing an element needs no second read of its key from the log.
class TableBuilder {
 public:
  TableBuilder(int64_t capacity, std::string_view full)
      : cap_(capacity),
        mask_(capacity - 1),
        data_(capacity * SeriesIndexElemSize, '\0'),
        hashes_(capacity, 0),
        full_(full) {}

  // Robin-hood insertion of the element (first, second) with its hash; a slot already
  // holding this offset is overwritten. `offsetFirst` tells which word is the offset.
  Error Insert(int64_t hash, uint64_t first, uint64_t second, bool offsetFirst) {
    int64_t pos = hash & mask_;
    int64_t dist = 0;
    const uint64_t offset = offsetFirst ? first : second;
    for (int64_t i = 0; i <= cap_; ++i, pos = (pos + 1) & mask_, ++dist) {
      char* slot = data_.data() + pos * SeriesIndexElemSize;
      const uint64_t slotOffset = bu::BigEndian64(slot + (offsetFirst ? 0 : 8));
      if (slotOffset == 0 || slotOffset == offset) {
        put(slot, pos, hash, first, second);
        return Error();
      }
      const int64_t d = rhh::Dist(hashes_[pos], pos, cap_);
      if (d < dist) {
        const uint64_t a = bu::BigEndian64(slot), b = bu::BigEndian64(slot + 8);
        const int64_t h = hashes_[pos];
        put(slot, pos, hash, first, second);
        first = a, second = b, hash = h, dist = d;
      }
    }
    return errors::Errorf("assert failed: {}", full_);
  }

  std::string Take() { return std::move(data_); }

 private:
  void put(char* slot, int64_t pos, int64_t hash, uint64_t first, uint64_t second) {
    bu::PutBigEndian64(slot, first);
    bu::PutBigEndian64(slot + 8, second);
    hashes_[pos] = hash;
  }

  int64_t cap_, mask_;
  std::string data_;
  std::vector<int64_t> hashes_;
  std::string_view full_;
};

const Error errDone = Error::New("done");

// An insert entry's header and the shortest key (an empty name and no tags).
constexpr uint64_t kSmallestInsert = SeriesEntryHeaderSize + 4;

}  // namespace

Result<SeriesIndexTables> BuildSeriesIndexTables(const SeriesIndex& index, uint64_t seriesN,
                                                 std::span<const SeriesSegment> segments,
                                                 std::stop_token cancel) {
  // Each series counted has an insert entry of at least 13 bytes in the log: a count
  // beyond that comes from a damaged header and would size tables past any memory.
  uint64_t logBytes = 0;
  for (const SeriesSegment& s : segments) logBytes += s.Data().size();
  if (seriesN > logBytes / kSmallestInsert) {
    return errors::Errorf("series index count {} exceeds what the log can hold", seriesN);
  }
  SeriesIndexTables t;
  RZ_ASSIGN_OR_RETURN(t.header, SeriesIndexLayout(seriesN));
  const int64_t capacity = t.header.Capacity;
  TableBuilder keyID(capacity, "key/id map full"), idOffset(capacity, "id/offset map full");
  const int64_t maxOffset = index.MaxOffset();
  uint64_t entryN = 0;
  for (const SeriesSegment& s : segments) {
    Error err = s.ForEachEntry(
        [&](uint8_t flag, uint64_t id, int64_t offset, std::string_view key) -> Error {
          if (offset > maxOffset) return errDone;
          if (++entryN % 1000 == 0 && cancel.stop_requested()) {
            return ErrSeriesPartitionCompactionCancelled;
          }
          if (flag == SeriesEntryTombstoneFlag) return Error();
          if (flag != SeriesEntryInsertFlag) {
            return errors::Errorf("unexpected series partition log entry flag: {}", flag);
          }
          t.header.MaxSeriesID = id;
          t.header.MaxOffset = offset;
          if (index.IsDeleted(id)) return Error();
          const auto off = static_cast<uint64_t>(offset);
          RZ_RETURN_IF_ERROR(idOffset.Insert(rhh::HashUint64(id), id, off, false));
          return keyID.Insert(rhh::HashKey(key), off, id, true);
        });
    if (err == errDone) break;
    RZ_RETURN_IF_ERROR(err);
  }
  t.keyIDMap = keyID.Take();
  t.idOffsetMap = idOffset.Take();
  return t;
}

Error WriteSeriesIndexTables(io::Writer& w, const SeriesIndexTables& tables) {
  RZ_RETURN_IF_ERROR(tables.header.WriteTo(w));
  RZ_RETURN_IF_ERROR(w.Write(tables.keyIDMap));
  return w.Write(tables.idOffsetMap);
}

Error WriteSeriesIndexFile(const std::string& path, const SeriesIndexTables& tables) {
  RZ_ASSIGN_OR_RETURN(os::File f, os::File::Create(path, 0666));
  RZ_RETURN_IF_ERROR(WriteSeriesIndexTables(f, tables));
  RZ_RETURN_IF_ERROR(f.Sync());
  return f.Close();
}

namespace {

// Syncs the segment files up to the one holding `maxOffset`, then the directory, so that
// every entry an index file names is on stable storage before the file is.
Error syncCovered(std::span<const SeriesSegment> segments, int64_t maxOffset,
                  const std::string& dir) {
  const uint16_t last = SplitSeriesOffset(maxOffset).segmentID;
  for (const SeriesSegment& s : segments) {
    if (s.ID() > last) break;
    RZ_ASSIGN_OR_RETURN(os::File f, os::File::OpenFile(s.Path(), O_RDONLY, 0));
    RZ_RETURN_IF_ERROR(f.Sync());
    RZ_RETURN_IF_ERROR(f.Close());
  }
  return pkg::file::SyncDir(dir);
}

}  // namespace

Error SeriesPartitionCompactor::Compact(SeriesPartition& p) const {
  std::vector<SeriesSegment> segments;
  SeriesIndex index("");
  uint64_t seriesN = 0;
  {
    std::shared_lock lock(p.mu_);
    if (p.closed_) return ErrSeriesPartitionClosed;
    segments = CloneSeriesSegments(p.segments_);
    index = p.index_.Clone();
    seriesN = p.index_.Count();
  }
  const std::string path = index.Path() + ".compacting";
  RZ_ASSIGN_OR_RETURN(const SeriesIndexTables tables,
                      BuildSeriesIndexTables(index, seriesN, segments, cancel_));
  RZ_RETURN_IF_ERROR(syncCovered(segments, tables.header.MaxOffset, p.Path()));
  RZ_RETURN_IF_ERROR(WriteSeriesIndexFile(path, tables));
  std::unique_lock lock(p.mu_);
  return p.swapIndex(path);
}

}  // namespace rivezara::tsdb
