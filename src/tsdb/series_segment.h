// Series segments: the append-only log files of a series partition.
//
// File layout (integers big-endian):
//   0-3    "SSEG"
//   4      version, SeriesSegmentVersion = 1
//   5...   entries, back to back
//   then   zero bytes up to SeriesSegmentSize(id); a zero flag ends the entries
//
// Entry:
//   flag   1 byte: SeriesEntryInsertFlag = 1 or SeriesEntryTombstoneFlag = 2
//   id     8 bytes, the series id (never 0)
//   key    inserts only: the binary series key (models/series_key.h), which carries its
//          own size. A tombstone is 9 bytes; an insert 9 + the key.
//
// An offset names an entry: (segment id << 32) | position of its flag byte. Entries start
// at position 5 or later, so offset 0 names none; the key of an insert at offset o lies at
// o + 9. Segment files are named by their id as four lower-case hexadecimal digits
// ("%04x"); a file being created bears that name with ".initializing" appended.
//
// Files are created at their full size and mapped whole; the mapping reads zeros past the
// end of a shorter file (pkg/mmap). Nothing on disk is trusted: an entry with an unknown
// flag, an id of 0, a malformed key or bytes past the mapping ends the walk of a segment,
// and a bad header fails Open. Before a log is trusted, CheckEntries tells a torn tail
// (the one entry a write cut short, followed only by zero bytes) from damage; only a torn
// tail is repaired: when the segment is made writable, the rest of the file from there is
// zeroed and synced, so that its bytes are never read as entries.
//
// Appends go through a 32768-byte buffer and reach the file (and readers of the mapping) on
// Flush, with write(2) only: an entry survives a crash of the process, not of the machine.
// A write the process is killed in may stop at any page boundary of the file (the kernel
// copies it a page at a time), which leaves a torn tail.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors/result.h"
#include "platform/io/bufio.h"
#include "platform/os/file.h"
#include "platform/os/mmap.h"

namespace rivezara::tsdb {

using errors::Error;
using errors::Result;

inline constexpr uint8_t SeriesSegmentVersion = 1;
inline constexpr std::string_view SeriesSegmentMagic = "SSEG";
inline constexpr uint32_t SeriesSegmentHeaderSize = 5;

inline constexpr uint8_t SeriesEntryInsertFlag = 1;
inline constexpr uint8_t SeriesEntryTombstoneFlag = 2;
inline constexpr uint32_t SeriesEntryFlagSize = 1;
inline constexpr uint32_t SeriesEntryHeaderSize = 9;  // flag and id

// The buffer of a writable segment.
inline constexpr size_t SeriesSegmentWriteBufferSize = 32768;
// The largest segment id; ids never wrap.
inline constexpr uint16_t MaxSeriesSegmentID = 65535;

inline bool IsValidSeriesEntryFlag(uint8_t flag) {
  return flag == SeriesEntryInsertFlag || flag == SeriesEntryTombstoneFlag;
}

// 2^min(22 + id, 28): 4 MiB for segment 0, doubling to 256 MiB from segment 6 on.
uint32_t SeriesSegmentSize(uint16_t id);

inline int64_t JoinSeriesOffset(uint16_t segmentID, uint32_t pos) {
  return static_cast<int64_t>(uint64_t{segmentID} << 32 | pos);
}

struct SeriesOffset {
  uint16_t segmentID;
  uint32_t pos;
};
inline SeriesOffset SplitSeriesOffset(int64_t offset) {
  const auto u = static_cast<uint64_t>(offset);
  return {static_cast<uint16_t>(u >> 32), static_cast<uint32_t>(u)};
}

// Where the key of the entry at `offset` starts. An offset read from a damaged index file can
// be any value: the sum wraps, as the offset's low 48 bits that SplitSeriesOffset reads would,
// rather than overflow.
inline int64_t SeriesEntryKeyOffset(int64_t offset) {
  return static_cast<int64_t>(static_cast<uint64_t>(offset) + SeriesEntryHeaderSize);
}

struct SeriesSegmentHeader {
  uint8_t Version = SeriesSegmentVersion;

