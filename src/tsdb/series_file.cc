/*
 * Spreads series keys and ids over a fixed set of partitions and passes the work on to the
 * partition concerned. A key finds its partition by its hash, an id by SeriesIDPartitionID. Batch
 * creation hashes and groups the keys, then runs each partition's share either on the caller's
 * thread or on a pool with one worker per partition, and waits for all shares. Open and Close take
 * the writer side of a reader count, so they wait until references from Retain are released, and
 * Retain blocks meanwhile. Open must succeed before batches can create series.
 */
#include "tsdb/series_file.h"

#include <fmt/format.h>
#include <xxhash.h>

#include <algorithm>
#include <array>
#include <deque>
#include <filesystem>
#include <thread>

#include "pkg/file/file.h"
#include "platform/sync/cores.h"
#include "platform/sync/thread.h"
#include "tsdb/errors.h"

namespace rivezara::tsdb {

namespace {

// The partition of a key by its xxHash-64, which also places it in the partition's index.
uint64_t keyHash(std::string_view key) { return XXH64(key.data(), key.size(), 0); }
int partitionOfHash(uint64_t hash) { return static_cast<int>(hash % SeriesFilePartitionN); }

// The keys of a batch hashed once, for their partition and for their index probes alike,
// and their positions grouped by partition, so that each partition walks only its own.
struct RoutedKeys {
  std::vector<uint64_t> hashes;
  // Indexes into the batch, not keys: those of partition 0 come first, then those of partition 1,
  // and so on.
  std::vector<size_t> positions;
  std::array<size_t, SeriesFilePartitionN + 1> starts{};  // partition p's: starts[p] to [p + 1]

  // A counting sort. Counts go in one slot late, so the running sum turns them into start offsets:
  // with three partitions holding 2, 0 and 3 keys, starts becomes 0, 2, 2, 5, and partition 1 gets
  // an empty range.
  explicit RoutedKeys(std::span<const std::string_view> keys)
      : hashes(keys.size()), positions(keys.size()) {
    for (size_t i = 0; i < keys.size(); ++i) {
      hashes[i] = keyHash(keys[i]);
      ++starts[partitionOfHash(hashes[i]) + 1];
    }
    for (int p = 0; p < SeriesFilePartitionN; ++p) starts[p + 1] += starts[p];
    // A moving copy is needed because the fill advances each offset, while Of still needs the
    // original starts.
    std::array<size_t, SeriesFilePartitionN + 1> next = starts;
    // Walking the keys in order keeps each partition's positions ascending. Equal keys hash alike,
    // so duplicates in a batch land in the same partition.
    for (size_t i = 0; i < keys.size(); ++i) positions[next[partitionOfHash(hashes[i])]++] = i;
  }
  std::span<const size_t> Of(int p) const {
    return std::span(positions).subspan(starts[p], starts[p + 1] - starts[p]);
  }
};

// Batches of fewer keys run on the caller's thread alone.
constexpr size_t kSmallBatch = 512;

// One batch spread over the partitions; the caller waits until every part has run.
struct Batch {
  std::span<const std::string_view> keys;
  std::span<const uint64_t> hashes;
  // Each position belongs to one partition only, so the parts running at once have no position in
  // common.
  std::span<const size_t> positions[SeriesFilePartitionN];  // of each partition's keys
  std::span<uint64_t> ids;

  // Guards pending and first once parts are running.
  std::mutex mu;
  std::condition_variable done;
  // Parts still to finish. It must hold the full count before the first part runs, or an early
  // finisher could bring it to zero and release the waiter too soon.
  int pending = 0;
  Error first;  // the first error in time

  void Run(SeriesPartition& p) {
    Error err = p.CreateSeriesListIfNotExists(keys, hashes, positions[p.ID()], ids);
    std::lock_guard lock(mu);
    if (err && !first) first = err;
    // Notifying under the lock matters: the batch lives on the waiter's stack and may be gone as
    // soon as the waiter can take mu and see zero.
    if (--pending == 0) done.notify_all();
  }
  Error Wait() {
    std::unique_lock lock(mu);
    done.wait(lock, [&] { return pending == 0; });
    return first;
  }
};

}  // namespace

// One worker per partition, each running that partition's part of the batches in turn.
class SeriesFilePool {
 public:
  // When a worker cannot start, those started are stopped and joined.
  static Result<std::unique_ptr<SeriesFilePool>> Start(
      std::span<const std::unique_ptr<SeriesPartition>> partitions) {
    std::unique_ptr<SeriesFilePool> pool(new SeriesFilePool());
    for (const auto& p : partitions) {
      auto w = std::make_unique<Worker>(*p);
      // On failure the early return destroys pool, whose destructor stops the workers already
      // added. The failed one is not among them, so its thread is never joined.
      RZ_RETURN_IF_ERROR(w->Start());
      pool->workers_.push_back(std::move(w));
    }
    return pool;
  }
  ~SeriesFilePool() {
    for (auto& w : workers_) w->Stop();
  }

