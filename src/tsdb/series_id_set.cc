/*
 * Wraps a roaring bitmap of 32-bit values in a read/write lock. Single-set operations lock and
 * then work on the bitmap, often through a NoLock twin, while those over several sets lock through
 * OrderedLocks. Beside the bitmap a set keeps a list of buffers its containers may point into.
 * Where containers may pass from one set to another, that list has to travel with them, and a
 * buffer has to outlast the containers that view it.
 */
#include "tsdb/series_id_set.h"

#include <absl/container/inlined_vector.h>

#include <algorithm>
#include <cassert>
#include <mutex>

namespace rivezara::tsdb {

namespace {

// The assertion also guards lookups and removals. With NDEBUG it vanishes and the cast silently
// drops the high bits.
uint32_t low32(uint64_t id) {
  assert(id <= UINT32_MAX && "series ids above 2^32 - 1 alias in a SeriesIDSet");
  return static_cast<uint32_t>(id);
}

std::vector<uint32_t> low32s(std::span<const uint64_t> ids) {
  std::vector<uint32_t> out;
  out.reserve(ids.size());
  for (uint64_t id : ids) out.push_back(low32(id));
  return out;
}

}  // namespace

// Taking the locks of several sets in one global order (ascending addresses) is what keeps
// two operations over the same sets from each holding a lock that the other waits for.
class SeriesIDSet::OrderedLocks {
 public:
  // `writer`'s lock exclusively (none when null), and the shared locks of `readers` that
  // are not the writer, each once.
  OrderedLocks(const SeriesIDSet* writer, std::initializer_list<const SeriesIDSet*> readers)
      : OrderedLocks(writer, std::span<const SeriesIDSet* const>(readers.begin(), readers.size())) {
  }
  // Readers equal to the writer are dropped, since a thread must not take a shared_mutex it
  // already owns. Merge({&s, &s}) on s thus ends with one exclusive entry, while s.And(s) starts
  // with two shared entries that the sort makes adjacent and unique reduces to one.
  OrderedLocks(const SeriesIDSet* writer, std::span<const SeriesIDSet* const> readers) {
    for (const SeriesIDSet* r : readers) {
      if (r != writer) held_.push_back({&r->mu_, false});
    }
    if (writer != nullptr) held_.push_back({&writer->mu_, true});
    // std::less gives a total order even for pointers to unrelated objects, which the built-in <
    // does not promise.
    const auto byAddress = [](const Held& a, const Held& b) {
      return std::less<const std::shared_mutex*>()(a.mu, b.mu);
    };
    std::sort(held_.begin(), held_.end(), byAddress);
    held_.erase(std::unique(held_.begin(), held_.end(),
                            [](const Held& a, const Held& b) { return a.mu == b.mu; }),
                held_.end());
    for (const Held& h : held_) h.exclusive ? h.mu->lock() : h.mu->lock_shared();
  }
  ~OrderedLocks() {
    for (auto h = held_.rbegin(); h != held_.rend(); ++h) {
      h->exclusive ? h->mu->unlock() : h->mu->unlock_shared();
    }
  }
  OrderedLocks(const OrderedLocks&) = delete;
  OrderedLocks& operator=(const OrderedLocks&) = delete;

