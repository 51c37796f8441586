#include "tsdb/series_partition.h"

#include <absl/container/flat_hash_map.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <xxhash.h>

#include <functional>
#include <mutex>

#include "pkg/file/file.h"
#include "pkg/rhh/rhh.h"
#include "platform/hash/hash.h"
#include "platform/io/fd.h"
#include "platform/os/file.h"
#include "platform/sync/thread.h"
#include "tsdb/errors.h"
#include "tsdb/series_compactor.h"

namespace rivezara::tsdb {

const Error ErrSeriesPartitionReopen = Error::New("tsdb: cannot reopen series partition");
const Error ErrInvalidSeriesKey = Error::New("tsdb: invalid series key");
const Error ErrSeriesIDsExhausted = Error::New("tsdb: series partition has no series id left");

namespace {

// Zeroes a segment file from `from` to its end and syncs it, keeping its length, so that
// entries written there are gone for good. Readers of the mapping see zeros.
Error discardFrom(const std::string& path, uint32_t from) {
  RZ_ASSIGN_OR_RETURN(os::File f, os::File::OpenFile(path, O_WRONLY, 0));
  RZ_ASSIGN_OR_RETURN(const os::FileInfo info, f.Stat());
  if (info.size > from && ::fallocate(f.Fd(), FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, from,
                                      info.size - from) != 0) {
    return io::PathError("fallocate", path, errno);
  }
  RZ_RETURN_IF_ERROR(f.Sync());
  return f.Close();
}

// The rule of the ids in partition `p`'s log: one it refuses marks the log as damaged.
Error checkSeriesID(int p, uint64_t id) {
  if (id == 0 || (id - 1) % SeriesFilePartitionN != static_cast<uint64_t>(p)) {
    return errors::Errorf("series id {} is not one of partition {}", id, p);
  }
  if (id > LastSeriesID) {
    return errors::Errorf("series id {} leaves no series id after it", id);
  }
  return Error();
}

// Whether an entry of `size` bytes fits an empty segment of this id, after its header.
bool fitsFreshSegment(uint16_t id, uint64_t size) {
  return SeriesSegmentHeaderSize + size <= SeriesSegmentSize(id);
}

}  // namespace

SeriesPartition::SeriesPartition(int id, std::string path, pkg::limiter::Fixed compactionLimiter)
    : id_(id),
      path_(std::move(path)),
      index_(path_ + "/index"),
      seq_(static_cast<uint64_t>(id) + 1),
      compactionLimiter_(std::move(compactionLimiter)) {}

SeriesPartition::~SeriesPartition() { (void)Close(); }

Error SeriesPartition::Open() {
  if (closed_) return ErrSeriesPartitionReopen;
  RZ_RETURN_IF_ERROR(pkg::file::MkdirAll(path_));
  SeriesSegment::Check active{SeriesSegmentHeaderSize, 0};
  // The index is opened first so that the walk checking the log also tallies it against
  // the index's header; a damaged log still fails Open before an index that cannot open.
  const Error indexErr = index_.Open();
  SeriesLogTally tally = index_.HeaderTally();
  Error err = openSegments(active, tally);
  if (!err) err = activeSegment()->InitForWrite(active.end);
  if (!err) err = indexErr;
  // Ids up to the MaxSeriesID of a sound index may have been handed out even where a crash
  // cut the log short of them. A damaged index gives nothing: ids go on from the log.
  uint64_t handedOut = 0;
  if (!err) {
    const SeriesIndex::FileCheck check = index_.CheckFile(segments_, tally);
    if (check != SeriesIndex::FileCheck::kSound) {
      const bool beyond = check == SeriesIndex::FileCheck::kBeyondLog;
      if (beyond) handedOut = index_.MaxSeriesID();
      Logger.Warn(beyond ? "Series index ends beyond the log; replaying the log"
                         : "Series index header is damaged; replaying the log",
                  {logger::String("path", index_.Path())});
      index_.ForgetFile();
    }
    if (active.zeroEndedInsert == 0) {
      err = index_.Recover(segments_);
    } else {
      err = index_.Recover(segments_,
                           JoinSeriesOffset(activeSegment()->ID(), active.zeroEndedInsert));
      if (!err) err = recoverZeroEndedInsert(active.zeroEndedInsert);
    }
  }
  if (err) {
    (void)Close();
    return err;
  }
  // The next id stays above them, in this partition's residue.
  if (handedOut != 0) seq_ = std::max(seq_, handedOut + 1 + ((id_ - handedOut) & 7));
  return Error();
}

Error SeriesPartition::openSegments(SeriesSegment::Check& active, SeriesLogTally& tally) {
  RZ_ASSIGN_OR_RETURN(std::vector<SeriesSegmentFile> files, ReadSeriesSegmentDir(path_));
  const SeriesSegment::IDCheck checkID = [this](uint64_t id) { return checkSeriesID(id_, id); };
  uint64_t max = 0;
  for (SeriesSegmentFile& f : files) {
    SeriesSegment s(f.id, path_ + "/" + f.name);
    RZ_RETURN_IF_ERROR(s.Open());
    segments_.push_back(std::move(s));
    RZ_ASSIGN_OR_RETURN(active, segments_.back().CheckEntries(checkID, &tally));
    max = std::max(max, active.maxSeriesID);
  }
  // The check keeps max + 8 from wrapping.
  if (max >= seq_) seq_ = max + SeriesFilePartitionN;
  if (segments_.empty()) {
    RZ_ASSIGN_OR_RETURN(SeriesSegment s, CreateSeriesSegment(0, path_ + "/0000"));
    segments_.push_back(std::move(s));
  }
  return Error();
}

Error SeriesPartition::recoverZeroEndedInsert(uint32_t pos) {
  SeriesSegment& active = *activeSegment();
  const int64_t offset = JoinSeriesOffset(active.ID(), pos);
  // An index file covers only entries synced before it was written: those were whole.
  if (offset <= index_.MaxOffset()) return Error();
  const SeriesEntry e = ReadSeriesEntry(active.Slice(pos));
  if (index_.FindIDBySeriesKey(segments_, e.key) == 0) {
    index_.Insert(e.key, e.id, offset);
    return Error();
  }
  return active.InitForWrite(pos);
}

Error SeriesPartition::Close() {
  {
    std::unique_lock lock(mu_);
    closing_ = true;
  }
  stop_.request_stop();
  if (compaction_.joinable()) compaction_.join();

  std::unique_lock lock(mu_);
  closed_ = true;
  Error first;
  for (SeriesSegment& s : segments_) {
    if (Error err = s.Close(); err && !first) first = err;
  }
  segments_.clear();
  if (Error err = index_.Close(); err && !first) first = err;
  return first;
}

SeriesSegment* SeriesPartition::activeSegment() {
  return segments_.empty() ? nullptr : &segments_.back();
}

bool SeriesPartition::compactionsEnabled() const {
  return compactionLimiter_.Capacity() > 0 && compactionsDisabled_ == 0;
}

Error SeriesPartition::writable() const {
  if (closed_) return ErrSeriesPartitionClosed;
  return failed_;
}

Error SeriesPartition::CreateSeriesListIfNotExists(std::span<const std::string_view> keys,
                                                   std::span<const int> keyPartitionIDs,
                                                   std::span<uint64_t> ids) {
  std::vector<uint64_t> hashes(keys.size(), 0);
  std::vector<size_t> positions;
  for (size_t i = 0; i < keys.size(); ++i) {
    if (keyPartitionIDs[i] != id_) continue;
    hashes[i] = XXH64(keys[i].data(), keys[i].size(), 0);
    positions.push_back(i);
  }
  return CreateSeriesListIfNotExists(keys, hashes, positions, ids);
}

Error SeriesPartition::CreateSeriesListIfNotExists(std::span<const std::string_view> keys,
                                                   std::span<const uint64_t> keyHashes,
                                                   std::span<const size_t> positions,
                                                   std::span<uint64_t> ids) {
  const auto hash = [&](size_t i) { return pkg::rhh::HashFromXXH64(keyHashes[i]); };
  size_t missingN = 0;
  {
    std::shared_lock lock(mu_);
    if (closed_) return ErrSeriesPartitionClosed;
    // The probe of a key overlaps the cache misses of the keys a window ahead of it: their
    // slots are loaded kAhead keys before their probe, the key the file's slot names half
    // as many before.
    constexpr size_t kAhead = 8, kHalf = kAhead / 2;
    const size_t n = positions.size();
    for (size_t j = 0; j < n + kAhead; ++j) {
      if (j < n) index_.PrefetchKey(hash(positions[j]));
      if (j >= kHalf && j - kHalf < n) {
        index_.PrefetchFileKey(segments_, hash(positions[j - kHalf]));
      }
      if (j < kAhead) continue;
      const size_t i = positions[j - kAhead];
      ids[i] = index_.FindIDBySeriesKey(segments_, keys[i], hash(i));
      missingN += ids[i] == 0;
    }
  }
  if (missingN == 0) return Error();

  std::vector<Inserted> created;
  created.reserve(missingN);
  std::unique_lock lock(mu_);
  RZ_RETURN_IF_ERROR(writable());
  for (size_t i : positions) {
    if (ids[i] == 0) RZ_RETURN_IF_ERROR(fitsLog(keys[i]));
  }
  const BatchStart start = batchStart();
  // The batch's keys are the writer's to choose: a keyed hash, which they cannot make collide.
  // It costs several times a plain one, so each key is hashed once: the table is sized for
  // the batch, and a key takes its place before it is looked for in the index.
  absl::flat_hash_map<std::string_view, uint64_t, hash::String, std::equal_to<>> newIDs;
  newIDs.reserve(missingN);
  std::string buf;
  for (size_t i : positions) {
    if (ids[i] != 0) continue;
    const auto [it, first] = newIDs.try_emplace(keys[i], 0);
    if (!first) {
      ids[i] = it->second;
      continue;
    }
    // A writer may have created it between the two locks.
    ids[i] = index_.FindIDBySeriesKey(segments_, keys[i], hash(i));
    if (ids[i] == 0) {
      Result<Inserted> r = insert(keys[i], buf);
      if (!r.ok()) return abortBatch(start, r.error());
      ids[i] = r->id;
      created.push_back(*r);
    }
    it->second = ids[i];
  }
  if (Error err = activeSegment()->Flush()) return abortBatch(start, err);
  for (const Inserted& c : created) index_.Insert(seriesKeyByOffset(c.offset), c.id, c.offset);
  maybeStartCompaction();
  return Error();
}

Error SeriesPartition::fitsLog(std::string_view key) {
  if (!models::IsValidSeriesKey(key)) return ErrInvalidSeriesKey;
  const SeriesSegment* active = activeSegment();
  const uint32_t next =
      active == nullptr ? 0 : std::min<uint32_t>(active->ID() + 1, MaxSeriesSegmentID);
  // No segment before the next one is larger, so this entry would fit none.
  return fitsFreshSegment(static_cast<uint16_t>(next), SeriesEntryHeaderSize + key.size())
             ? Error()
             : ErrSeriesSegmentNotWritable;
}

SeriesPartition::BatchStart SeriesPartition::batchStart() {
  const SeriesSegment* active = activeSegment();
  const bool writable = active != nullptr && active->CanWrite({});
  return {seq_, segments_.size(), writable,
          writable ? static_cast<uint32_t>(active->Size()) : uint32_t{0}};
}

Error SeriesPartition::abortBatch(const BatchStart& start, Error err) {
  // Segments the batch created go whole; the one it began in loses what the batch wrote.
  // Zeroing before removing leaves nothing to read should the removal not last.
  Error undo;
  while (segments_.size() > start.segmentN) {
    SeriesSegment& s = segments_.back();
    (void)s.CloseForWrite();
    if (!undo) undo = discardFrom(s.Path(), SeriesSegmentHeaderSize);
    const std::string path = s.Path();
    (void)s.Close();
    segments_.pop_back();
    if (!undo) undo = os::Remove(path);
  }
  if (start.activeWritable) {
    SeriesSegment& s = segments_[start.segmentN - 1];
    (void)s.CloseForWrite();
    if (!undo) undo = discardFrom(s.Path(), start.activeSize);
  }
  if (!undo) undo = pkg::file::SyncDir(path_);
  if (undo) {
    failed_ = Error::Wrap("tsdb: series partition refuses writes after a failed write", undo);
    Logger.Error("series partition cannot undo a failed write",
                 {logger::String("path", path_), logger::ErrorField(undo)});
  } else {
    seq_ = start.seq;
  }
  return err;
}

Result<SeriesPartition::Inserted> SeriesPartition::insert(std::string_view key, std::string& buf) {
  const uint64_t id = seq_;
  if (id > LastSeriesID) return ErrSeriesIDsExhausted;
  buf.clear();
  AppendSeriesEntry(buf, SeriesEntryInsertFlag, id, key);
  RZ_ASSIGN_OR_RETURN(const int64_t offset, writeLogEntry(buf));
  seq_ += SeriesFilePartitionN;
  return Inserted{id, offset};
}

Result<int64_t> SeriesPartition::writeLogEntry(std::string_view data) {
  SeriesSegment* active = activeSegment();
  if (active != nullptr && active->CanWrite(data)) return active->WriteLogEntry(data);
  RZ_ASSIGN_OR_RETURN(SeriesSegment * next, createSegment(data));
  return next->WriteLogEntry(data);
}

Result<SeriesSegment*> SeriesPartition::createSegment(std::string_view data) {
  SeriesSegment* active = activeSegment();
  uint16_t id = 0;
  if (active != nullptr) {
    RZ_ASSIGN_OR_RETURN(id, NextSeriesSegmentID(active->ID()));
  }
  // Refused before rolling over: a fresh segment that could not take it would stay empty.
  if (!fitsFreshSegment(id, data.size())) return ErrSeriesSegmentNotWritable;
  if (active != nullptr) RZ_RETURN_IF_ERROR(active->CloseForWrite());
  RZ_ASSIGN_OR_RETURN(SeriesSegment s,
                      CreateSeriesSegment(id, fmt::format("{}/{:04x}", path_, id)));
  segments_.push_back(std::move(s));
  RZ_RETURN_IF_ERROR(segments_.back().InitForWrite());
  return &segments_.back();
}

std::string_view SeriesPartition::seriesKeyByOffset(int64_t offset) const {
  if (offset == 0) return {};
  return ReadSeriesKeyFromSegments(segments_, SeriesEntryKeyOffset(offset));
}

Error SeriesPartition::DeleteSeriesID(uint64_t id) {
  std::unique_lock lock(mu_);
  RZ_RETURN_IF_ERROR(writable());
  if (index_.IsDeleted(id)) return Error();
  const BatchStart start = batchStart();
  std::string buf;
  AppendSeriesEntry(buf, SeriesEntryTombstoneFlag, id, {});
  if (Result<int64_t> r = writeLogEntry(buf); !r.ok()) return abortBatch(start, r.error());
  if (Error err = activeSegment()->Flush()) return abortBatch(start, err);
  index_.Delete(id);
  return Error();
}

void SeriesPartition::DisableCompactions() {
  std::unique_lock lock(mu_);
  ++compactionsDisabled_;
}

void SeriesPartition::EnableCompactions() {
  std::unique_lock lock(mu_);
  if (!compactionsEnabled() && compactionsDisabled_ > 0) --compactionsDisabled_;
}

void SeriesPartition::maybeStartCompaction() {
  if (closing_ || !compactionsEnabled() || compacting_ || CompactThreshold == 0 ||
      index_.InMemCount() < static_cast<uint64_t>(CompactThreshold) ||
      !compactionLimiter_.TryTake()) {
    return;
  }
  compacting_ = true;
  auto [log, end] =
      logger::NewOperation(Logger, "Series partition compaction", "series_partition_compaction",
                           {logger::String("path", path_)});
  // The last task has cleared `compacting` and takes no lock of ours any more.
  if (compaction_.joinable()) compaction_.join();
  auto task = sync::StartThread("series partition compaction",
                                [this, log = log, end = end] { runCompaction(log, end); });
  if (task.ok()) {
    compaction_ = std::move(task).value();
    return;
  }
  // Skipped: the entries stay in the log and in memory, and the next write past the
  // threshold tries again.
  log.Error("series partition compaction failed", {logger::ErrorField(task.error())});
  end();
  compacting_ = false;
  compactionLimiter_.Release();
}

void SeriesPartition::runCompaction(logger::Logger log, std::function<void()> end) {
  if (Error err = SeriesPartitionCompactor(stop_.get_token()).Compact(*this)) {
    log.Error("series partition compaction failed", {logger::ErrorField(err)});
  }
  end();
  {
    std::unique_lock lock(mu_);
    compacting_ = false;
  }
  compactionLimiter_.Release();
}

Error SeriesPartition::swapIndex(const std::string& path) {
  const std::string live = index_.Path();
  // Close leaves the index closed even when it fails: the old file is then kept, and an
  // index is reopened either way.
  Error err = index_.Close();
  if (!err) err = os::Rename(path, live);
  Error reopened = index_.Open();
  if (!reopened) reopened = index_.Recover(segments_);
  if (reopened) {
    // Without an index, writes would give existing keys new ids.
    (void)index_.Close();
    failed_ = Error::Wrap("tsdb: series partition has no index", reopened);
    return reopened;
  }
  return err;
}

uint64_t SeriesPartition::FindIDBySeriesKey(std::string_view key) const {
  return FindIDBySeriesKey(key, XXH64(key.data(), key.size(), 0));
}

uint64_t SeriesPartition::FindIDBySeriesKey(std::string_view key, uint64_t keyHash) const {
  std::shared_lock lock(mu_);
  return closed_ ? 0 : index_.FindIDBySeriesKey(segments_, key, pkg::rhh::HashFromXXH64(keyHash));
}

bool SeriesPartition::IsDeleted(uint64_t id) const {
  std::shared_lock lock(mu_);
  return !closed_ && index_.IsDeleted(id);
}

std::string_view SeriesPartition::SeriesKey(uint64_t id) const {
  if (id == 0) return {};
  std::shared_lock lock(mu_);
  return closed_ ? std::string_view() : seriesKeyByOffset(index_.FindOffsetByID(id));
}

std::string SeriesPartition::SeriesKeyCopy(uint64_t id) const {
  if (id == 0) return {};
  std::shared_lock lock(mu_);
  return closed_ ? std::string() : std::string(seriesKeyByOffset(index_.FindOffsetByID(id)));
}

models::ParsedSeriesKey SeriesPartition::Series(uint64_t id) const {
  const std::string_view key = SeriesKey(id);
  if (key.empty()) return {};
  return models::ParseSeriesKey(key);
}

uint64_t SeriesPartition::SeriesCount() const {
  std::shared_lock lock(mu_);
  return closed_ ? 0 : index_.Count();
}

bool SeriesPartition::Compacting() const {
  std::shared_lock lock(mu_);
  return compacting_;
}

void SeriesPartition::AppendSeriesIDs(std::vector<uint64_t>& ids) const {
  std::shared_lock lock(mu_);
  for (const SeriesSegment& s : segments_) s.AppendSeriesIDs(ids);
}

Result<int64_t> SeriesPartition::FileSize() const {
  std::shared_lock lock(mu_);
  int64_t n = 0;
  for (const SeriesSegment& s : segments_) {
    RZ_ASSIGN_OR_RETURN(const os::FileInfo info, os::Stat(s.Path()));
    n += info.size;
  }
  return n;
}

}  // namespace rivezara::tsdb