  // Workers were added in partition order, so the partition index is also the worker index. The
  // batch is not owned and must live until its Wait returns.
  void Post(size_t partition, Batch* b) { workers_[partition]->Post(b); }

 private:
  class Worker {
   public:
    explicit Worker(SeriesPartition& p) : p_(p) {}
    Error Start() {
      RZ_ASSIGN_OR_RETURN(t_, sync::StartThread("series file workers", [this] { loop(); }));
      return Error();
    }
    void Post(Batch* b) {
      std::lock_guard lock(mu_);
      jobs_.push_back(b);
      cv_.notify_one();
    }
    // Sets the flag under the lock so that the worker cannot miss it between testing its condition
    // and going to sleep, then joins.
    void Stop() {
      {
        std::lock_guard lock(mu_);
        stop_ = true;
        cv_.notify_one();
      }
      t_.join();
    }

   private:
    void loop() {
      std::unique_lock lock(mu_);
      for (;;) {
        cv_.wait(lock, [&] { return stop_ || !jobs_.empty(); });
        // Reached with an empty queue only when stopping, so jobs posted before Stop still run and
        // their waiters are released.
        if (jobs_.empty()) return;
        Batch* b = jobs_.front();
        jobs_.pop_front();
        // The lock is dropped while the part runs, so Post does not block behind it.
        lock.unlock();
        b->Run(p_);
        lock.lock();
      }
    }

    SeriesPartition& p_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<Batch*> jobs_;
    bool stop_ = false;
    std::thread t_;
  };

  SeriesFilePool() = default;