 private:
  struct Held {
    std::shared_mutex* mu;
    bool exclusive;
  };
  absl::InlinedVector<Held, 2> held_;
};

SeriesIDSet::SeriesIDSet(std::span<const uint64_t> ids) { bitmap_.AddMany(low32s(ids)); }

// The mutex cannot move, so the new set starts with a fresh, unlocked one.
SeriesIDSet::SeriesIDSet(SeriesIDSet&& other) noexcept
    : bitmap_(std::move(other.bitmap_)), held_(std::move(other.held_)) {}

SeriesIDSet& SeriesIDSet::operator=(SeriesIDSet&& other) noexcept {
  if (this != &other) {
    std::unique_lock lock(mu_);
    // The bitmap goes first: the old containers must be gone before the buffers they may view are
    // released.
    bitmap_ = std::move(other.bitmap_);
    held_ = std::move(other.held_);
  }
  return *this;
}

// Compares pointers, not contents, so merging the same sets repeatedly does not grow the list.
void SeriesIDSet::HoldAlso(const SeriesIDSet& other) {
  for (const SharedBytes& b : other.held_) {
    if (std::find(held_.begin(), held_.end(), b) == held_.end()) held_.push_back(b);
  }
}

void SeriesIDSet::Add(uint64_t id) {
  std::unique_lock lock(mu_);
  AddNoLock(id);
}

void SeriesIDSet::AddNoLock(uint64_t id) { bitmap_.Add(low32(id)); }

void SeriesIDSet::AddMany(std::span<const uint64_t> ids) {
  if (ids.empty()) return;
  const std::vector<uint32_t> values = low32s(ids);
  std::unique_lock lock(mu_);
  bitmap_.AddMany(values);
}

bool SeriesIDSet::Contains(uint64_t id) const {
  std::shared_lock lock(mu_);
  return ContainsNoLock(id);
}

bool SeriesIDSet::ContainsNoLock(uint64_t id) const { return bitmap_.Contains(low32(id)); }

void SeriesIDSet::Remove(uint64_t id) {
  std::unique_lock lock(mu_);
  RemoveNoLock(id);
}

void SeriesIDSet::RemoveNoLock(uint64_t id) { bitmap_.Remove(low32(id)); }

uint64_t SeriesIDSet::Cardinality() const {
  std::shared_lock lock(mu_);
  return bitmap_.GetCardinality();
}

int64_t SeriesIDSet::Bytes() const {
  std::shared_lock lock(mu_);
  return static_cast<int64_t>(bitmap_.GetSizeInBytes()) + 32;
}

void SeriesIDSet::Merge(std::span<SeriesIDSet* const> others) {
  std::vector<const SeriesIDSet*> readers(others.begin(), others.end());
  std::vector<const roaring::Bitmap*> bitmaps{&bitmap_};
  bitmaps.reserve(others.size() + 1);
  // Only addresses are gathered before locking; the bitmaps are read afterwards. No entry may be
  // null.
  for (const SeriesIDSet* o : others) bitmaps.push_back(&o->bitmap_);
  OrderedLocks locks(this, readers);
  // This set's own bitmap is among the inputs, and reading and assigning happen under one
  // exclusive lock, so a concurrent Add lands wholly before or after.
  bitmap_ = roaring::FastOr(bitmaps);
  for (const SeriesIDSet* o : others) {
    if (o != this) HoldAlso(*o);
  }
}

void SeriesIDSet::MergeInPlace(SeriesIDSet& other) {
  if (&other == this) return;
  OrderedLocks locks(this, {&other});
  bitmap_.Or(other.bitmap_);
  HoldAlso(other);
}

bool SeriesIDSet::Equals(const SeriesIDSet& other) const {
  if (&other == this) return true;
  OrderedLocks locks(nullptr, {this, &other});
  return bitmap_.Equals(other.bitmap_);
}

SeriesIDSet SeriesIDSet::And(const SeriesIDSet& other) const {
  OrderedLocks locks(nullptr, {this, &other});
  SeriesIDSet s(roaring::And(bitmap_, other.bitmap_), held_);
  // The result may share containers with either input, so it keeps both lists of buffers.
  s.HoldAlso(other);
  return s;
}

SeriesIDSet SeriesIDSet::AndNot(const SeriesIDSet& other) const {
  OrderedLocks locks(nullptr, {this, &other});
  // What remains comes only from the left set, so the right one's buffers are not needed.
  return SeriesIDSet(roaring::AndNot(bitmap_, other.bitmap_), held_);
}

void SeriesIDSet::Diff(const SeriesIDSet& other) {
  OrderedLocks locks(this, {&other});
  bitmap_ = roaring::AndNot(bitmap_, other.bitmap_);
}

// fn runs with the read lock held, so it must not call operations that lock this set, reads
// included.
void SeriesIDSet::ForEach(const std::function<void(uint64_t)>& fn) const {
  std::shared_lock lock(mu_);
  ForEachNoLock(fn);
}

void SeriesIDSet::ForEachNoLock(const std::function<void(uint64_t)>& fn) const {
  for (auto it = bitmap_.Iterator(); it->HasNext();) fn(it->Next());
}

std::unique_ptr<SeriesIDSetIterable> SeriesIDSet::Iterator() const { return bitmap_.Iterator(); }

std::string SeriesIDSet::String() const {
  std::shared_lock lock(mu_);
  return bitmap_.String();
}

std::vector<uint64_t> SeriesIDSet::Slice() const {
  std::shared_lock lock(mu_);
  std::vector<uint64_t> ids;
  ids.reserve(bitmap_.GetCardinality());
  for (uint32_t v : bitmap_.ToArray()) ids.push_back(v);
  return ids;
}

SeriesIDSet SeriesIDSet::Clone() const {
  std::shared_lock lock(mu_);
  return CloneNoLock();
}

SeriesIDSet SeriesIDSet::CloneNoLock() const { return SeriesIDSet(bitmap_.Clone(), held_); }

errors::Error SeriesIDSet::UnmarshalBinary(std::string_view data) {
  std::unique_lock lock(mu_);
  held_.clear();
  return bitmap_.UnmarshalBinary(data);
}

errors::Error SeriesIDSet::UnmarshalBinaryUnsafe(SharedBytes data) {
  std::unique_lock lock(mu_);
  // The old buffers stay alive while the old containers are replaced. The new one is kept even on
  // error, as containers may already view it.
  errors::Error err = bitmap_.FromBuffer(*data).err;
  held_.assign(1, std::move(data));
  return err;
}

roaring::withError<int64_t> SeriesIDSet::WriteTo(io::Writer& w) const {
  std::shared_lock lock(mu_);
  return bitmap_.WriteTo(w);
}

void SeriesIDSet::Clear() {
  std::unique_lock lock(mu_);
  ClearNoLock();
}

void SeriesIDSet::ClearNoLock() {
  // Containers before buffers, as in the move assignment.
  bitmap_.Clear();
  bitmap_.SetCopyOnWrite(false);
  held_.clear();
}

}  // namespace rivezara::tsdb
