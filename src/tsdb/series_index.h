// SeriesIndex: where a partition finds the id of a series key and the log offset of an id.
//
// Two sources answer: the partition's index file, "index", whose two tables are probed in
// place through a read-only mapping, and in-memory deltas for what the log received after
// the file was written (key -> id, id -> offset, deleted ids). The deltas take precedence:
// a key found in memory with a live id answers before the file is probed, an id found in
// memory answers before the file, and a deleted id, or one no source has an offset for, is
// deleted whatever the tables say.
//
// Index file (integers big-endian):
//   0-3    "SIDX"
//   4      version, SeriesIndexVersion = 1 (read alike whatever it says)
//   5-12   MaxSeriesID  u64  id of the last insert entry the file covers
//   13-20  MaxOffset    i64  offset of that entry; later entries are not in the file. An
//                            offset has 48 bits (segment id, position): bits 48-63 are 0
//   21-28  Count        u64  series count when the file was written, deleted ones included
//   29-36  Capacity     i64  elements per table, a power of two, at least 2
//   37-52  KeyIDMap     i64 Offset (69), i64 Size (Capacity * 16)
//   53-68  IDOffsetMap  i64 Offset (69 + Capacity * 16), i64 Size (Capacity * 16)
//   69...  key/id table, then id/offset table
// Key/id element: i64 offset of the series' insert entry, u64 id; empty when the offset is
// 0; its hash is rhh::HashKey of the key stored in the log at offset + 9 (the table holds
// no key bytes). Id/offset element: u64 id, i64 offset; empty when all zero; its hash is
// rhh::HashUint64 of the id. Capacity = pow2(Count * 100 / 90): no table is more than 90 %
// full. Elements sit where robin-hood insertion from their home slot (hash & (Capacity -
// 1)) put them, so a probe stops at an empty element or at one whose own distance from
// home is less than the distance probed. Only live series have elements.
//
// What Open checks. A file shorter than its header, of another magic, with a table outside
// the file or of a size other than Capacity * 16, or a Capacity that is no power of two from
// 2 to 2^58, fails Open (ErrInvalidSeriesIndex, or the end-of-data error of a short header).
// A header that fits the file but is not the one its writer makes is damage the file shows
// of itself: Open keeps nothing of it (no table, MaxSeriesID, MaxOffset nor Count), as if
// there were no file, and CheckFile answers kDamaged. The writer's header has Capacity =
// pow2(Count * 100 / 90), the tables at 69 and 69 + Capacity * 16, the file ending where
// the second table ends, a MaxOffset with none of bits 48-63 set, MaxSeriesID 0 exactly
// when MaxOffset is 0, and both 0 only with a Count of 0 (each series counted has an insert
// entry, and none lies at offset 0). The version is read alike whatever it says, as the
// format has it.
// Once the log is open, CheckFile compares the header with the log as a whole. The writer
// covers a prefix of the log: its MaxOffset is the offset of the last insert it covers, of
// id MaxSeriesID; its Count is the number of inserts up to there, deleted series included;
// and its id/offset table holds that insert at its offset unless the series was deleted
// before the file was written, which leaves a tombstone of it later in the log. A header
// that the log contradicts in any of these is damaged. Under one that agrees, the file
// holds exactly the inserts up to MaxOffset, and Recover takes the entries after it.
//
// Limit: the format has no checksum. A MaxSeriesID, MaxOffset and Count changed together to
// another insert of the log and the number of inserts up to it, in a Count of the same
// Capacity, agree with the log when the tables hold that insert or its series is deleted
// later: the replay then counts again, or loses, the inserts between the two. Damage
// inside the tables is not detected either; probes never leave the tables, and whatever
// they hold, a key lookup never answers an id that IsDeleted calls deleted.
//
// Limit: series keys are placed by rhh::HashKey, the xxHash-64 with seed 0 that the file's
// tables fix, in the in-memory key delta as in the file, since one hash per key serves both.
// A writer who chooses its series keys can therefore make many share a home slot and
// lengthen every probe among them; a keyed hash here needs a new file format.
//
// The index has no lock: its partition calls the changes under its write lock and the
// lookups under its read lock. Keys handed in are copied; nothing handed out views the
// caller's memory.
#pragma once

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "models/tags.h"
#include "pkg/rhh/rhh.h"
#include "platform/errors/result.h"
#include "platform/io/io.h"
#include "platform/os/mmap.h"
#include "tsdb/series_segment.h"