  // Held by pointer because each thread captures its worker's address, which must not change when
  // the vector grows.
  std::vector<std::unique_ptr<Worker>> workers_;
};

SeriesFile::Reference& SeriesFile::Reference::operator=(Reference&& o) noexcept {
  // Without this test, a self-move would release the reference and leave the object empty.
  if (this != &o) {
    Release();
    file_ = std::exchange(o.file_, nullptr);
  }
  return *this;
}

void SeriesFile::Reference::Release() {
  // Clearing file_ first makes a second Release do nothing, so one reference is counted down once.
  if (const SeriesFile* f = std::exchange(file_, nullptr)) f->releaseRef();
}

SeriesFile::SeriesFile(std::string path)
    : path_(std::filesystem::path(path).lexically_normal().string()),
      maxSnapshotConcurrency_(sync::AllowedCores()) {}

SeriesFile::~SeriesFile() { (void)Close(); }

// Values below 1 select the number of allowed cores. Open reads the setting when it builds the
// limiter, so a later call does not affect partitions already opened.
void SeriesFile::WithMaxCompactionConcurrency(int n) {
  maxSnapshotConcurrency_ = n < 1 ? sync::AllowedCores() : n;
}

// Blocks while a writer holds or awaits the lock. A thread that already holds a reference should
// not take another: a waiting writer would block it while itself waiting for the first one.
SeriesFile::Reference SeriesFile::Retain() const {
  std::unique_lock lock(refsMu_);
  refsChanged_.wait(lock, [&] { return !writer_; });
  ++readers_;
  return Reference(this);
}

void SeriesFile::releaseRef() const {
  std::lock_guard lock(refsMu_);
  // Only a writer waits for the readers, and it needs zero, so earlier releases wake nobody.
  if (--readers_ == 0) refsChanged_.notify_all();
}

// Works in two steps: claim the single writer slot, then wait for the readers to leave. Must not
// be called by a thread holding a Reference, since the count would then not reach zero.
void SeriesFile::lockRefs() const {
  std::unique_lock lock(refsMu_);
  refsChanged_.wait(lock, [&] { return !writer_; });
  writer_ = true;  // new references wait from now on
  refsChanged_.wait(lock, [&] { return readers_ == 0; });
}

void SeriesFile::unlockRefs() const {
  std::lock_guard lock(refsMu_);
  writer_ = false;
  // Wakes all, since both blocked Retain calls and other writers may be waiting for the flag.
  refsChanged_.notify_all();
}

// Returns once the references held at the time are released; taking and dropping the writer lock
// is enough.
void SeriesFile::Wait() const {
  lockRefs();
  unlockRefs();
}

std::string SeriesFile::SeriesPartitionPath(int i) const {
  // Two hexadecimal digits, zero-padded: index 7 gives "07" and 10 gives "0a".
  return fmt::format("{}/{:02x}", path_, i);
}

Error SeriesFile::Open() {
  lockRefs();
  // The lambda gives every early return a single way out, so unlockRefs runs whatever the result.
  Error err = [&]() -> Error {
    // Two sets of partitions over one directory would both write its logs.
    if (!partitions_.empty()) return ErrSeriesPartitionReopen;
    RZ_RETURN_IF_ERROR(pkg::file::MkdirAll(path_));
    const pkg::limiter::Fixed limiter = pkg::limiter::NewFixed(maxSnapshotConcurrency_);
    partitions_.reserve(SeriesFilePartitionN);
    for (int i = 0; i < SeriesFilePartitionN; ++i) {
      auto p = std::make_unique<SeriesPartition>(i, SeriesPartitionPath(i), limiter);
      p->Logger = Logger.With({logger::Int("partition", i)});
      if (Error perr = p->Open()) {
        Logger.Error(
            "Unable to open series file",
            {logger::String("path", path_), logger::Int("partition", i), logger::ErrorField(perr)});
        (void)close();
        return perr;
      }
      // Added only once open, so close() after a failure deals with just the earlier partitions.
      partitions_.push_back(std::move(p));
    }
    // Started last, because the workers keep references to the partitions.
    auto pool = SeriesFilePool::Start(partitions_);
    if (!pool.ok()) {
      (void)close();
      return pool.error();
    }
    pool_ = std::move(pool).value();
    return Error();
  }();
  unlockRefs();
  return err;
}

// Expects the caller to hold the writer lock. The pool goes first, so its workers finish and join
// before any partition closes. An error does not stop the remaining partitions from being closed;
// the first one is returned.
Error SeriesFile::close() {
  pool_.reset();
  Error first;
  for (auto& p : partitions_) {
    if (Error err = p->Close(); err && !first) first = err;
  }
  return first;
}

Error SeriesFile::Close() {
  lockRefs();
  Error err = close();
  unlockRefs();
  return err;
}

void SeriesFile::EnableCompactions() {
  for (auto& p : partitions_) p->EnableCompactions();
}

void SeriesFile::DisableCompactions() {
  for (auto& p : partitions_) p->DisableCompactions();
}

Result<int64_t> SeriesFile::FileSize() const {
  int64_t n = 0;
  for (const auto& p : partitions_) {
    RZ_ASSIGN_OR_RETURN(const int64_t size, p->FileSize());
    n += size;
  }
  return n;
}

// Returns one id per generated key, in batch order. A single pair that does not fit refuses the
// whole batch before anything is created.
Result<std::vector<uint64_t>> SeriesFile::CreateSeriesListIfNotExists(
    std::span<const std::string_view> names, std::span<const models::Tags> tagsSlice) {
  for (size_t i = 0; i < std::min(names.size(), tagsSlice.size()); ++i) {
    if (!models::SeriesKeyPartsFit(names[i], tagsSlice[i])) return ErrInvalidSeriesKey;
  }
  const models::SeriesKeyBatch keys = models::GenerateSeriesKeys(names, tagsSlice);
  std::vector<uint64_t> ids(keys.keys.size(), 0);
  if (ids.empty()) return ids;
  const RoutedKeys routed(keys.keys);
  Batch batch;
  batch.keys = keys.keys;
  batch.hashes = routed.hashes;
  // A view of ids, so the vector must not be resized until Wait returns.
  batch.ids = ids;
  bool used[SeriesFilePartitionN] = {};
  for (int p = 0; p < SeriesFilePartitionN; ++p) {
    batch.positions[p] = routed.Of(p);
    used[p] = !batch.positions[p].empty();
  }
  if (partitions_.empty()) return ErrSeriesFileClosed;
  // A small batch costs less than handing it to other threads: the caller runs it all.
  // Otherwise the caller runs the last partition itself and the pool the others.
  const bool inline_ = ids.size() < kSmallBatch || pool_ == nullptr;  // no pool once closed
  // Ends as the highest partition with keys. With keys in 1, 4 and 6, pending is 3, own is 6, and
  // 1 and 4 are posted or run first. The batch is not empty here, so own is at least 0.
  int own = -1;
  for (int i = 0; i < SeriesFilePartitionN; ++i) {
    if (!used[i]) continue;
    ++batch.pending;
    own = i;
  }
  for (int i = 0; i < own; ++i) {
    if (!used[i]) continue;
    if (inline_) {
      batch.Run(*partitions_[i]);
    } else {
      pool_->Post(i, &batch);
    }
  }
  batch.Run(*partitions_[own]);
  // Nothing may return between the first Post and this wait, since workers hold a pointer to the
  // local batch. A failing part does not stop the others, but the ids are then dropped.
  RZ_RETURN_IF_ERROR(batch.Wait());
  return ids;
}

// Null for an index out of range or before the partitions exist, which the lookups below turn into
// an empty result.
SeriesPartition* SeriesFile::partition(int i) const {
  return i >= 0 && i < static_cast<int>(partitions_.size()) ? partitions_[i].get() : nullptr;
}

SeriesPartition* SeriesFile::SeriesIDPartition(uint64_t id) const {
  return partition(SeriesIDPartitionID(id));
}

SeriesPartition* SeriesFile::SeriesKeyPartition(std::string_view key) const {
  return partition(SeriesKeyPartitionID(key));
}

int SeriesFile::SeriesKeyPartitionID(std::string_view key) { return partitionOfHash(keyHash(key)); }

std::vector<int> SeriesFile::SeriesKeysPartitionIDs(std::span<const std::string_view> keys) const {
  std::vector<int> out;
  out.reserve(keys.size());
  for (std::string_view k : keys) out.push_back(SeriesKeyPartitionID(k));
  return out;
}

// Unlike the lookups, a missing partition is reported as an error here, so a delete that did
// nothing is not taken for success.
Error SeriesFile::DeleteSeriesID(uint64_t id) {
  SeriesPartition* p = SeriesIDPartition(id);
  return p == nullptr ? ErrInvalidSeriesPartitionID : p->DeleteSeriesID(id);
}

bool SeriesFile::IsDeleted(uint64_t id) const {
  const SeriesPartition* p = SeriesIDPartition(id);
  return p != nullptr && p->IsDeleted(id);
}

std::string_view SeriesFile::SeriesKey(uint64_t id) const {
  // Id 0 stands for no series; SeriesID returns it when it has nothing to look up.
  if (id == 0) return {};
  const SeriesPartition* p = SeriesIDPartition(id);
  return p == nullptr ? std::string_view() : p->SeriesKey(id);
}

std::string SeriesFile::SeriesKeyCopy(uint64_t id) const { return std::string(SeriesKey(id)); }

std::vector<std::string_view> SeriesFile::SeriesKeys(std::span<const uint64_t> ids) const {
  std::vector<std::string_view> keys;
  keys.reserve(ids.size());
  for (uint64_t id : ids) keys.push_back(SeriesKey(id));
  return keys;
}

models::ParsedSeriesKey SeriesFile::Series(uint64_t id) const {
  const SeriesPartition* p = id == 0 ? nullptr : SeriesIDPartition(id);
  return p == nullptr ? models::ParsedSeriesKey{} : p->Series(id);
}

// The key is built in buf, which the caller can reuse between calls to save allocations; its old
// content is lost. One hash serves both to pick the partition and to probe its index.
uint64_t SeriesFile::SeriesID(std::string_view name, const models::Tags& tags,
                              std::string& buf) const {
  buf.clear();
  if (!models::SeriesKeyPartsFit(name, tags)) return 0;  // its key would name another series
  models::AppendSeriesKey(buf, name, tags);
  const uint64_t hash = keyHash(buf);
  const SeriesPartition* p = partition(partitionOfHash(hash));
  return p == nullptr ? 0 : p->FindIDBySeriesKey(buf, hash);
}

uint64_t SeriesFile::SeriesCount() const {
  uint64_t n = 0;
  for (const auto& p : partitions_) n += p->SeriesCount();
  return n;
}

std::unique_ptr<SeriesIDSliceIterator> SeriesFile::SeriesIDIterator() const {
  std::vector<uint64_t> ids;
  for (const auto& p : partitions_) p->AppendSeriesIDs(ids);
  // Partitions append their ids one after another, so sorting is what gives ascending order across
  // the whole file.
  std::sort(ids.begin(), ids.end());
  return std::make_unique<SeriesIDSliceIterator>(std::move(ids));
}

}  // namespace rivezara::tsdb
