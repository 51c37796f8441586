// An open-addressing hash map keyed by byte strings, placed by robin-hood hashing: an
// element that has travelled further from its home slot takes the slot of one that has
// travelled less, so a lookup for an absent key stops as soon as it meets an element
// closer to home than the distance it has probed.
//
// The hash functions, the probe distance and pow2 are also the placement rules of the
// series index file's on-disk tables, so they must not change. In memory, probes walk an
// array of the hashes' low 32 bits, which hold the home slot of every capacity the map
// allows (up to 2^32 slots) and keep the array small.
//
// The map owns a copy of every key. A slot's key storage is reused for the next key it
// holds (also across Reset), and insertions carry displaced keys in one scratch buffer, so
// a steady map allocates only for a key longer than any its slot held. Keys and values
// handed out (Get, Elem, Keys) are views into the map, valid until it next changes. A map
// is not safe for concurrent use: its owner serialises Put and Reset with every read; reads
// alone may run side by side.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/errors/result.h"

namespace rivezara::pkg::rhh {

using errors::Error;
using errors::Result;

struct Options {
  int64_t Capacity = 256;  // wanted number of slots, rounded up to a power of two
  int LoadFactor = 90;     // percentage of slots filled before the map doubles, 1 to 100
};
inline constexpr Options DefaultOptions{};

// xxHash-64 (seed 0) of the key as a signed number, made positive (-2^63 stays as it is)
// and never 0, which marks an empty slot.
int64_t HashKey(std::string_view key);
// HashKey of a key whose xxHash-64 (seed 0) is known, for callers that hashed it already.
inline int64_t HashFromXXH64(uint64_t xxh) {
  const auto h = static_cast<int64_t>(xxh);
  if (h == 0) return 1;
  if (h < 0 && h != INT64_MIN) return -h;
  return h;
}
// HashKey of the key's 8 bytes, big-endian.
int64_t HashUint64(uint64_t key);

// How many slots past its home slot (hash & (capacity - 1)) an element with this hash sits
// in slot i, wrapping from the last slot to the first. `capacity` is a power of two.
inline int64_t Dist(int64_t hash, int64_t i, int64_t capacity) {
  return (i + capacity - (hash & (capacity - 1))) & (capacity - 1);
}

// The smallest power of two from 2 up to 2^61 that is at least v; aborts beyond 2^61.
int64_t pow2(int64_t v);

// The most slots a map holds: its 32-bit hashes could not tell more home slots apart.
inline constexpr int64_t kMaxCapacity = int64_t{1} << 32;

// An error unless the load factor is a percentage from 1 to 100 (beyond 100 an insertion
// could find no free slot, and at 0 every Put would double the map) and the wanted
// capacity rounds up to at most kMaxCapacity slots.
Error CheckOptions(const Options& opt);
// Aborts beyond kMaxCapacity: a map that grows past it has outgrown its hashes.
int64_t CheckCapacity(int64_t capacity);

template <class V>
class HashMap {
 public:
  // An empty map with DefaultOptions.
  HashMap() : HashMap(DefaultOptions) {}
  // An empty map with the caller's options, or the error of CheckOptions for options that
  // no map can have.
  static Result<HashMap> New(Options opt) {
    if (Error err = CheckOptions(opt)) return err;
    return HashMap(opt);
  }

  // The key's value, or null when the key is absent.
  const V* Get(std::string_view key) const { return Get(key, HashKey(key)); }
  // The same for a key whose HashKey is known.
  const V* Get(std::string_view key, int64_t hash) const {
    const int64_t i = index(key, Stored(hash));
    return i < 0 ? nullptr : &elems_[i].value;
  }
  // Starts loading the home slot of a key with this HashKey, so that a batch of lookups
  // waits for its cache misses side by side rather than one after another.
  void Prefetch(int64_t hash) const {
    const int64_t pos = Stored(hash) & mask_;
    __builtin_prefetch(&hashes_[pos]);
    __builtin_prefetch(&elems_[pos]);
  }

  // Sets the key's value, adding the key when absent. Doubles the map first when the count
  // would pass the threshold, even when the key turns out to be present. `key` must not
  // view this map's own storage.
  void Put(std::string_view key, V val) {
    if (++n_ > threshold_) grow();
    if (insert(Stored(HashKey(key)), key, std::move(val), false)) --n_;
  }

  // Empties every slot, keeping the capacity and the slots' key storage.
  void Reset() {
    std::fill(hashes_.begin(), hashes_.end(), 0);
    for (Slot& e : elems_) {
      e.key.clear();
      e.value = V();
    }
    n_ = 0;
  }

