// SeriesPartition: one of the eight hash partitions of a series file. It hands out series
// ids for series keys, p + 1, p + 9, p + 17, ... for partition p (so an id alone names its
// partition), records every creation and deletion in its log of segments, answers lookups
// through its SeriesIndex, and rewrites the index file in the background once the index's
// in-memory part has grown past CompactThreshold (series_compactor.h). A compaction whose
// thread cannot start is skipped and logged as a failed one: the entries stay in the log
// and in memory, and the next creation past the threshold tries again.
//
// Directory layout: segment files "0000", "0001", ... (series_segment.h), the index file
// "index", the index being rebuilt "index.compacting"; leftovers of an interrupted
// compaction or segment creation are ignored by Open.
//
// Durability: an id handed out is in the log's file (written, not synced: it survives a
// crash of the process). Before an index file that covers segments is put in place, those
// segments and the directory are synced, so the index never outlives the entries it names.
// An index that does not end where the log has its entry (a log cut short) is ignored on
// Open and the log replayed instead; the next id is then above every id the index or the
// log has seen, so no id is handed out twice. An index whose header is damaged
// (SeriesIndex::CheckFile) is ignored the same way, but nothing of it is taken: the ids go
// on from the log, as with no index file.
//
// Damage: Open reads every segment once to check its entries (SeriesSegment::CheckEntries)
// before it trusts the log. Only a torn tail of the active segment is repaired, by cutting
// it. An insert cut inside its last tag value may read whole, the file's zeros completing
// its key: when that key already has a live id, which a sound log never inserts again, the
// active segment's last insert is such a cut and is cut as well, so the key keeps its id.
// (An insert the index file covers was whole when the file was written, and stays.)
// Otherwise it stays, a series nobody wrote, which changes no other key. Any other damage
// fails Open with an error that names the segment file and the offset, and leaves every
// file as it was: an entry that does not decode with other bytes after it, or an id that
// is not of this partition or after which the sequence would wrap.
//
// Limit: the log carries no checksum, so one cut reads as a whole entry that changes
// another series. A tombstone cut within its id reads as a tombstone of that id with its low
// bytes zeroed, a multiple of 256 and so an id of partition 7 only: elsewhere it is refused
// and the cut tombstone is a torn tail (the delete is lost), while in partition 7 the series
// of that id, when live, is deleted instead. It takes the process killed while it writes a
// tombstone that straddles a page boundary of the file, or a power loss or kernel crash
// before the end of the tombstone reached the disk.
//
// Failed writes: when a write or flush of a batch fails, the batch's entries are dropped
// from the log (their bytes zeroed and synced), the segment is closed for writing so the
// next write rolls to a fresh one, the id sequence is restored and the error returned. If
// the entries cannot be dropped, the partition refuses every later write (with that
// error) until it is reopened; the log then gives each key the one id it holds there.
//
// Locking: one read/write lock guards the segments, the index, the id sequence and the
// compaction state. Lookups take it for reading, writes for writing. Views handed out
// (SeriesKey, Series) are into segment mappings and stay valid until Close; a caller that
// keeps a key longer takes SeriesKeyCopy.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <shared_mutex>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "logger/logger.h"
#include "models/series_key.h"
#include "pkg/limiter/fixed.h"
#include "tsdb/series_index.h"
#include "tsdb/series_segment.h"

namespace rivezara::tsdb {

inline constexpr int SeriesFilePartitionN = 8;
inline constexpr int DefaultSeriesPartitionCompactThreshold = 131072;
// No id above this is handed out or read from a log: the sequence after it would wrap.
inline constexpr uint64_t LastSeriesID = UINT64_MAX - SeriesFilePartitionN;

// "tsdb: cannot reopen series partition"
extern const Error ErrSeriesPartitionReopen;
// "tsdb: invalid series key": a key the log could not read back, or whose name, tag key or
// tag value is too long for its length field.
extern const Error ErrInvalidSeriesKey;
// "tsdb: series partition has no series id left": the next id would pass LastSeriesID.
extern const Error ErrSeriesIDsExhausted;

class SeriesPartition {
 public:
  // Touches nothing on disk. Automatic compaction runs only with a limiter that has
  // tokens; a default-constructed limiter turns it off.
  SeriesPartition(int id, std::string path, pkg::limiter::Fixed compactionLimiter);
  // Closes the partition.
  ~SeriesPartition();
  SeriesPartition(const SeriesPartition&) = delete;
  SeriesPartition& operator=(const SeriesPartition&) = delete;

  // Creates the directory, opens the segments (creating "0000" in an empty directory),
  // opens and recovers the index. A failure closes the partition for good.
  Error Open();
  // Stops and joins a running compaction, then closes the segments and the index; the
  // first error. A closed partition cannot be opened again.
  Error Close();

  int ID() const { return id_; }
  const std::string& Path() const { return path_; }
  std::string IndexPath() const { return path_ + "/index"; }
  // The index and the segments, oldest first, read without the partition's lock: the caller
  // owns the synchronisation. Writes append segments and change the index, a compaction
  // swaps the index and Close empties both, so a caller holds all of them off (or knows
  // none runs) while it uses what these return.
  const SeriesIndex& Index() const { return index_; }
  std::span<const SeriesSegment> Segments() const { return segments_; }