namespace rivezara::tsdb {

inline constexpr uint8_t SeriesIndexVersion = 1;
inline constexpr std::string_view SeriesIndexMagic = "SIDX";
inline constexpr int64_t SeriesIndexHeaderSize = 69;
inline constexpr int64_t SeriesIndexElemSize = 16;
inline constexpr int64_t SeriesIndexLoadFactor = 90;  // percent
inline constexpr int64_t SeriesIDSize = 8;

struct SeriesIndexHeader {
  struct Region {
    int64_t Offset = 0;
    int64_t Size = 0;
    bool operator==(const Region&) const = default;
  };
  uint8_t Version = SeriesIndexVersion;
  uint64_t MaxSeriesID = 0;
  int64_t MaxOffset = 0;
  uint64_t Count = 0;
  int64_t Capacity = 0;
  Region KeyIDMap;
  Region IDOffsetMap;

  // The 69 header bytes in one write.
  Error WriteTo(io::Writer& w) const;
};

// pow2 of the index tables: the smallest power of two from 2 that is at least v; an error
// for a count whose v has no such power below 2^62, or does not fit: only a damaged count.
Result<int64_t> SeriesIndexCapacity(uint64_t seriesN);
// The header the writer makes for `count` series, with MaxSeriesID and MaxOffset 0 for the
// caller to set: Capacity = SeriesIndexCapacity(count), the key/id table at 69 and the
// id/offset table after it, each Capacity * 16 bytes. SeriesIndexCapacity's error.
Result<SeriesIndexHeader> SeriesIndexLayout(uint64_t count);

// The header at the front of `data`, read field by field: io::ErrEOF when it ends where a
// field begins, io::ErrUnexpectedEOF inside one, ErrInvalidSeriesIndex for another magic.
// Nothing else is checked.
Result<SeriesIndexHeader> ReadSeriesIndexHeader(std::string_view data);

class SeriesIndex {
 public:
  // Nothing open; `path` is the index file's.
  explicit SeriesIndex(std::string path) : path_(std::move(path)) {}
  SeriesIndex(SeriesIndex&&) = default;
  SeriesIndex& operator=(SeriesIndex&&) = default;

  // Maps the index file when it exists (none: lookups answer from memory only) and starts
  // empty deltas. A file that cannot be mapped or that its header does not fit fails, the
  // index then being closed. A header its writer does not make leaves no on-disk part, as
  // if there were no file, and CheckFile answers kDamaged (see the top of this file).
  Error Open();
  // Releases the mapping and forgets the deltas; the index may be opened again.
  Error Close();
  // Replaces the deltas by the entries of `segments` (ascending ids) that lie after
  // MaxOffset and before offset `before`; segments below the one of MaxOffset are not
  // walked. The file is not probed: the caller has found it sound (CheckFile) or forgotten.
  Error Recover(std::span<const SeriesSegment> segments, int64_t before = INT64_MAX);

  // The tally of the log that CheckFile compares with the header, to feed every entry of
  // the log (as the walk that checks the log meets them). Made once the index is open.
  SeriesLogTally HeaderTally() const { return {maxOffset_, maxSeriesID_}; }

  // How the file stands against the log, `segments` as its partition keeps them: ascending
  // ids, the last one writable, so that its Size is where the log ends.
  enum class FileCheck {
    // No file, or one whose header agrees with the log (see the top of this file). The
    // caller may Recover over it.
    kSound,
    // A sound header whose MaxOffset lies at or past the end of the log: an index that
    // outlived entries of its log (a log cut by a crash). Its MaxSeriesID tells which ids
    // may have been handed out; the caller must ForgetFile before Recover.
    kBeyondLog,
    // A header its writer does not make (Open kept nothing of it), or one the log
    // contradicts: no insert of MaxSeriesID at a MaxOffset inside the log, another number
    // of inserts up to it than Count, or that insert neither in the id/offset table at its
    // offset nor deleted later. Nothing of the file may be used; the caller must
    // ForgetFile before Recover.
    kDamaged,
  };
  // `tally`, made by HeaderTally, has been fed every entry of `segments`.
  FileCheck CheckFile(std::span<const SeriesSegment> segments, const SeriesLogTally& tally) const;
  // The same, walking `segments` for the tally.
  FileCheck CheckFile(std::span<const SeriesSegment> segments) const;
  // Drops the on-disk part, as if there were no file; the file itself stays.
  void ForgetFile();