  // The key and value held in slot i: an empty key and null for an empty slot or an i
  // that is not a slot.
  std::pair<std::string_view, const V*> Elem(int64_t i) const {
    if (i < 0 || i >= capacity_ || hashes_[i] == 0) return {{}, nullptr};
    return {elems_[i].key, &elems_[i].value};
  }

  int64_t Len() const { return n_; }
  int64_t Cap() const { return capacity_; }

  // 1 + the mean distance of the elements from their home slots; NaN for an empty map.
  double AverageProbeCount() const {
    int64_t sum = 0;
    for (int64_t i = 0; i < capacity_; ++i) {
      if (hashes_[i] != 0) sum += Dist(hashes_[i], i, capacity_);
    }
    return 1 + static_cast<double>(sum) / static_cast<double>(n_);
  }

  // The keys held, in byte order.
  std::vector<std::string_view> Keys() const {
    std::vector<std::string_view> keys;
    keys.reserve(n_);
    for (int64_t i = 0; i < capacity_; ++i) {
      if (hashes_[i] != 0) keys.push_back(elems_[i].key);
    }
    std::sort(keys.begin(), keys.end());
    return keys;
  }

 private:
  struct Slot {
    std::string key;
    V value{};
  };

  // Options that CheckOptions accepts.
  explicit HashMap(Options opt) : capacity_(pow2(opt.Capacity)), loadFactor_(opt.LoadFactor) {
    alloc();
  }

  void alloc() {
    hashes_.assign(capacity_, 0);
    elems_.clear();
    elems_.resize(capacity_);
    threshold_ = capacity_ * loadFactor_ / 100;
    mask_ = capacity_ - 1;
  }

  // The slot of the key, or -1.
  int64_t index(std::string_view key, uint32_t hash) const {
    int64_t pos = hash & mask_;
    for (int64_t dist = 0;; ++dist, pos = (pos + 1) & mask_) {
      const uint32_t h = hashes_[pos];
      if (h == 0 || dist > Dist(h, pos, capacity_)) return -1;
      if (h == hash && elems_[pos].key == key) return pos;
    }
  }

  // Places the element; true when it replaced the value of an equal key. When `owned`,
  // the key is the one held in tmpKey_, which the map may then keep.
  bool insert(uint32_t hash, std::string_view key, V val, bool owned) {
    int64_t pos = hash & mask_;
    for (int64_t dist = 0;; ++dist, pos = (pos + 1) & mask_) {
      Slot& e = elems_[pos];
      uint32_t& h = hashes_[pos];
      if (h == 0) {
        h = hash;
        if (owned) {
          std::swap(e.key, tmpKey_);
        } else {
          e.key.assign(key);
        }
        e.value = std::move(val);
        return false;
      }
      // Equal keys have equal hashes: the hash test only saves comparing bytes.
      if (h == hash && e.key == (owned ? std::string_view(tmpKey_) : key)) {
        e.value = std::move(val);
        return true;
      }
      const int64_t d = Dist(h, pos, capacity_);
      if (d < dist) {
        // The slot takes the carried element; its own is carried on in tmpKey_.
        std::swap(h, hash);
        std::swap(e.value, val);
        std::swap(e.key, tmpKey_);
        if (!owned) e.key.assign(key);
        owned = true;
        dist = d;
      }
    }
  }

  void grow() {
    std::vector<uint32_t> hashes = std::move(hashes_);
    std::vector<Slot> elems = std::move(elems_);
    capacity_ = CheckCapacity(capacity_ * 2);
    alloc();
    for (size_t i = 0; i < hashes.size(); ++i) {
      if (hashes[i] == 0) continue;
      std::swap(tmpKey_, elems[i].key);
      insert(hashes[i], {}, std::move(elems[i].value), true);
    }
  }

  // The hashes' low 32 bits, which hold the home slot of every capacity the map allows and
  // keep the array that probes walk small; 0 marks an empty slot, so a hash whose low bits
  // are all 0 is held as 1.
  static uint32_t Stored(int64_t hash) {
    const auto low = static_cast<uint32_t>(hash);
    return low == 0 ? 1 : low;
  }

  std::vector<uint32_t> hashes_;
  std::vector<Slot> elems_;
  int64_t n_ = 0;
  int64_t capacity_;
  int64_t threshold_ = 0;
  int64_t mask_ = 0;
  int loadFactor_;
  std::string tmpKey_;  // the key carried while elements are displaced
};

}  // namespace rivezara::pkg::rhh
