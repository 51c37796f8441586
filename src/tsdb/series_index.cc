/*
 * Reads, validates and probes an on-disk hash index of series, and overlays it with in-memory
 * deltas built from the log. Open maps the file and takes its header, CheckFile compares that
 * header with the log, and Recover then replays the later entries through execEntry, the same path
 * Insert and Delete use. Lookups try the deltas first and fall back to the mapped tables. The max
 * id and offset are shared state: they start as the file's values and rise with each replayed or
 * new insert, so the check has to come before the replay.
 */
#include "tsdb/series_index.h"

#include <algorithm>

#include "models/series_key.h"
#include "pkg/binaryutil/binaryutil.h"
#include "pkg/mmap/mmap.h"
#include "platform/os/file.h"
#include "tsdb/errors.h"

namespace rivezara::tsdb {

namespace bu = pkg::binaryutil;
namespace rhh = pkg::rhh;

namespace {

// Does no bounds check: `at` + 8 must lie within `data`. Probes meet this by masking the slot,
// headers by checking the length first.
int64_t be64(std::string_view data, int64_t at) {
  return static_cast<int64_t>(bu::BigEndian64(data.data() + at));
}

// A table region lies inside the file and holds exactly `capacity` elements.
bool regionFits(const SeriesIndexHeader::Region& r, int64_t capacity, size_t fileSize) {
  // Comparing with fileSize - Size, rather than adding Offset and Size, keeps a huge Offset read
  // from the file from overflowing.
  return r.Offset >= SeriesIndexHeaderSize && r.Size == capacity * SeriesIndexElemSize &&
         r.Offset <= static_cast<int64_t>(fileSize) - r.Size;
}

bool headerFits(const SeriesIndexHeader& h, size_t fileSize) {
  const int64_t cap = h.Capacity;
  // The bound on cap comes before regionFits multiplies it: 2^58 elements of 16 bytes make 2^62,
  // which still fits in an int64_t. The power of two is what lets a mask replace the modulo in
  // probes.
  if (cap < 2 || (cap & (cap - 1)) != 0 || cap > (int64_t{1} << 58)) return false;
  return regionFits(h.KeyIDMap, cap, fileSize) && regionFits(h.IDOffsetMap, cap, fileSize);
}

// Whether the writer could have made this header for a file of `fileSize` bytes.
bool writersHeader(const SeriesIndexHeader& h, size_t fileSize) {
  // Rebuilds the layout from Count alone and compares. For a Count of 100, 100 * 100 / 90 gives
  // 111, so Capacity is 128, each table takes 2048 bytes, they start at 69 and 2117, and the file
  // must be 4165 bytes long. The sum below cannot overflow once headerFits has passed.
  const Result<SeriesIndexHeader> want = SeriesIndexLayout(h.Count);
  if (!want.ok() || want->Capacity != h.Capacity || want->KeyIDMap != h.KeyIDMap ||
      want->IDOffsetMap != h.IDOffsetMap ||
      h.IDOffsetMap.Offset + h.IDOffsetMap.Size != static_cast<int64_t>(fileSize)) {
    return false;
  }
  // Recover skips what lies at or below the whole value: the split must name that value, not
  // only its low 48 bits.
  const SeriesOffset last = SplitSeriesOffset(h.MaxOffset);
  // Each series counted has an insert entry, and none lies at offset 0.
  return JoinSeriesOffset(last.segmentID, last.pos) == h.MaxOffset &&
         (h.MaxOffset == 0) == (h.MaxSeriesID == 0) && (h.Count == 0 || h.MaxOffset != 0);
}

}  // namespace

Result<int64_t> SeriesIndexCapacity(uint64_t seriesN) {
  // Guards the multiplication by 100 below against overflow.
  if (seriesN > static_cast<uint64_t>(INT64_MAX / 100)) {
    return errors::Errorf("series index count {} does not fit", seriesN);
  }
  // The division truncates: 9 series give 10 and so a table of 16, while 0 series give 0 and so
  // the minimum of 2.
  const int64_t v = static_cast<int64_t>(seriesN) * 100 / SeriesIndexLoadFactor;
  for (int64_t p = 2; p < (int64_t{1} << 62); p *= 2) {
    if (p >= v) return p;
  }
  return errors::Errorf("series index count {} needs too large a table", seriesN);
}

Result<SeriesIndexHeader> SeriesIndexLayout(uint64_t count) {
  // A count that fits gives at most 2^57 elements: the file's size fits in 63 bits.
  RZ_ASSIGN_OR_RETURN(const int64_t capacity, SeriesIndexCapacity(count));
  const int64_t size = capacity * SeriesIndexElemSize;
  SeriesIndexHeader h;
  h.Count = count;
  h.Capacity = capacity;
  h.KeyIDMap = {SeriesIndexHeaderSize, size};
  h.IDOffsetMap = {SeriesIndexHeaderSize + size, size};
  return h;
}

Error SeriesIndexHeader::WriteTo(io::Writer& w) const {
  char b[SeriesIndexHeaderSize];
  SeriesIndexMagic.copy(b, SeriesIndexMagic.size());
  // The magic fills bytes 0 to 3 without a terminator, and the version is a single byte, so the
  // 64-bit fields start unaligned at 5.
  b[4] = static_cast<char>(Version);
  const uint64_t fields[] = {MaxSeriesID,
                             static_cast<uint64_t>(MaxOffset),
                             Count,
                             static_cast<uint64_t>(Capacity),
                             static_cast<uint64_t>(KeyIDMap.Offset),
                             static_cast<uint64_t>(KeyIDMap.Size),
                             static_cast<uint64_t>(IDOffsetMap.Offset),
                             static_cast<uint64_t>(IDOffsetMap.Size)};
  // The array order is the file order: field i lands at 5 + 8 * i, the last one at 61 to 68.
  // Reordering the array changes the format, and ReadSeriesIndexHeader has to match it.
  for (size_t i = 0; i < std::size(fields); ++i) bu::PutBigEndian64(b + 5 + 8 * i, fields[i]);
  return w.Write(std::string_view(b, sizeof b));
}

Result<SeriesIndexHeader> ReadSeriesIndexHeader(std::string_view data) {
  // Read field by field: nothing left for a field is EOF, part of one unexpected EOF.
  constexpr size_t kFieldEnds[] = {4, 5, 13, 21, 29, 37, 45, 53, 61, 69};
  size_t start = 0;
  for (const size_t end : kFieldEnds) {
    // With `start` at the end of the previous field, 13 bytes of data give ErrEOF (the field
    // ending at 21 has nothing) and 15 bytes give ErrUnexpectedEOF.
    if (data.size() < end) return data.size() == start ? io::ErrEOF : io::ErrUnexpectedEOF;
    // Tested on the first pass only, so a short file with another magic is reported as invalid
    // rather than as truncated.
    if (start == 0 && data.substr(0, end) != SeriesIndexMagic) return ErrInvalidSeriesIndex;
    start = end;
  }
  SeriesIndexHeader h;
  h.Version = static_cast<uint8_t>(data[4]);
  h.MaxSeriesID = bu::BigEndian64(data.data() + 5);
  h.MaxOffset = be64(data, 13);
  h.Count = bu::BigEndian64(data.data() + 21);
  h.Capacity = be64(data, 29);
  h.KeyIDMap = {be64(data, 37), be64(data, 45)};
  h.IDOffsetMap = {be64(data, 53), be64(data, 61)};
  return h;
}

Error SeriesIndex::mapFile() {
  Result<os::FileInfo> info = os::Stat(path_);
  // A missing file is a success that leaves nothing mapped; any other Stat error is passed on.
  if (!info.ok()) return os::IsNotExist(info.error()) ? Error() : info.error();
  RZ_ASSIGN_OR_RETURN(mapping_, pkg::mmap::Map(path_, 0));
  data_ = mapping_.data();
  RZ_ASSIGN_OR_RETURN(const SeriesIndexHeader h, ReadSeriesIndexHeader(data_));
  // Has to precede writersHeader and the substr calls below, which rely on offsets and sizes
  // already being in range.
  if (!headerFits(h, data_.size())) return ErrInvalidSeriesIndex;
  if (!writersHeader(h, data_.size())) {
    ForgetFile();
    // Set after ForgetFile, which clears the flag; the other order would make CheckFile call the
    // file sound.
    damaged_ = true;
    return Error();
  }
  count_ = h.Count;
  capacity_ = h.Capacity;
  // Capacity is a power of two, so hash & mask_ is a slot from 0 to Capacity - 1 even for a
  // negative hash.
  mask_ = h.Capacity - 1;
  maxSeriesID_ = h.MaxSeriesID;
  maxOffset_ = h.MaxOffset;
  // Both table views point into the mapping and must not be used once it is released.
  keyIDData_ = data_.substr(h.KeyIDMap.Offset, h.KeyIDMap.Size);
  idOffsetData_ = data_.substr(h.IDOffsetMap.Offset, h.IDOffsetMap.Size);
  return Error();
}

Error SeriesIndex::Open() {
  if (Error err = mapFile()) {
    (void)Close();
    return err;
  }
  keyIDMap_ = rhh::HashMap<uint64_t>();
  idOffsetMap_.clear();
  tombstones_.clear();
  return Error();
}

// Leaves the deltas alone but zeroes the max id and offset, including what in-memory inserts added
// to them. Recover is therefore needed afterwards, and with maxOffset_ at 0 it replays from the
// start of the log. A caller that wants the file's MaxSeriesID has to read it first.
void SeriesIndex::ForgetFile() {
  (void)pkg::mmap::Unmap(mapping_);
  data_ = keyIDData_ = idOffsetData_ = {};
  count_ = 0;
  capacity_ = mask_ = 0;
  maxSeriesID_ = 0;
  maxOffset_ = 0;
  damaged_ = false;
}

Error SeriesIndex::Close() {
  // Unmapped here to keep the error for the caller, since ForgetFile discards its own.
  Error err = pkg::mmap::Unmap(mapping_);
  ForgetFile();
  // The smallest map: a closed index keeps nothing.
  keyIDMap_ = *rhh::HashMap<uint64_t>::New({2, rhh::DefaultOptions.LoadFactor});
  idOffsetMap_ = {};
  tombstones_ = {};
  return err;
}

// Valid only before Recover or Insert: those raise maxOffset_ and maxSeriesID_ while count_ stays
// the file's, so the comparison would no longer be about the header.
SeriesIndex::FileCheck SeriesIndex::CheckFile(std::span<const SeriesSegment> segments,
                                              const SeriesLogTally& tally) const {
  if (damaged_) return FileCheck::kDamaged;
  // A MaxOffset of 0 passed writersHeader only with a Count and MaxSeriesID of 0, so there is no
  // insert to look for in the log.
  if (data_.empty() || maxOffset_ == 0) return FileCheck::kSound;
  if (segments.empty() ||
      maxOffset_ >=
          JoinSeriesOffset(segments.back().ID(), static_cast<uint32_t>(segments.back().Size()))) {
    return FileCheck::kBeyondLog;
  }
  const SeriesOffset o = SplitSeriesOffset(maxOffset_);
  const SeriesSegment* s = FindSegment(segments, o.segmentID);
  // The segment id may fall in a gap of the list, so a null segment yields a default entry instead
  // of being dereferenced.
  const SeriesEntry e = s == nullptr ? SeriesEntry() : ReadSeriesEntry(s->Slice(o.pos));
  if (e.flag != SeriesEntryInsertFlag || e.id != maxSeriesID_) return FileCheck::kDamaged;
  // The writer counts every insert it covers, and its tables hold the last one unless that
  // series was deleted before the file was written.
  if (tally.InsertsUpTo() != count_) return FileCheck::kDamaged;
  // Asks the file's table alone, as FindOffsetByID could answer from the deltas. The `||` binds
  // tighter than `?:`, so either condition gives kSound.
  return fileOffsetByID(maxSeriesID_) == maxOffset_ || tally.DeletedAfter() ? FileCheck::kSound
                                                                            : FileCheck::kDamaged;
}

SeriesIndex::FileCheck SeriesIndex::CheckFile(std::span<const SeriesSegment> segments) const {
  // The walk covers the whole log, not just the part up to MaxOffset, because a tombstone further
  // on can explain why the last insert is absent from the table.
  SeriesLogTally tally = HeaderTally();
  for (const SeriesSegment& s : segments) {
    (void)s.ForEachEntry([&](uint8_t flag, uint64_t id, int64_t offset, std::string_view) {
      tally.Add(flag, id, offset);
      return Error();
    });
  }
  return CheckFile(segments, tally);
}

// Expects maxOffset_ to be the file's, or 0 after ForgetFile. If earlier inserts had raised it,
// their entries would be skipped here although their deltas have just been cleared.
Error SeriesIndex::Recover(std::span<const SeriesSegment> segments, int64_t before) {
  keyIDMap_ = rhh::HashMap<uint64_t>();
  idOffsetMap_.clear();
  tombstones_.clear();
  const uint16_t first = SplitSeriesOffset(maxOffset_).segmentID;
  for (const SeriesSegment& s : segments) {
    if (s.ID() < first) continue;
    RZ_RETURN_IF_ERROR(
        s.ForEachEntry([&](uint8_t flag, uint64_t id, int64_t offset, std::string_view key) {
          // execEntry raises maxOffset_ during the walk, so entries must come in ascending offset
          // order: after an insert at a higher offset, a lower one would be dropped.
          if (offset > maxOffset_ && offset < before) execEntry(flag, id, offset, key);
          return Error();
        }));
  }
  return Error();
}

void SeriesIndex::Insert(std::string_view key, uint64_t id, int64_t offset) {
  execEntry(SeriesEntryInsertFlag, id, offset, key);
}

// The offset and key are placeholders that the tombstone branch does not read.
void SeriesIndex::Delete(uint64_t id) { execEntry(SeriesEntryTombstoneFlag, id, 0, {}); }

// Any flag other than insert is taken as a tombstone. A tombstone removes nothing from the key and
// offset deltas, so Count keeps the series, and it leaves maxOffset_ at the last insert. A later
// insert does not lift it: once deleted, an id stays deleted.
void SeriesIndex::execEntry(uint8_t flag, uint64_t id, int64_t offset, std::string_view key) {
  if (flag == SeriesEntryInsertFlag) {
    keyIDMap_.Put(key, id);
    idOffsetMap_[id] = offset;
    maxSeriesID_ = std::max(maxSeriesID_, id);
    maxOffset_ = std::max(maxOffset_, offset);
  } else {
    tombstones_.insert(id);
  }
}

// Offset 0 can stand for "unknown" because no insert entry lies there.
bool SeriesIndex::IsDeleted(uint64_t id) const { return tombstoned(id) || FindOffsetByID(id) == 0; }

uint64_t SeriesIndex::FindIDBySeriesKey(std::span<const SeriesSegment> segments,
                                        std::string_view key) const {
  return FindIDBySeriesKey(segments, key, rhh::HashKey(key));
}

// `hash` must be rhh::HashKey of `key`; another value starts the probe at the wrong slot. A
// tombstoned id in memory does not end the search: the file is asked too, and findInFile checks
// its answer with IsDeleted.
uint64_t SeriesIndex::FindIDBySeriesKey(std::span<const SeriesSegment> segments,
                                        std::string_view key, int64_t hash) const {
  // An id of the key map always has its offset in memory: only a tombstone can hide it.
  if (const uint64_t* id = keyIDMap_.Get(key, hash);
      id != nullptr && *id != 0 && !tombstoned(*id)) {
    return *id;
  }
  return data_.empty() ? 0 : findInFile(segments, key, hash);
}

void SeriesIndex::PrefetchKey(int64_t hash) const {
  keyIDMap_.Prefetch(hash);
  if (!keyIDData_.empty()) {
    __builtin_prefetch(keyIDData_.data() + (hash & mask_) * SeriesIndexElemSize);
  }
}

// Reads the home element itself, so calling it before PrefetchKey's load has arrived stalls on the
// very miss it should hide. It only warms caches and has no effect on what a lookup answers.
void SeriesIndex::PrefetchFileKey(std::span<const SeriesSegment> segments, int64_t hash) const {
  if (keyIDData_.empty()) return;
  const int64_t at = (hash & mask_) * SeriesIndexElemSize;
  const int64_t offset = be64(keyIDData_, at);
  if (offset == 0) return;
  // A hit also probes the id table for the element's id.
  const auto id = static_cast<uint64_t>(be64(keyIDData_, at + 8));
  __builtin_prefetch(idOffsetData_.data() + (rhh::HashUint64(id) & mask_) * SeriesIndexElemSize);
  const SeriesOffset o = SplitSeriesOffset(SeriesEntryKeyOffset(offset));
  const SeriesSegment* s = FindSegment(segments, o.segmentID);
  if (const std::string_view key = s == nullptr ? std::string_view() : s->Slice(o.pos);
      !key.empty()) {
    __builtin_prefetch(key.data());
  }
}

// Linear probe with the robin-hood early stop. With 8 slots and home slot 6, it visits 6, 7, 0: at
// slot 0, d is 2, and an element there whose home is 7 has distance 1, so the key would have
// displaced it and cannot lie further on. The capacity_ bound ends the loop even if no slot is
// empty.
uint64_t SeriesIndex::findInFile(std::span<const SeriesSegment> segments, std::string_view key,
                                 int64_t hash) const {
  int64_t pos = hash & mask_;
  for (int64_t d = 0; d < capacity_; ++d, pos = (pos + 1) & mask_) {
    const int64_t offset = be64(keyIDData_, pos * SeriesIndexElemSize);
    if (offset == 0) return 0;
    const std::string_view elemKey =
        ReadSeriesKeyFromSegments(segments, SeriesEntryKeyOffset(offset));
    // An element holding the key sits d slots from the key's home, so the distance test
    // would not stop before it: comparing first spares hashing its key on a hit. The id
    // is checked against the id table too: a damaged file may list in its key table an id
    // that its id table does not hold, which is a deleted id.
    if (elemKey == key) {
      const auto id = static_cast<uint64_t>(be64(keyIDData_, pos * SeriesIndexElemSize + 8));
      return IsDeleted(id) ? 0 : id;
    }
    // No element sits closer than 0 to its home, so the first one needs no hash.
    if (d > 0 && d > rhh::Dist(rhh::HashKey(elemKey), pos, capacity_)) return 0;
  }
  return 0;
}

// `buf` is overwritten on each call; passing the same one again lets its storage be reused.
uint64_t SeriesIndex::FindIDByNameTags(std::span<const SeriesSegment> segments,
                                       std::string_view name, const models::Tags& tags,
                                       std::string& buf) const {
  if (!models::SeriesKeyPartsFit(name, tags)) return 0;  // its key would name another series
  buf.clear();
  models::AppendSeriesKey(buf, name, tags);
  return FindIDBySeriesKey(segments, buf);
}

// `tagsSlice` must be at least as long as `names`, which alone sets the loop's length. An absent
// series clears `ok` but does not stop the loop, so ids stay aligned with names.
SeriesIndex::IDList SeriesIndex::FindIDListByNameTags(std::span<const SeriesSegment> segments,
                                                      std::span<const std::string_view> names,
                                                      std::span<const models::Tags> tagsSlice,
                                                      std::string& buf) const {
  IDList out;
  out.ids.reserve(names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    out.ids.push_back(FindIDByNameTags(segments, names[i], tagsSlice[i], buf));
    if (out.ids.back() == 0) out.ok = false;
  }
  return out;
}

// Ignores tombstones, so a deleted id can still have an offset; use IsDeleted to tell whether it
// is live.
int64_t SeriesIndex::FindOffsetByID(uint64_t id) const {
  if (auto it = idOffsetMap_.find(id); it != idOffsetMap_.end() && it->second != 0) {
    return it->second;
  }
  return fileOffsetByID(id);
}

int64_t SeriesIndex::fileOffsetByID(uint64_t id) const {
  if (data_.empty()) return 0;
  int64_t pos = rhh::HashUint64(id) & mask_;
  for (int64_t d = 0; d < capacity_; ++d, pos = (pos + 1) & mask_) {
    const auto elemID = static_cast<uint64_t>(be64(idOffsetData_, pos * SeriesIndexElemSize));
    // Comes before the empty test, yet id 0 is still answered with 0: it matches an empty element,
    // whose offset is 0 as well.
    if (elemID == id) return be64(idOffsetData_, pos * SeriesIndexElemSize + 8);
    if (elemID == 0 || (d > 0 && d > rhh::Dist(rhh::HashUint64(elemID), pos, capacity_))) {
      return 0;
    }
  }
  return 0;
}

// The clone's own mapping_ stays empty, so closing it does not unmap the origin's file. The delta
// copies are independent: later inserts and deletes on one index are not seen by the other.
SeriesIndex SeriesIndex::Clone() const {
  SeriesIndex c(path_);
  c.count_ = count_;
  c.capacity_ = capacity_;
  c.mask_ = mask_;
  c.maxSeriesID_ = maxSeriesID_;
  c.maxOffset_ = maxOffset_;
  // Needed besides the two table views, since fileOffsetByID takes an empty data_ to mean there is
  // no file.
  c.data_ = data_;
  c.keyIDData_ = keyIDData_;
  c.idOffsetData_ = idOffsetData_;
  c.idOffsetMap_ = idOffsetMap_;
  c.tombstones_ = tombstones_;
  return c;
}

}  // namespace rivezara::tsdb
