/*
 * Keeps 16-bit keys, their containers and copy-on-write flags in three vectors that share one
 * index. Inserting, appending, removing and resizing change all three together, so an index means
 * the same entry in each. Lookups search the keys, which callers must keep ascending, since no
 * method here checks the order. Copies may share a container and flag it on both sides, and
 * getWritableContainerAtIndex then clones it before a change.
 */
#include "roaring/roaring_array.h"

namespace rivezara::roaring {

container& roaringArray::getWritableContainerAtIndex(int64_t i) {
  if (needCopyOnWrite[i]) {
    // Only this array's pointer moves to the clone; another holder keeps the old container and its
    // values.
    containers[i] = containers[i]->clone();
    needCopyOnWrite[i] = false;
  }
  return *containers[i];
}

void roaringArray::markAllAsNeedingCopyOnWrite() const {
  needCopyOnWrite.assign(needCopyOnWrite.size(), true);
}

void roaringArray::insertNewKeyValueAt(int64_t i, uint16_t key, containerPtr c) {
  keys.insert(keys.begin() + i, key);
  containers.insert(containers.begin() + i, std::move(c));
  needCopyOnWrite.insert(needCopyOnWrite.begin() + i, false);
}

void roaringArray::appendContainer(uint16_t key, containerPtr c, bool flag) {
  keys.push_back(key);
  containers.push_back(std::move(c));
  needCopyOnWrite.push_back(flag);
}

void roaringArray::replaceKeyAndContainerAtIndex(int64_t i, uint16_t key, containerPtr c,
                                                 bool flag) {
  keys[i] = key;
  containers[i] = std::move(c);
  needCopyOnWrite[i] = flag;
}

void roaringArray::removeAtIndex(int64_t i) { removeIndexRange(i, i + 1); }

void roaringArray::removeIndexRange(int64_t begin, int64_t end) {
  if (end <= begin) return;
  keys.erase(keys.begin() + begin, keys.begin() + end);
  containers.erase(containers.begin() + begin, containers.begin() + end);
  needCopyOnWrite.erase(needCopyOnWrite.begin() + begin, needCopyOnWrite.begin() + end);
}

// Growing adds entries with key 0 and a null container, which must be filled before a lookup or
// read.
void roaringArray::resize(int64_t n) {
  keys.resize(n);
  containers.resize(n);
  needCopyOnWrite.resize(n);
}

void roaringArray::clear() {
  resize(0);
  copyOnWrite = false;
  conserz.clear();
}

int64_t roaringArray::getIndex(uint16_t key) const {
  int64_t n = size();
  if (n == 0) return -1;
  if (keys[n - 1] == key) return n - 1;
  return binarySearch(0, n, key);
}

// Returns the index of key in [begin, end), or -p - 1 where p is the index to insert it at. With
// keys {2, 5, 9}, key 6 stops at index 2 and gives -3; the extra 1 keeps the result negative even
// when p is 0.
int64_t roaringArray::binarySearch(int64_t begin, int64_t end, uint16_t key) const {
  int64_t low = begin, high = end - 1;
  while (low + 16 <= high) {
    int64_t middle = low + (high - low) / 2;
    uint16_t v = keys[middle];
    if (v < key) {
      low = middle + 1;
    } else if (v > key) {
      high = middle - 1;
    } else {
      return middle;
    }
  }
  for (; low <= high; ++low) {
    uint16_t v = keys[low];
    if (v >= key) return v == key ? low : -low - 1;
  }
  return -low - 1;
}

const container* roaringArray::getContainer(uint16_t key) const {
  int64_t i = binarySearch(0, size(), key);
  return i < 0 ? nullptr : containers[i].get();
}

// Finds the first index after pos whose key is at least the given one, or size() if none, by
// doubling span and then halving the gap.
int64_t roaringArray::advanceUntil(uint16_t key, int64_t pos) const {
  const int64_t n = size();
  int64_t lower = pos + 1;
  if (lower >= n || keys[lower] >= key) return lower;
  int64_t span = 1;
  while (lower + span < n && keys[lower + span] < key) span *= 2;
  int64_t upper = lower + span < n ? lower + span : n - 1;
  if (keys[upper] == key) return upper;
  if (keys[upper] < key) return n;
  // The probe at span / 2 was below key, so the answer lies above lower and at or below upper.
  lower += span / 2;
  while (lower + 1 != upper) {
    int64_t middle = (lower + upper) / 2;
    if (keys[middle] == key) return middle;
    if (keys[middle] < key) {
      lower = middle;
    } else {
      upper = middle;
    }
  }
  return upper;
}

void roaringArray::appendCopy(const roaringArray& source, int64_t i) {
  const containerPtr& c = source.containers[i];
  bool share = (copyOnWrite && source.copyOnWrite) || source.needCopyOnWrite[i];
  if (share && !c->isView()) {
    appendContainer(source.keys[i], c, true);
    // The source must clone too before it writes, or its change would show in the copy.
    if (!source.needCopyOnWrite[i]) source.needCopyOnWrite[i] = true;
  } else {
    appendContainer(source.keys[i], c->clone(), false);
  }
}

void roaringArray::appendCopyMany(const roaringArray& source, int64_t begin, int64_t end) {
  for (int64_t i = begin; i < end; ++i) appendCopy(source, i);
}

roaringArray roaringArray::clone() const {
  roaringArray r;
  r.keys = keys;
  r.copyOnWrite = copyOnWrite;
  r.containers.reserve(containers.size());
  if (copyOnWrite) {
    for (const containerPtr& c : containers) r.containers.push_back(c->isView() ? c->clone() : c);
    // Both sides are flagged, as either may write first.
    r.needCopyOnWrite.assign(keys.size(), true);
    markAllAsNeedingCopyOnWrite();
  } else {
    for (const containerPtr& c : containers) r.containers.push_back(c->clone());
    r.needCopyOnWrite.assign(keys.size(), false);
  }
  return r;
}

bool roaringArray::equals(const roaringArray& o) const {
  if (keys != o.keys) return false;
  for (size_t i = 0; i < containers.size(); ++i) {
    if (!containers[i]->equals(*o.containers[i])) return false;
  }
  return true;
}

void roaringArray::runOptimize() {
  for (containerPtr& c : containers) {
    // A null result means the present container stays.
    if (containerPtr e = c->toEfficientContainer()) c = std::move(e);
  }
}

bool roaringArray::hasRunCompression() const {
  for (const containerPtr& c : containers) {
    if (c->containerType() == run16Contype) return true;
  }
  return false;
}

}  // namespace rivezara::roaring
