// The compaction of a partition's index: a new index file (series_index.h) built from the
// log up to the last entry the live index had taken in, put in place of the old one.
//
// The build reads clones of the segments and of the index, and holds no lock of the
// partition; only the cloning (read lock) and the swap (write lock) do. The swap closes
// the live index, renames "index.compacting" onto "index", reopens and recovers it. When
// the rename fails the old index is reopened; when reopening fails the partition refuses
// writes and its lookups answer "not found". A count that SeriesIndex::Open did not take
// for damage but that the log cannot hold, or one whose tables fill up, fails the build with
// an error, which the partition logs while the old index stays.
#pragma once

#include <cstdint>
#include <span>
#include <stop_token>
#include <string>

#include "platform/errors/result.h"
#include "tsdb/series_index.h"
#include "tsdb/series_segment.h"

namespace rivezara::tsdb {

class SeriesPartition;

// An index file's content, built in memory.
struct SeriesIndexTables {
  SeriesIndexHeader header;
  std::string keyIDMap;
  std::string idOffsetMap;
};

// The tables for the live series of `segments` up to index.MaxOffset(), sized for
// `seriesN` series; a count that the log cannot hold fails. Fails with
// ErrSeriesPartitionCompactionCancelled once `cancel` is requested (looked at every 1000 entries).
Result<SeriesIndexTables> BuildSeriesIndexTables(const SeriesIndex& index, uint64_t seriesN,
                                                 std::span<const SeriesSegment> segments,
                                                 std::stop_token cancel = {});
// The header and both tables, in three writes.
Error WriteSeriesIndexTables(io::Writer& w, const SeriesIndexTables& tables);
// Creates or truncates `path` (mode 0666) and writes the tables to it; synced.
Error WriteSeriesIndexFile(const std::string& path, const SeriesIndexTables& tables);

class SeriesPartitionCompactor {
 public:
  // Never cancelled.
  SeriesPartitionCompactor() = default;
  explicit SeriesPartitionCompactor(std::stop_token cancel) : cancel_(std::move(cancel)) {}

  // Builds the index file of the partition and puts it in place. Before the file is put
  // in place, the segments it covers and the partition directory are synced.
  Error Compact(SeriesPartition& p) const;

 private:
  std::stop_token cancel_;
};

}  // namespace rivezara::tsdb
