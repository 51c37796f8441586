// SeriesIDSet: a set of series ids over a compressed bitmap, behind a read/write lock of its
// own, the set the storage layer passes between its index, engines and iterators.
//
// Ids are 64-bit at every operation but stored as their low 32 bits: an id of 2^32 + 5 is
// the id 5, and every id given back is a 32-bit value widened. That aliasing is the stored
// form of the set (the portable bitmap format holds 32-bit values) and is kept; an id above
// 2^32 - 1 is a caller's fault, and debug builds abort on one.
//
// Locking: the plain operations take the set's lock themselves. The ones ending in NoLock,
// and Iterator, take none: a caller that uses them while other threads may write holds
// the set's lock through Lock/RLock (RLock for reads and iteration, Lock for changes).
// Operations over several sets (Merge, MergeInPlace, Diff: the others' read locks and this
// set's write lock; Equals, And, AndNot: both read locks) take their locks in ascending
// address order, whatever the sets' roles, so that any of them may run at once over the
// same sets in opposite roles (A.MergeInPlace(B) beside B.MergeInPlace(A)) without waiting
// on each other. A set named twice, or as both this and an other, is locked once. A caller
// holding a set's lock through Lock/RLock must not call an operation that takes a lock.
//
// Binary forms: WriteTo writes the portable bitmap format, with no framing of its own;
// UnmarshalBinary copies what it reads. UnmarshalBinaryUnsafe makes the set's containers
// views into the given buffer: the set holds that buffer (and so does every set that comes
// to share those containers: clones, merges, intersections) for as long as it may use it;
// a container is copied before it is changed.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "roaring/bitmap.h"

namespace rivezara::tsdb {

// The ascending iterator of a set's ids, as 32-bit values.
using SeriesIDSetIterable = roaring::IntIterable;

// Bytes that a set loaded without copying keeps alive.
using SharedBytes = std::shared_ptr<const std::string>;

class SeriesIDSet {
 public:
  // An empty set (NewSeriesIDSet).
  SeriesIDSet() = default;
  // A set of the ids' low 32 bits.
  explicit SeriesIDSet(std::span<const uint64_t> ids);
  SeriesIDSet(std::initializer_list<uint64_t> ids)
      : SeriesIDSet(std::span<const uint64_t>(ids.begin(), ids.size())) {}

  // Moving takes the ids, not the lock: nobody may use `other` meanwhile.
  SeriesIDSet(SeriesIDSet&& other) noexcept;
  SeriesIDSet& operator=(SeriesIDSet&& other) noexcept;
  SeriesIDSet(const SeriesIDSet&) = delete;
  SeriesIDSet& operator=(const SeriesIDSet&) = delete;

  void Add(uint64_t id);
  void AddNoLock(uint64_t id);
  // Converts before locking; with no ids it takes no lock.
  void AddMany(std::span<const uint64_t> ids);
  bool Contains(uint64_t id) const;
  bool ContainsNoLock(uint64_t id) const;
  void Remove(uint64_t id);
  void RemoveNoLock(uint64_t id);
  uint64_t Cardinality() const;
  // An estimate of the memory in use: the bitmap's size plus 32 for the set itself.
  int64_t Bytes() const;

  // This set becomes the union of itself and all of `others`, computed in one pass while
  // this set's write lock is held, so that no change made meanwhile is lost.
  void Merge(std::span<SeriesIDSet* const> others);
  void Merge(std::initializer_list<SeriesIDSet*> others) {
    Merge(std::span<SeriesIDSet* const>(others.begin(), others.size()));
  }
  // Adds the other's ids in place; nothing for the same set.
  void MergeInPlace(SeriesIDSet& other);
  bool Equals(const SeriesIDSet& other) const;
  // New sets; both inputs are unchanged.
  SeriesIDSet And(const SeriesIDSet& other) const;
  SeriesIDSet AndNot(const SeriesIDSet& other) const;
  // Removes from this set every id that the other holds.
  void Diff(const SeriesIDSet& other);

  // Calls fn once per id, ascending; fn must not change this set.
  void ForEach(const std::function<void(uint64_t)>& fn) const;
  void ForEachNoLock(const std::function<void(uint64_t)>& fn) const;
  // Takes no lock (see above); the set must not change while the iterator is in use.
  std::unique_ptr<SeriesIDSetIterable> Iterator() const;
  // "{1,2,3}", cut with ",..." after the 262144th id.
  std::string String() const;
  // Every id, ascending.
  std::vector<uint64_t> Slice() const;

  SeriesIDSet Clone() const;
  SeriesIDSet CloneNoLock() const;

  // Loads the portable bitmap format into this set, which is empty beforehand; the
  // loader's error for a short or malformed input (the set is then unspecified).
  errors::Error UnmarshalBinary(std::string_view data);
  // Replaces the set by containers that view `data`, which must not change afterwards.
  errors::Error UnmarshalBinaryUnsafe(SharedBytes data);
  // The portable bitmap format: the bytes written and the writer's first error.
  roaring::withError<int64_t> WriteTo(io::Writer& w) const;

  void Clear();
  void ClearNoLock();

  void Lock() const { mu_.lock(); }
  void Unlock() const { mu_.unlock(); }
  void RLock() const { mu_.lock_shared(); }
  void RUnlock() const { mu_.unlock_shared(); }
  // Takes and releases this set's read lock (a BasicLockable for std::unique_lock).
  class ReadLocker {
   public:
    explicit ReadLocker(const SeriesIDSet& s) : s_(s) {}
    void lock() { s_.RLock(); }
    void unlock() { s_.RUnlock(); }

   private:
    const SeriesIDSet& s_;
  };
  ReadLocker RLocker() const { return ReadLocker(*this); }

 private:
  SeriesIDSet(roaring::Bitmap b, std::vector<SharedBytes> held)
      : bitmap_(std::move(b)), held_(std::move(held)) {}
  // Keeps the buffers of `other` too: this set may come to share its containers.
  void HoldAlso(const SeriesIDSet& other);
  // The locks of an operation over several sets, taken in the one order of every such
  // operation; defined beside the operations.
  class OrderedLocks;

  mutable std::shared_mutex mu_;
  roaring::Bitmap bitmap_;
  std::vector<SharedBytes> held_;  // buffers that containers of bitmap_ may view
};

}  // namespace rivezara::tsdb