  // Writes "SSEG" and the version in one write of 5 bytes.
  Error WriteTo(io::Writer& w) const;
};

// The header at the front of `data`: io::ErrEOF when it is empty or ends after the magic,
// io::ErrUnexpectedEOF when it ends within the magic, ErrInvalidSeriesSegment for another
// magic. The version is not checked.
Result<SeriesSegmentHeader> ReadSeriesSegmentHeader(std::string_view data);

// One entry as read from a segment; `key` views the bytes read from.
struct SeriesEntry {
  uint8_t flag = 0;  // 0 when the bytes hold no valid entry
  uint64_t id = 0;
  std::string_view key;  // inserts only
  uint32_t size = 1;     // bytes the entry takes
};

// The entry at the front of `data`. Anything but a whole entry with a known flag, a non-zero
// id and, for an insert, a well-formed key gives flag 0 (the end of the entries).
SeriesEntry ReadSeriesEntry(std::string_view data);

// Appends an entry; the key is written for inserts only. Callers pass flags 1 and 2 only.
void AppendSeriesEntry(std::string& dst, uint8_t flag, uint64_t id, std::string_view key);

// What a walk of the log counts about one insert, named by its offset and id (an index
// file's last one, SeriesIndex::HeaderTally): the inserts up to it, and whether a
// tombstone after it names its id. Fed every entry of the log in log order.
class SeriesLogTally {
 public:
  SeriesLogTally(int64_t offset, uint64_t id) : offset_(offset), id_(id) {}
  void Add(uint8_t flag, uint64_t id, int64_t offset) {
    if (offset <= offset_) {
      insertsUpTo_ += flag == SeriesEntryInsertFlag;
    } else if (flag == SeriesEntryTombstoneFlag && id == id_) {
      deletedAfter_ = true;
    }
  }
  uint64_t InsertsUpTo() const { return insertsUpTo_; }
  bool DeletedAfter() const { return deletedAfter_; }

 private:
  int64_t offset_;
  uint64_t id_;
  uint64_t insertsUpTo_ = 0;
  bool deletedAfter_ = false;
};

// One segment file. A segment owns its mapping, write handle and writer; it is not safe for
// use from several threads at once, and its owner (the partition) serialises appends,
// flushes and closes with its reads. Views handed out (Data, Slice, keys) are into the
// mapping and valid until Close; a Clone views the same mapping and owns nothing, so it is
// valid only while the segment it was cloned from stays open.
class SeriesSegment {
 public:
  // Nothing mapped or open.
  SeriesSegment(uint16_t id, std::string path) : id_(id), path_(std::move(path)) {}
  // Moving keeps every view valid: the mapping, handle and writer stay where they are.
  SeriesSegment(SeriesSegment&& other) noexcept;
  // Closes this segment first.
  SeriesSegment& operator=(SeriesSegment&& other) noexcept;
  ~SeriesSegment();

  // Maps the file at SeriesSegmentSize(id) bytes and checks its header: a header error as
  // ReadSeriesSegmentHeader gives it, ErrInvalidSeriesSegmentVersion for a version other
  // than 1. On failure the segment is closed.
  Error Open();

  // Makes an open segment writable: finds the end of the log (the first position that does
  // not hold a valid entry), zeroes the file from there and syncs it, opens the file for
  // writing (created with mode 0666 if missing) at that position and makes the writer.
  // Called on a writable segment, it first flushes and closes what it had. A file shorter
  // than its segment size is grown to it and mapped again, which ends views of the mapping.
  Error InitForWrite();
  // The same with the end of the log given, as CheckEntries found it.
  Error InitForWrite(uint32_t end);

  // What CheckEntries found.
  struct Check {
    uint32_t end;          // where the log ends: the padding or the torn tail
    uint64_t maxSeriesID;  // the largest id of the insert entries before `end`, or 0
    // Where the last entry starts when it may be an insert cut short whose key the file's
    // zeros completed: an insert whose last byte is zero, followed only by zero bytes.
    // Its bytes cannot tell it from a whole insert; its owner decides (SeriesPartition
    // cuts it when its key already has a live id). 0 when there is none.
    uint32_t zeroEndedInsert = 0;
  };
  // Refuses the id of an entry with the reason, or accepts it (no error).
  using IDCheck = std::function<Error(uint64_t id)>;
  // Checks the entries before the log is trusted. Every entry must decode and carry an id
  // that `checkID` accepts, up to the padding (a zero flag, then only zero bytes) or a torn
  // tail: the one entry a write cut short. That entry does not decode (or is a tombstone
  // whose id was cut, so that `checkID` refuses it); it holds what a cut entry can, the
  // front of a key (models::IsSeriesKeyPrefix) after a whole id that `checkID` accepts; it
  // claims no byte past the segment's end; and only zero bytes follow it. Anything else is
  // damage: an error that wraps ErrInvalidSeriesSegment and names the file and the entry's
  // byte offset in it. Reads the file only; holes of a sparse file are skipped, not read.
  // `tally`, when given, is fed every entry accepted before `end`, in log order.
  Result<Check> CheckEntries(const IDCheck& checkID, SeriesLogTally* tally = nullptr) const;

  // CloseForWrite, then releases the mapping. The first error met. Closing twice is harmless.
  Error Close();
  // Flushes and forgets the writer, closes and forgets the write handle: the flush error,
  // else the close error.
  Error CloseForWrite();