  // Fills ids[i] for every i with keyPartitionIDs[i] == ID(): the key's id, created when
  // the key has none (a key repeated in the call gets one id). Other positions are left
  // as they are. All the call's new entries reach the log with one flush.
  Error CreateSeriesListIfNotExists(std::span<const std::string_view> keys,
                                    std::span<const int> keyPartitionIDs, std::span<uint64_t> ids);
  // The same for the keys at `positions`, all of this partition, in the order given, with
  // keyHashes[i] the xxHash-64 (seed 0) of keys[i]: the series file hashed and grouped the
  // keys already to route them.
  Error CreateSeriesListIfNotExists(std::span<const std::string_view> keys,
                                    std::span<const uint64_t> keyHashes,
                                    std::span<const size_t> positions, std::span<uint64_t> ids);
  // Writes a tombstone for a live id; nothing for an unknown or deleted one.
  Error DeleteSeriesID(uint64_t id);

  // Nest: each Disable needs an Enable before automatic compaction runs again. Disabling
  // does not stop a compaction already running.
  void DisableCompactions();
  void EnableCompactions();

  // The lookups answer 0, false or empty after Close or when the partition failed.
  uint64_t FindIDBySeriesKey(std::string_view key) const;
  // The same for a key whose xxHash-64 (seed 0) is known.
  uint64_t FindIDBySeriesKey(std::string_view key, uint64_t keyHash) const;
  // Tombstoned, or no offset known; false after Close.
  bool IsDeleted(uint64_t id) const;
  // A view into a segment mapping, valid until Close; empty for an unknown id.
  std::string_view SeriesKey(uint64_t id) const;
  std::string SeriesKeyCopy(uint64_t id) const;
  // The key's name and tags, views like SeriesKey's.
  models::ParsedSeriesKey Series(uint64_t id) const;
  uint64_t SeriesCount() const;
  bool Compacting() const;
  // The id of every insert entry, deleted series included, in log order.
  void AppendSeriesIDs(std::vector<uint64_t>& ids) const;
  // The sizes of the segment files.
  Result<int64_t> FileSize() const;

  // In-memory entries that start a compaction; 0 turns automatic compaction off. Set
  // before the partition is shared.
  int CompactThreshold = DefaultSeriesPartitionCompactThreshold;
  // Discards everything unless replaced before Open.
  logger::Logger Logger = logger::Nop();

 private:
  friend class SeriesPartitionCompactor;

  // Where a batch started, to undo it.
  struct BatchStart {
    uint64_t seq;
    size_t segmentN;
    bool activeWritable;
    uint32_t activeSize;
  };

  // Opens and checks the segments and sets the id sequence; `active` is what the check of
  // the last segment found; `tally` is fed every entry.
  Error openSegments(SeriesSegment::Check& active, SeriesLogTally& tally);
  // Records the active segment's insert at `pos`, which CheckEntries found may be a cut
  // one, in the index, or cuts it as a torn tail when its key already has a live id.
  Error recoverZeroEndedInsert(uint32_t pos);
  SeriesSegment* activeSegment();
  bool compactionsEnabled() const;
  struct Inserted {
    uint64_t id;
    int64_t offset;
  };
  Result<Inserted> insert(std::string_view key, std::string& buf);
  Result<int64_t> writeLogEntry(std::string_view data);
  // Rolls the log over to a new segment that can take `data`.
  Result<SeriesSegment*> createSegment(std::string_view data);
  std::string_view seriesKeyByOffset(int64_t offset) const;
  Error writable() const;
  // ErrInvalidSeriesKey for a key the log could not read back (it would end the log's walk
  // on reopen, hiding every later entry), ErrSeriesSegmentNotWritable for a key whose entry
  // even a fresh segment cannot hold; refused before anything of its batch is written.
  Error fitsLog(std::string_view key);
  BatchStart batchStart();
  // Drops what the batch wrote and returns `err`.
  Error abortBatch(const BatchStart& start, Error err);
  void maybeStartCompaction();
  void runCompaction(logger::Logger log, std::function<void()> end);
  // Puts the index file at `path` in place of the live one (under the write lock).
  Error swapIndex(const std::string& path);

  // Every lookup writes the lock's cache line; what lookups read sits on other lines, so
  // that readers on other cores do not lose it each time.
  alignas(64) mutable std::shared_mutex mu_;
  alignas(64) const int id_;
  const std::string path_;
  bool closing_ = false;
  bool closed_ = false;
  Error failed_;  // set when writes must be refused until the partition is reopened
  std::vector<SeriesSegment> segments_;
  SeriesIndex index_;
  uint64_t seq_;
  bool compacting_ = false;
  pkg::limiter::Fixed compactionLimiter_;
  int compactionsDisabled_ = 0;
  std::stop_source stop_;
  std::thread compaction_;
};

}  // namespace rivezara::tsdb
