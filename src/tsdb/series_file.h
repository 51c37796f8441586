// SeriesFile: the series catalogue of one database. It maps each series key to a series
// id for good, and back, over SeriesFilePartitionN partitions in the subdirectories "00"
// to "07" of its directory. A key goes to partition XXH64(key) mod 8; an id to partition
// (id - 1) mod 8, the one that handed it out (id 0 goes to partition 7).
//
// References: Retain holds the file open: Open, Close and Wait wait until every reference
// taken before them is released, and no reference can be taken while one of them runs.
// A reference may be released on any thread. Keys, names and tags handed out are views
// into segment mappings, valid only while the caller holds a reference (or otherwise knows
// the file stays open); SeriesKeyCopy gives a key to keep.
//
// Batch creation runs the partitions that have keys in the batch side by side on a pool
// of one worker per partition, kept from Open to Close; partitions with no key in the
// batch are skipped, and a batch of fewer than 512 keys runs on the caller's thread. Lookups,
// creation and deletion take no lock of the file, only the partitions' own.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "logger/logger.h"
#include "models/series_key.h"
#include "tsdb/series_id_iterator.h"
#include "tsdb/series_partition.h"

namespace rivezara::tsdb {

class SeriesFilePool;

class SeriesFile {
 public:
  // A held reference; released by Release or by the destructor, once.
  class Reference {
   public:
    Reference() = default;  // holds nothing
    Reference(Reference&& o) noexcept : file_(std::exchange(o.file_, nullptr)) {}
    Reference& operator=(Reference&& o) noexcept;
    ~Reference() { Release(); }
    void Release();

   private:
    friend class SeriesFile;
    explicit Reference(const SeriesFile* f) : file_(f) {}
    const SeriesFile* file_ = nullptr;
  };

  // Nothing on disk until Open. Set Logger and WithMaxCompactionConcurrency first.
  explicit SeriesFile(std::string path);
  ~SeriesFile();
  SeriesFile(const SeriesFile&) = delete;
  SeriesFile& operator=(const SeriesFile&) = delete;

  // How many partitions may compact their index at once; below 1, and by default: the
  // cores the process may run on (sync::AllowedCores). Takes effect at Open.
  void WithMaxCompactionConcurrency(int n);

  // Creates the directory and opens the eight partitions; on failure logs "Unable to open
  // series file", closes those already open and returns the partition's error. When a
  // worker of the batch pool cannot start, the partitions are closed again and the error
  // is "start series file workers: " and the system's reason. A file is opened once: a
  // second Open fails with ErrSeriesPartitionReopen.
  Error Open();
  // Closes every partition, after the references taken before; the first error.
  Error Close();

  // A reference that holds off Open, Close and Wait; Retain(nullptr) holds nothing.
  [[nodiscard]] Reference Retain() const;
  [[nodiscard]] static Reference Retain(const SeriesFile* f) {
    return f == nullptr ? Reference() : f->Retain();
  }
  // Returns once every reference taken before it is released.
  void Wait() const;

  const std::string& Path() const { return path_; }
  std::string SeriesPartitionPath(int i) const;
  std::span<const std::unique_ptr<SeriesPartition>> Partitions() const { return partitions_; }

  void EnableCompactions();
  void DisableCompactions();
  // The sizes of the segment files; the first error of a partition.
  Result<int64_t> FileSize() const;

  // The ids of the series named by names[i] and tagsSlice[i], created where missing. On
  // failure no ids and the first error (other partitions may have written their entries).
  // A name, tag key or tag value over models::MaxSeriesKeyPartSize bytes fails the whole
  // batch with ErrInvalidSeriesKey before anything is written.
  Result<std::vector<uint64_t>> CreateSeriesListIfNotExists(
      std::span<const std::string_view> names, std::span<const models::Tags> tagsSlice);
  // ErrInvalidSeriesPartitionID when the file is not open.
  Error DeleteSeriesID(uint64_t id);
  bool IsDeleted(uint64_t id) const;

  // Views, valid while retained; empty for id 0 or an unknown id.
  std::string_view SeriesKey(uint64_t id) const;
  std::vector<std::string_view> SeriesKeys(std::span<const uint64_t> ids) const;
  std::string SeriesKeyCopy(uint64_t id) const;
  models::ParsedSeriesKey Series(uint64_t id) const;
  // The id of the series, 0 when it does not exist or cannot (a part too long for a key);
  // the key is built in `buf`.
  uint64_t SeriesID(std::string_view name, const models::Tags& tags, std::string& buf) const;
  bool HasSeries(std::string_view name, const models::Tags& tags, std::string& buf) const {
    return SeriesID(name, tags, buf) != 0;
  }
  // Deleted series included.
  uint64_t SeriesCount() const;
  // Every id of the file, deleted series included, ascending.
  std::unique_ptr<SeriesIDSliceIterator> SeriesIDIterator() const;

  static int SeriesIDPartitionID(uint64_t id) {
    return static_cast<int>((id - 1) % SeriesFilePartitionN);
  }
  static int SeriesKeyPartitionID(std::string_view key);
  std::vector<int> SeriesKeysPartitionIDs(std::span<const std::string_view> keys) const;
  // The partition, or null when the file has none of that number.
  SeriesPartition* SeriesIDPartition(uint64_t id) const;
  SeriesPartition* SeriesKeyPartition(std::string_view key) const;

  logger::Logger Logger = logger::Nop();

 private:
  void lockRefs() const;
  void unlockRefs() const;
  void releaseRef() const;
  Error close();
  SeriesPartition* partition(int i) const;

  const std::string path_;
  std::vector<std::unique_ptr<SeriesPartition>> partitions_;
  int maxSnapshotConcurrency_;
  std::unique_ptr<SeriesFilePool> pool_;

  // The reference lock: readers counted, one writer at a time, writers first.
  mutable std::mutex refsMu_;
  mutable std::condition_variable refsChanged_;
  mutable int readers_ = 0;
  mutable bool writer_ = false;
};

}  // namespace rivezara::tsdb