  const std::string& Path() const { return path_; }
  uint16_t ID() const { return id_; }
  // Bytes in use, header included: where the next entry goes.
  int64_t Size() const { return size_; }
  std::string_view Data() const { return data_; }
  // The mapping from `pos` to its end; empty past the end.
  std::string_view Slice(uint32_t pos) const;

  // True when the segment is writable and `data` fits before SeriesSegmentSize(id).
  bool CanWrite(std::string_view data) const;
  // Appends one encoded entry (AppendSeriesEntry) and returns its offset.
  // ErrSeriesSegmentNotWritable when CanWrite is false; a write error leaves Size as it was.
  Result<int64_t> WriteLogEntry(std::string_view data);
  // Passes buffered entries to the file; no error when not writable.
  Error Flush();

  using EntryFn =
      std::function<Error(uint8_t flag, uint64_t id, int64_t offset, std::string_view key)>;
  // Calls fn for each entry of the mapping in log order, stopping at the end of the entries
  // (no error) or at fn's first error (returned). Sees what reached the file, not what
  // waits in the buffer.
  Error ForEachEntry(const EntryFn& fn) const;
  // Appends the id of every insert entry, in log order.
  void AppendSeriesIDs(std::vector<uint64_t>& ids) const;
  // The largest id of the insert entries, 0 when there is none.
  uint64_t MaxSeriesID() const;

  // Same id, path, mapping view and size; no mapping, handle or writer of its own.
  SeriesSegment Clone() const;

  // Writes the entries that `isDeleted` does not call deleted into a new segment file at
  // `path`, cut to their length. A tombstone whose id is not deleted fails with
  // "[series id <id>]: tombstone entry but exists in index". On failure nothing on disk is
  // removed.
  Error CompactToPath(const std::string& path,
                      const std::function<bool(uint64_t id)>& isDeleted) const;

 private:
  // The position after the last valid entry.
  uint32_t EndOfEntries() const;
  // Gives a file shorter than SeriesSegmentSize(id) its full size and maps it again; views
  // of the old mapping end.
  Error GrowToFullSize(os::File& f);
  // Zeroes the file from size_ to its end and syncs it.
  Error ZeroTail(os::File& f) const;
  // Whether the file holds only zero bytes from `pos` on (the mapping reads zeros past the
  // file's end).
  Result<bool> ZeroFrom(uint64_t pos) const;
  // Why the entry `e` read at `pos`, which ends the walk, is damage and not a torn tail or
  // the padding (empty when it is not damage).
  Result<std::string> Damage(uint32_t pos, const SeriesEntry& e, const IDCheck& checkID) const;

  uint16_t id_;
  std::string path_;
  os::Mapping mapping_;
  std::string_view data_;  // the mapping's bytes, or the origin's for a clone
  std::unique_ptr<os::File> file_;
  std::unique_ptr<io::BufferedWriter> w_;  // writes to *file_
  uint32_t size_ = 0;
};

// Creates segment `id` at `path`: "<path>.initializing" is created (truncated if present,
// mode 0666), gets the header, is set to SeriesSegmentSize(id) bytes, synced, closed and
// renamed to `path`; then the segment is opened, read-only. On failure the temporary file
// (or the file at `path` when opening fails) stays on disk.
Result<SeriesSegment> CreateSeriesSegment(uint16_t id, const std::string& path);

// The id that a segment file name gives: a hexadecimal number of at most 32 bits, of which
// the low 16 bits count. An error for any other name ("index", "0000.initializing").
Result<uint16_t> ParseSeriesSegmentFilename(std::string_view filename);

struct SeriesSegmentFile {
  uint16_t id;
  std::string name;
};
// The segment files of a directory, by id. Two names that give one id ("0001" and
// "00001") fail with an error naming both.
Result<std::vector<SeriesSegmentFile>> ReadSeriesSegmentDir(const std::string& dir);

// The id of the segment after `last`; an error after MaxSeriesSegmentID, since ids never
// wrap onto a segment that exists.
Result<uint16_t> NextSeriesSegmentID(uint16_t last);

// Clones of each segment, in order.
std::vector<SeriesSegment> CloneSeriesSegments(std::span<const SeriesSegment> segments);
// The first segment with this id, or null.
const SeriesSegment* FindSegment(std::span<const SeriesSegment> segments, uint16_t id);
// The key at `offset` (the position of an insert's key, that is the entry's offset + 9), a
// view into the segment's mapping; empty when the segment is not in the list or no whole
// key lies there.
std::string_view ReadSeriesKeyFromSegments(std::span<const SeriesSegment> segments, int64_t offset);

}  // namespace rivezara::tsdb