  // The on-disk count plus the in-memory inserts; deleted series count too.
  uint64_t Count() const { return count_ + InMemCount(); }
  uint64_t OnDiskCount() const { return count_; }
  uint64_t InMemCount() const { return idOffsetMap_.size(); }
  uint64_t MaxSeriesID() const { return maxSeriesID_; }
  int64_t MaxOffset() const { return maxOffset_; }
  const std::string& Path() const { return path_; }

  // Records an insert entry of the log, with its key as stored there (copied).
  void Insert(std::string_view key, uint64_t id, int64_t offset);
  // Records a tombstone.
  void Delete(uint64_t id);

  // Tombstoned, or no offset known.
  bool IsDeleted(uint64_t id) const;
  // The live id of the key, 0 when absent or deleted.
  uint64_t FindIDBySeriesKey(std::span<const SeriesSegment> segments, std::string_view key) const;
  // The same for a key whose rhh::HashKey is known.
  uint64_t FindIDBySeriesKey(std::span<const SeriesSegment> segments, std::string_view key,
                             int64_t hash) const;
  // Starts loading where a key with this rhh::HashKey is probed first, in memory and in the
  // file, so that a batch's lookups overlap their cache misses.
  void PrefetchKey(int64_t hash) const;
  // The next stage, once that has arrived: starts loading, from the log, the key of the
  // file's element at the key's home slot, which the probe compares first, and the id
  // table's home slot of that element's id, which a hit checks.
  void PrefetchFileKey(std::span<const SeriesSegment> segments, int64_t hash) const;
  // The same for a key built into `buf`'s storage from its start.
  uint64_t FindIDByNameTags(std::span<const SeriesSegment> segments, std::string_view name,
                            const models::Tags& tags, std::string& buf) const;
  // One id per pair, 0 for each absent series; `ok` is true when none is 0.
  struct IDList {
    std::vector<uint64_t> ids;
    bool ok = true;
  };
  IDList FindIDListByNameTags(std::span<const SeriesSegment> segments,
                              std::span<const std::string_view> names,
                              std::span<const models::Tags> tagsSlice, std::string& buf) const;
  // The offset of the id's insert entry, 0 when unknown.
  int64_t FindOffsetByID(uint64_t id) const;

  // A copy for a compaction: the scalars, the table views (the same mapping, not owned),
  // copies of the tombstones and of the id/offset deltas, and no key deltas. It answers
  // IsDeleted, FindOffsetByID and Count, and is valid while this index keeps its mapping.
  SeriesIndex Clone() const;

 private:
  void execEntry(uint8_t flag, uint64_t id, int64_t offset, std::string_view key);
  Error mapFile();
  uint64_t findInFile(std::span<const SeriesSegment> segments, std::string_view key,
                      int64_t hash) const;
  bool tombstoned(uint64_t id) const { return !tombstones_.empty() && tombstones_.contains(id); }
  // The offset the file's id/offset table holds for the id, 0 when none.
  int64_t fileOffsetByID(uint64_t id) const;

  std::string path_;
  uint64_t count_ = 0;
  int64_t capacity_ = 0;
  int64_t mask_ = 0;
  uint64_t maxSeriesID_ = 0;
  int64_t maxOffset_ = 0;
  bool damaged_ = false;  // Open found a header its writer does not make
  os::Mapping mapping_;   // empty for a clone, which views its origin's
  std::string_view data_;
  std::string_view keyIDData_;
  std::string_view idOffsetData_;
  pkg::rhh::HashMap<uint64_t> keyIDMap_;
  absl::flat_hash_map<uint64_t, int64_t> idOffsetMap_;
  absl::flat_hash_set<uint64_t> tombstones_;
};

}  // namespace rivezara::tsdb
