/*
 * Implements the container that keeps its 16-bit values as a sorted array without duplicates:
 * lookups, edits of single values and ranges, flips, iteration and conversion to other kinds.
 * Reads go through values() and edits through content_.mut(). Lookups rest on binarySearch, which
 * gives an index, or -(insertion point) - 1 when the value is absent. In-place operations that
 * return a containerPtr give null when this object holds the result, and otherwise a bitmap that
 * the caller must use instead, because the result would exceed arrayDefaultMaxSize.
 */
#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "roaring/kinds.h"
#include "roaring/sorted.h"
#include "roaring/words.h"

namespace rivezara::roaring {

namespace {

// Iterators hold their container and re-check its length at every step.
class arrayShortIterator final : public shortIterable {
 public:
  explicit arrayShortIterator(std::shared_ptr<const arrayContainer> c) : c_(std::move(c)) {}
  bool hasNext() override { return loc_ < c_->values().size(); }
  uint16_t next() override {
    if (!hasNext()) fatal("array iterator driven past its end");
    return c_->values()[loc_++];
  }

 private:
  std::shared_ptr<const arrayContainer> c_;
  size_t loc_ = 0;
};

class arrayReverseIterator final : public shortIterable {
 public:
  explicit arrayReverseIterator(std::shared_ptr<const arrayContainer> c)
      : c_(std::move(c)), loc_(static_cast<int64_t>(c_->values().size()) - 1) {}
  // The index is signed so that it can end at -1, which is also where it starts for an empty
  // container. The upper bound matters if the container has shrunk since the last step.
  bool hasNext() override { return loc_ >= 0 && loc_ < static_cast<int64_t>(c_->values().size()); }
  uint16_t next() override {
    if (!hasNext()) fatal("array iterator driven past its end");
    return c_->values()[loc_--];
  }

 private:
  std::shared_ptr<const arrayContainer> c_;
  int64_t loc_;
};

class arrayManyIterator final : public manyIterable {
 public:
  explicit arrayManyIterator(std::shared_ptr<const arrayContainer> c) : c_(std::move(c)) {}
  // `hs` is ORed into each value, so its low 16 bits must be zero. A return of 0 means the end, or
  // an empty buffer.
  int64_t nextMany(uint32_t hs, std::span<uint32_t> buf) override {
    auto v = c_->values();
    size_t n = 0;
    for (; n < buf.size() && loc_ < v.size(); ++n) buf[n] = hs | v[loc_++];
    return static_cast<int64_t>(n);
  }

