// The ordered array of keys and containers behind a Bitmap, with the copy-on-write flags
// of containers that may be shared with another bitmap or view a caller's buffer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "roaring/container.h"

namespace rivezara::roaring {

// Staging entry of the MessagePack form: a kind code and a container's encoded map.
struct containerSerz {
  contype t = 0;
  std::string r;
};

class roaringArray {
 public:
  std::vector<uint16_t> keys;
  std::vector<containerPtr> containers;
  // Mutable: sharing an entry marks it in the source, which is otherwise only read.
  mutable std::vector<bool> needCopyOnWrite;
  bool copyOnWrite = false;
  std::vector<containerSerz> conserz;

  int64_t size() const { return static_cast<int64_t>(keys.size()); }
  uint16_t getKeyAtIndex(int64_t i) const { return keys[i]; }
  const container& getContainerAtIndex(int64_t i) const { return *containers[i]; }
  container& getWritableContainerAtIndex(int64_t i);
  void setContainerAtIndex(int64_t i, containerPtr c) { containers[i] = std::move(c); }
  // Stores the result of an in-place operation (null: the container at i holds it).
  void storeResult(int64_t i, containerPtr c) {
    if (c) containers[i] = std::move(c);
  }
  bool needsCopyOnWrite(int64_t i) const { return needCopyOnWrite[i]; }
  void setNeedsCopyOnWrite(int64_t i) { needCopyOnWrite[i] = true; }
  void markAllAsNeedingCopyOnWrite() const;
  void insertNewKeyValueAt(int64_t i, uint16_t key, containerPtr c);
  void appendContainer(uint16_t key, containerPtr c, bool flag);
  void replaceKeyAndContainerAtIndex(int64_t i, uint16_t key, containerPtr c, bool flag);
  void removeAtIndex(int64_t i);
  void removeIndexRange(int64_t begin, int64_t end);
  void resize(int64_t n);
  void clear();
  int64_t getIndex(uint16_t key) const;
  int64_t binarySearch(int64_t begin, int64_t end, uint16_t key) const;
  const container* getContainer(uint16_t key) const;
  int64_t advanceUntil(uint16_t key, int64_t pos) const;
  // Appends the source's entry i, shared when both switches are on or it is already
  // shared (a view is copied instead, so no view outlives its buffer through sharing).
  void appendCopy(const roaringArray& source, int64_t i);
  void appendCopyMany(const roaringArray& source, int64_t begin, int64_t end);
  roaringArray clone() const;
  bool equals(const roaringArray& o) const;
  void runOptimize();
  bool hasRunCompression() const;
};

}  // namespace rivezara::roaring