 private:
  std::shared_ptr<const arrayContainer> c_;
  size_t loc_ = 0;
};

// Works only for a container already owned by a shared_ptr; otherwise shared_from_this throws.
std::shared_ptr<const arrayContainer> selfOf(const arrayContainer* a) {
  return std::static_pointer_cast<const arrayContainer>(a->shared_from_this());
}

// Position of x or its insertion point.
int64_t lowerIndex(u16s v, uint16_t x) {
  // In {2, 5}, searching 4 gives -2, which becomes insertion point 1.
  int64_t i = binarySearch(v, x);
  return i >= 0 ? i : -i - 1;
}

}  // namespace

std::string arrayContainer::String() const {
  std::string s = "{";
  for (uint16_t v : values()) fmt::format_to(std::back_inserter(s), "{}, ", v);
  return s + "}";
}

std::pair<containerPtr, containerPtr> arrayContainer::addOffset(uint16_t x) const {
  std::vector<uint16_t> low, high;
  for (uint16_t v : values()) {
    // The sum is taken in 32 bits so the carry shows: 65000 + 1000 = 66000 goes to the high half
    // as 464. Both halves stay sorted because the input is walked in order, and either may be
    // empty.
    uint32_t y = uint32_t{v} + x;
    if (y < 65536) {
      low.push_back(static_cast<uint16_t>(y));
    } else {
      high.push_back(static_cast<uint16_t>(y - 65536));
    }
  }
  return {std::make_shared<arrayContainer>(std::move(low)),
          std::make_shared<arrayContainer>(std::move(high))};
}

containerPtr arrayContainer::clone() const {
  return std::make_shared<arrayContainer>(content_.copy());
}

bool arrayContainer::contains(uint16_t x) const { return binarySearch(values(), x) >= 0; }

void arrayContainer::fillLeastSignificant16bits(uint32_t* out, int64_t i, uint32_t mask) const {
  for (uint16_t v : values()) out[i++] = v | mask;
}

std::unique_ptr<manyIterable> arrayContainer::getManyIterator() const {
  return std::make_unique<arrayManyIterator>(selfOf(this));
}
std::unique_ptr<shortIterable> arrayContainer::getReverseIterator() const {
  return std::make_unique<arrayReverseIterator>(selfOf(this));
}
std::unique_ptr<shortIterable> arrayContainer::getShortIterator() const {
  return std::make_unique<arrayShortIterator>(selfOf(this));
}

bool arrayContainer::iadd(uint16_t x) {
  auto& c = content_.mut();
  // Values arriving in ascending order are appended without a search.
  if (!c.empty() && x > c.back()) {
    c.push_back(x);
    return true;
  }
  int64_t i = binarySearch(c, x);
  if (i >= 0) return false;
  c.insert(c.begin() + (-i - 1), x);
  return true;
}

containerPtr arrayContainer::iaddReturnMinimized(uint16_t x) {
  auto& c = content_.mut();
  if (!c.empty() && static_cast<int64_t>(c.size()) < arrayDefaultMaxSize && x > c.back()) {
    c.push_back(x);
    return nullptr;
  }
  int64_t i = binarySearch(c, x);
  // Checked before the size, so adding a value that a full array already has does not convert it.
  if (i >= 0) return nullptr;
  if (static_cast<int64_t>(c.size()) >= arrayDefaultMaxSize) {
    auto bc = toBitmapContainer();
    bc->iadd(x);
    return bc;
  }
  c.insert(c.begin() + (-i - 1), x);
  return nullptr;
}

bool arrayContainer::iremove(uint16_t x) {
  auto& c = content_.mut();
  int64_t i = binarySearch(c, x);
  if (i < 0) return false;
  c.erase(c.begin() + i);
  return true;
}

containerPtr arrayContainer::iremoveReturnMinimized(uint16_t x) {
  iremove(x);
  return nullptr;
}

std::shared_ptr<bitmapContainer> arrayContainer::toBitmapContainer() const {
  auto bc = std::make_shared<bitmapContainer>();
  bc->loadData(*this);
  return bc;
}

std::shared_ptr<arrayContainer> newArrayContainerFromBitmap(const bitmapContainer& bc) {
  // The buffer is sized before fillArray writes to it, so the bitmap's cardinality must be exact.
  std::vector<uint16_t> v(static_cast<size_t>(bc.cardinality));
  bc.fillArray(v.data());
  return std::make_shared<arrayContainer>(std::move(v));
}

containerPtr arrayContainer::iaddRange(int64_t firstOfRange, int64_t endx) {
  if (firstOfRange >= endx) return nullptr;
  auto v = values();
  int64_t indexstart = lowerIndex(v, static_cast<uint16_t>(firstOfRange));
  int64_t indexend = lowerIndex(v, static_cast<uint16_t>(endx - 1));
  // Makes indexend exclusive. For {1, 5, 9} and the range [4, 8), indexstart is 1 and indexend is
  // 2, so newCount is 1 + 4 + 1 = 6.
  if (indexend < static_cast<int64_t>(v.size()) && v[indexend] == endx - 1) ++indexend;
  int64_t width = endx - firstOfRange;
  int64_t count = getCardinality();
  int64_t newCount = indexstart + width + (count - indexend);
  if (newCount > arrayDefaultMaxSize) {
    auto bc = toBitmapContainer();
    bc->cardinality += setBitmapRangeAndCardinalityChange(bc->mutableWords(), firstOfRange, endx);
    return bc;
  }
  auto& c = content_.mut();
  // The array grows before its tail moves up, or the tail would land past the end. Resizing may
  // relocate the storage, so `v` must not be used from here on.
  c.resize(std::max<size_t>(c.size(), newCount));
  std::memmove(c.data() + indexstart + width, c.data() + indexend, (count - indexend) * 2);
  c.resize(newCount);
  for (int64_t k = 0; k < width; ++k) c[indexstart + k] = static_cast<uint16_t>(firstOfRange + k);
  return nullptr;
}

containerPtr arrayContainer::iremoveRange(int64_t firstOfRange, int64_t endx) {
  if (firstOfRange >= endx) return nullptr;
  auto& c = content_.mut();
  int64_t indexstart = lowerIndex(c, static_cast<uint16_t>(firstOfRange));
  int64_t indexend = lowerIndex(c, static_cast<uint16_t>(endx - 1));
  if (indexend < static_cast<int64_t>(c.size()) && c[indexend] == endx - 1) ++indexend;
  c.erase(c.begin() + indexstart, c.begin() + indexend);
  return nullptr;
}

namespace {

struct flipPlan {
  int64_t startIndex, lastIndex, newValuesInRange, newCardinality;
};

flipPlan planFlip(u16s v, int64_t first, int64_t last) {
  flipPlan p;
  p.startIndex = lowerIndex(v, static_cast<uint16_t>(first));
  int64_t li = binarySearch(v, static_cast<uint16_t>(last));
  // An absent `last` gives the index just before its insertion point. Flipping 4 to 7 in {1, 5, 9}
  // gives startIndex 1 and lastIndex 1, so one value leaves, three enter and the new cardinality
  // is 5. With no values in the range, lastIndex is startIndex - 1.
  p.lastIndex = li >= 0 ? li : -li - 2;
  int64_t current = p.lastIndex - p.startIndex + 1;
  p.newValuesInRange = (last - first + 1) - current;
  p.newCardinality = static_cast<int64_t>(v.size()) + p.newValuesInRange - current;
  return p;
}

// Writes the values of [first, last] absent from v[startIndex..lastIndex] into out.
int64_t negateRange(u16s v, uint16_t* out, int64_t startIndex, int64_t lastIndex, int64_t first,
                    int64_t last) {
  int64_t n = 0, i = startIndex;
  // `x` is wider than 16 bits so that the loop can end when `last` is 65535.
  for (int64_t x = first; x <= last; ++x) {
    if (i <= lastIndex && v[i] == x) {
      ++i;
    } else {
      out[n++] = static_cast<uint16_t>(x);
    }
  }
  return n;
}

}  // namespace

containerPtr arrayContainer::not_(int64_t firstOfRange, int64_t endx) const {
  if (firstOfRange >= endx) return clone();
  return notClose(firstOfRange, endx - 1);
}

containerPtr arrayContainer::inot(int64_t firstOfRange, int64_t endx) {
  if (firstOfRange >= endx) return nullptr;
  return inotClose(firstOfRange, endx - 1);
}

containerPtr arrayContainer::notClose(int64_t first, int64_t last) const {
  auto v = values();
  flipPlan p = planFlip(v, first, last);
  // The bitmap's not_ takes an exclusive end, hence last + 1.
  if (p.newCardinality > arrayDefaultMaxSize) return toBitmapContainer()->not_(first, last + 1);
  std::vector<uint16_t> out(p.newCardinality);
  std::copy(v.begin(), v.begin() + p.startIndex, out.begin());
  int64_t n = negateRange(v, out.data() + p.startIndex, p.startIndex, p.lastIndex, first, last);
  if (n != p.newValuesInRange) fatal("negateRange: internal bug");
  std::copy(v.begin() + p.lastIndex + 1, v.end(), out.begin() + p.startIndex + n);
  return std::make_shared<arrayContainer>(std::move(out));
}

containerPtr arrayContainer::inotClose(int64_t first, int64_t last) {
  auto v = values();
  flipPlan p = planFlip(v, first, last);
  if (p.newCardinality > arrayDefaultMaxSize) {
    auto bc = toBitmapContainer();
    auto r = bc->inot(first, last + 1);
    // Null from the bitmap's inot means that it changed in place, so `bc` itself is the result.
    return r ? r : bc;
  }
  // The new values are collected aside because writing them straight into the array could
  // overwrite values still to be read.
  std::vector<uint16_t> scratch(p.newValuesInRange);
  int64_t n = negateRange(v, scratch.data(), p.startIndex, p.lastIndex, first, last);
  if (n != p.newValuesInRange) fatal("negateRange: internal bug");
  auto& c = content_.mut();
  int64_t count = static_cast<int64_t>(c.size());
  int64_t tail = count - (p.lastIndex + 1);
  // Growing comes before the tail is moved and shrinking after it, so the tail is inside the array
  // at both moments.
  if (p.newCardinality > count) c.resize(p.newCardinality);
  std::memmove(c.data() + p.startIndex + n, c.data() + p.lastIndex + 1, tail * 2);
  std::copy(scratch.begin(), scratch.end(), c.begin() + p.startIndex);
  c.resize(p.newCardinality);
  return nullptr;
}

int64_t arrayContainer::numberOfRuns() const {
  auto v = values();
  if (v.empty()) return 0;
  int64_t runs = 1;
  for (size_t i = 1; i < v.size(); ++i) {
    // A run ends wherever the next value is not the previous one plus 1: {1, 2, 3, 7, 8} has 2
    // runs.
    if (static_cast<uint16_t>(v[i - 1] + 1) != v[i]) {
      if (v[i] < v[i - 1]) {
        fatal("then fundamental arrayContainer assumption of sorted ac.content was broken");
      }
      if (v[i] == v[i - 1]) {
        fatal("then fundamental arrayContainer assumption of deduplicated content was broken");
      }
      ++runs;
    }
  }
  return runs;
}

containerPtr arrayContainer::toEfficientContainer() const {
  int64_t n = getCardinality();
  // For 1000 consecutive values the run size is 4 * 1 + 2 = 6, against 2000 bytes as an array.
  // Null at the end means the array should stay as it is.
  if (runIsSmallest(4 * numberOfRuns() + 2, n)) return newRunContainer16FromArray(*this);
  if (n > arrayDefaultMaxSize) return toBitmapContainer();
  return nullptr;
}

int64_t arrayContainer::rank(uint16_t x) const {
  int64_t i = binarySearch(values(), x);
  // Counts the values up to and including x: in {2, 5, 9} both 5 and 6 have rank 2.
  return i >= 0 ? i + 1 : -i - 1;
}

std::string_view arrayContainer::payload(std::string&) const {
  // The view points into the container's own storage, so it must not be used after an edit or once
  // the container is gone.
  return {reinterpret_cast<const char*>(content_.data()), content_.size() * 2};
}

}  // namespace rivezara::roaring
