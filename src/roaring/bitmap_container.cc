/*
 * Holds a set of 16-bit values as 1024 words of 64 bits, with value v at bit v % 64 of word v /
 * 64, and covers its iteration, point and range changes, rank, select and conversion to other
 * kinds. Reads go through words(), which serves owned, placed and viewed memory alike; changes go
 * through mutableWords(), which refuses a view. A change must leave cardinality equal to the
 * number of set bits, because equality and the choice of kind read it without recounting. In-place
 * operations that return a containerPtr give a replacement container, or nullptr when this object
 * stays in use.
 */
#include <fmt/format.h>

#include <cstring>

#include "roaring/iterators.h"
#include "roaring/kinds.h"
#include "roaring/words.h"

namespace rivezara::roaring {

namespace {

// Adds an owner through the container's existing control block, so an iterator keeps the container
// alive after the bitmap has dropped it. The container must already be held by a shared_ptr,
// otherwise shared_from_this throws.
std::shared_ptr<const bitmapContainer> selfOf(const bitmapContainer* b) {
  return std::static_pointer_cast<const bitmapContainer>(b->shared_from_this());
}

class reverseBitmapContainerShortIterator final : public shortIterable {
 public:
  explicit reverseBitmapContainerShortIterator(std::shared_ptr<const bitmapContainer> c)
      : ptr_(std::move(c)), i_(ptr_->PrevSetBit(65535)) {}
  bool hasNext() override { return i_ >= 0; }
  uint16_t next() override {
    if (i_ < 0) fatal("reverseBitmapContainerShortIterator.next() going beyond what is available");
    auto v = static_cast<uint16_t>(i_);
    // After value 0 this asks for PrevSetBit(-1), which answers -1 and ends the walk.
    i_ = ptr_->PrevSetBit(i_ - 1);
    return v;
  }

 private:
  std::shared_ptr<const bitmapContainer> ptr_;
  // The value to hand out next, or -1 at the end. It must stay declared after ptr_, because the
  // constructor computes it through ptr_ and members are initialised in declaration order.
  int64_t i_;
};

// bitset_ keeps the bits of word base_ that are not yet handed out, so a call that fills buf in
// the middle of a word resumes there next time. Starting with base_ at -1 and no bits left makes
// the first call load word 0 by the ordinary path.
class bitmapContainerManyIterator final : public manyIterable {
 public:
  explicit bitmapContainerManyIterator(std::shared_ptr<const bitmapContainer> c)
      : ptr_(std::move(c)) {}
  int64_t nextMany(uint32_t hs, std::span<uint32_t> buf) override {
    const uint64_t* w = ptr_->words();
    size_t n = 0;
    while (n < buf.size()) {
      if (bitset_ == 0) {
        if (++base_ >= static_cast<int64_t>(bitmapWords)) {
          // Pulls base_ back to 1024, so repeated calls after the end read no word and do not let
          // the counter creep upwards.
          base_ = bitmapWords;
          break;
        }
        bitset_ = w[base_];
        continue;
      }
      // The low 16 bits of hs must be zero for the OR to join the two halves: hs 0x20000 with word
      // 1, bit 3 gives 131072 + 67 = 131139.
      buf[n++] = hs | static_cast<uint32_t>(base_ * 64 + countTrailingZeros(bitset_));
      bitset_ &= bitset_ - 1;
    }
    return static_cast<int64_t>(n);
  }

 private:
  std::shared_ptr<const bitmapContainer> ptr_;
  int64_t base_ = -1;
  uint64_t bitset_ = 0;
};

}  // namespace

bitmapContainerShortIterator::bitmapContainerShortIterator(std::shared_ptr<const bitmapContainer> c)
    : ptr(std::move(c)), i(ptr->NextSetBit(0)) {}

bool bitmapContainerShortIterator::hasNext() { return ptr != nullptr && i >= 0 && i <= 65535; }

uint16_t bitmapContainerShortIterator::next() {
  if (!hasNext()) fatal("bitmap iterator driven past its end");
  auto v = static_cast<uint16_t>(i);
  // After value 65535 this asks for bit 65536, for which NextSetBit answers -1, and hasNext()
  // turns false.
  i = ptr->NextSetBit(i + 1);
  return v;
}

bitmapContainer::bitmapContainer() : own_(new uint64_t[bitmapWords]()), mut_(own_.get()) {}

bitmapContainer::bitmapContainer(uninitialized)
    : own_(new uint64_t[bitmapWords]), mut_(own_.get()) {}

// Copies through o.words() and leaves view_ null, so the copy of a view owns its words and can be
// changed.
bitmapContainer::bitmapContainer(const bitmapContainer& o)
    : container(), cardinality(o.cardinality), own_(new uint64_t[bitmapWords]), mut_(own_.get()) {
  std::memcpy(mut_, o.words(), 8 * bitmapWords);
}

uint64_t* bitmapContainer::mutableWords() {
  if (view_ != nullptr) fatal("change of a container that views a buffer");
  return mut_;
}

std::string bitmapContainer::String() const {
  std::string s;
  for (int64_t i = NextSetBit(0); i >= 0; i = NextSetBit(i + 1)) {
    fmt::format_to(std::back_inserter(s), "{}, ", i);
  }
  return s;
}

// Adds x to each value and splits the sums at 65536: smaller sums go to low, the others to high
// less 65536. With x = 130, b and s are both 2, so value 5 moves from word 0, bit 5 to word 2, bit
// 7, which is 135. Either half may come back as a bitmap with no values.
std::pair<containerPtr, containerPtr> bitmapContainer::addOffset(uint16_t x) const {
  auto low = std::make_shared<bitmapContainer>();
  auto high = std::make_shared<bitmapContainer>();
  const uint64_t* w = words();
  uint64_t* lw = low->mutableWords();
  uint64_t* hw = high->mutableWords();
  const int64_t b = x / 64, s = x % 64;
  // Whole words move unshifted here; the other branch would shift by 64 - 0, which is undefined
  // for a 64-bit word.
  if (s == 0) {
    std::memcpy(lw + b, w, 8 * (bitmapWords - b));
    std::memcpy(hw, w + bitmapWords - b, 8 * b);
  } else {
    lw[b] = w[0] << s;
    for (int64_t k = 1; k < 1024; ++k) {
      uint64_t v = (w[k] << s) | (w[k - 1] >> (64 - s));
      if (k <= 1023 - b) {
        lw[b + k] = v;
      } else {
        hw[b + k - 1024] = v;
      }
    }
    // The top s bits of the last word have no later k to carry them over, so they are stored after
    // the loop.
    hw[b] = w[1023] >> (64 - s);
  }
  low->computeCardinality();
  high->computeCardinality();
  return {low, high};
}

containerPtr bitmapContainer::clone() const { return std::make_shared<bitmapContainer>(*this); }

bool bitmapContainer::equals(const container& o) const {
  if (o.containerType() == bitmapContype) {
    const auto& b = static_cast<const bitmapContainer&>(o);
    return b.cardinality == cardinality && bitmapEquals(words(), b.words());
  }
  // With equal counts settled first, a walk that matches all of theirs cannot leave a value over
  // in mine.
  if (o.getCardinality() != cardinality) return false;
  auto mine = getShortIterator();
  auto theirs = o.getShortIterator();
  while (theirs->hasNext()) {
    if (!mine->hasNext() || mine->next() != theirs->next()) return false;
  }
  return true;
}

bool bitmapEquals(const uint64_t* a, const uint64_t* b) {
  return std::memcmp(a, b, 8 * bitmapWords) == 0;
}

// Writes the values in ascending order from out[i] on. The caller provides room for all of them
// and advances its own index, since i is a copy.
void bitmapContainer::fillLeastSignificant16bits(uint32_t* out, int64_t i, uint32_t mask) const {
  const uint64_t* w = words();
  for (size_t k = 0; k < bitmapWords; ++k) {
    for (uint64_t b = w[k]; b != 0; b &= b - 1) {
      out[i++] = mask + static_cast<uint32_t>(k * 64 + countTrailingZeros(b));
    }
  }
}

std::unique_ptr<manyIterable> bitmapContainer::getManyIterator() const {
  return std::make_unique<bitmapContainerManyIterator>(selfOf(this));
}
std::unique_ptr<shortIterable> bitmapContainer::getReverseIterator() const {
  return std::make_unique<reverseBitmapContainerShortIterator>(selfOf(this));
}
std::unique_ptr<shortIterable> bitmapContainer::getShortIterator() const {
  return std::make_unique<bitmapContainerShortIterator>(selfOf(this));
}

bool bitmapContainer::iadd(uint16_t x) {
  uint64_t& w = mutableWords()[x >> 6];
  uint64_t old = w;
  w |= uint64_t{1} << (x & 63);
  // old ^ w is zero or just the new bit, so the shift yields 0 or 1. Adding 70 sets bit 6 of word
  // 1 and counts 1; adding it again counts 0.
  cardinality += static_cast<int64_t>((old ^ w) >> (x & 63));
  return old != w;
}

containerPtr bitmapContainer::iaddReturnMinimized(uint16_t x) {
  iadd(x);
  return cardinality == maxCapacity ? newRunContainer16Range(0, 65535) : nullptr;
}

bool bitmapContainer::iremove(uint16_t x) {
  uint64_t& w = mutableWords()[x >> 6];
  uint64_t old = w;
  w &= ~(uint64_t{1} << (x & 63));
  cardinality -= static_cast<int64_t>((old ^ w) >> (x & 63));
  return old != w;
}

containerPtr bitmapContainer::iremoveReturnMinimized(uint16_t x) {
  // Converts only when a value really went and the count fell from 4097 to 4096, so removing an
  // absent value never builds an array.
  if (iremove(x) && cardinality == arrayDefaultMaxSize) return toArrayContainer();
  return nullptr;
}

containerPtr bitmapContainer::arrayIfSmall() {
  return cardinality <= arrayDefaultMaxSize ? toArrayContainer() : nullptr;
}

containerPtr bitmapContainer::runIfFull() {
  return cardinality == maxCapacity ? newRunContainer16Range(0, 65535) : nullptr;
}

containerPtr bitmapContainer::iaddRange(int64_t firstOfRange, int64_t endx) {
  cardinality += setBitmapRangeAndCardinalityChange(mutableWords(), firstOfRange, endx);
  return nullptr;
}

containerPtr bitmapContainer::iremoveRange(int64_t firstOfRange, int64_t endx) {
  // The helper reports its change as a signed number, so a removal is added just as in iaddRange.
  cardinality += resetBitmapRangeAndCardinalityChange(mutableWords(), firstOfRange, endx);
  return arrayIfSmall();
}

// Keeps the count in one of three ways: a flip of the whole domain leaves 65,536 minus the old
// count, a range of up to half of it is counted while flipping, and a longer one is followed by a
// full recount. Flipping everything with 62,000 values set leaves 3,536, so an array is returned.
containerPtr bitmapContainer::inot(int64_t firstOfRange, int64_t endx) {
  int64_t w = endx - firstOfRange;
  uint64_t* words = mutableWords();
  if (w == maxCapacity) {
    flipBitmapRange(words, firstOfRange, endx);
    cardinality = maxCapacity - cardinality;
  } else if (w <= maxCapacity / 2) {
    cardinality += flipBitmapRangeAndCardinalityChange(words, firstOfRange, endx);
  } else {
    flipBitmapRange(words, firstOfRange, endx);
    computeCardinality();
  }
  return arrayIfSmall();
}

containerPtr bitmapContainer::not_(int64_t firstOfRange, int64_t endx) const {
  auto c = std::make_shared<bitmapContainer>(*this);
  auto r = c->inot(firstOfRange, endx);
  // A null result from inot means the flipped copy itself is the answer.
  return r ? r : c;
}

int64_t bitmapContainer::getCardinalityInRange(uint32_t start, uint32_t end) const {
  if (start >= end) return 0;
  const uint64_t* w = words();
  // The last word is taken from end - 1, so end = 128 stops in word 1 and end = 65536 stays inside
  // the 1024 words.
  uint32_t fw = start / 64, ew = (end - 1) / 64;
  if (fw == ew) return popcount(w[fw] & firstWordMask(start) & lastWordMask(end));
  int64_t n = popcount(w[fw] & firstWordMask(start));
  for (uint32_t i = fw + 1; i < ew; ++i) n += popcount(w[i]);
  return n + popcount(w[ew] & lastWordMask(end));
}

std::shared_ptr<bitmapContainer> newBitmapContainerwithRange(int64_t firstOfRun,
                                                             int64_t lastOfRun) {
  auto bc = std::make_shared<bitmapContainer>();
  bc->cardinality = lastOfRun - firstOfRun + 1;
  setBitmapRange(bc->mutableWords(), firstOfRun, lastOfRun + 1);
  return bc;
}

std::shared_ptr<bitmapContainer> newBitmapContainerFromRun(const runContainer16& rc) {
  auto runs = rc.runs();
  if (runs.size() == 1) return newBitmapContainerwithRange(runs[0].start, runs[0].last());
  auto bc = std::make_shared<bitmapContainer>();
  uint64_t* w = bc->mutableWords();
  for (const interval16& r : runs) {
    bc->cardinality += setBitmapRangeAndCardinalityChange(w, r.start, r.last() + 1);
  }
  return bc;
}

uint16_t bitmapContainer::minimum() const {
  const uint64_t* w = words();
  for (size_t k = 0; k < bitmapWords; ++k) {
    if (w[k] != 0) return static_cast<uint16_t>(k * 64 + countTrailingZeros(w[k]));
  }
  // An empty container gives 65535, which is also a possible value, so only the count tells the
  // two apart. maximum() does the same with 0.
  return MaxUint16;
}

uint16_t bitmapContainer::maximum() const {
  const uint64_t* w = words();
  for (int64_t k = bitmapWords - 1; k >= 0; --k) {
    if (w[k] != 0) return static_cast<uint16_t>(k * 64 + 63 - countLeadingZeros(w[k]));
  }
  return 0;
}

// Finds the first set bit at or after i, or -1 if there is none or i is out of range. The right
// shift drops the bits below i, so the trailing zeros are the distance from i: with bits 3 and 9
// set and i = 5, four zeros give 9.
int64_t bitmapContainer::NextSetBit(int64_t i) const {
  int64_t x = i / 64;
  if (i < 0 || x >= static_cast<int64_t>(bitmapWords)) return -1;
  const uint64_t* w = words();
  uint64_t word = w[x] >> (i % 64);
  if (word != 0) return i + countTrailingZeros(word);
  for (++x; x < static_cast<int64_t>(bitmapWords); ++x) {
    if (w[x] != 0) return x * 64 + countTrailingZeros(w[x]);
  }
  return -1;
}

// Finds the last set bit at or before i. The left shift brings bit i to the top, so the leading
// zeros are the distance downwards: with bits 3 and 9 set and i = 7, four zeros give 3.
int64_t bitmapContainer::PrevSetBit(int64_t i) const {
  int64_t x = i / 64;
  if (i < 0 || x >= static_cast<int64_t>(bitmapWords)) return -1;
  const uint64_t* w = words();
  uint64_t word = w[x] << (63 - i % 64);
  if (word != 0) return i - countLeadingZeros(word);
  for (--x; x >= 0; --x) {
    if (w[x] != 0) return x * 64 + 63 - countLeadingZeros(w[x]);
  }
  return -1;
}

// Counts the values up to and including x. For x = 130, end is 131: two whole words plus the low 3
// bits of word 2, kept by a left shift of 61. For x = 65535 nothing is left over, and the word
// past the end is not read.
int64_t bitmapContainer::rank(uint16_t x) const {
  const uint64_t* w = words();
  int64_t end = int64_t{x} + 1;
  int64_t n = static_cast<int64_t>(popcntSlice(w, end / 64));
  int64_t leftover = end % 64;
  if (leftover != 0) n += popcount(w[end / 64] << (64 - leftover));
  return n;
}

// x is a position counted from zero. If the first two words hold 5 and 7 values, position 6
// becomes position 1 within the second. The result is -1 when x is not below the count.
int64_t bitmapContainer::selectInt(uint16_t x) const {
  const uint64_t* w = words();
  int64_t remaining = x;
  for (size_t k = 0; k < bitmapWords; ++k) {
    int c = popcount(w[k]);
    if (c > remaining) return k * 64 + selectBitPosition(w[k], static_cast<int>(remaining));
    remaining -= c;
  }
  return -1;
}

std::shared_ptr<arrayContainer> bitmapContainer::toArrayContainer() const {
  return newArrayContainerFromBitmap(*this);
}

void bitmapContainer::fillArray(uint16_t* out) const {
  const uint64_t* w = words();
  size_t pos = 0;
  for (size_t k = 0; k < bitmapWords; ++k) {
    for (uint64_t b = w[k]; b != 0; b &= b - 1) {
      out[pos++] = static_cast<uint16_t>(k * 64 + countTrailingZeros(b));
    }
  }
}

// Sets bits without clearing any and takes over the array's count, so the container must be empty
// beforehand.
void bitmapContainer::loadData(const arrayContainer& ac) {
  uint64_t* w = mutableWords();
  for (uint16_t v : ac.values()) w[v >> 6] |= uint64_t{1} << (v & 63);
  cardinality = ac.getCardinality();
}

void bitmapContainer::computeCardinality() {
  cardinality = static_cast<int64_t>(popcntSlice(words(), bitmapWords));
}

// Counts the places where a run ends. Inside a word that is a set bit followed by a clear one; at
// bit 63 the first bit of the next word decides, and in the last word bit 63 is itself an end.
// Values 62, 63 and 64 count once, in word 1.
int64_t bitmapContainer::numberOfRuns() const {
  if (cardinality == 0) return 0;
  const uint64_t* w = words();
  int64_t runs = 0;
  for (size_t k = 0; k + 1 < bitmapWords; ++k) {
    uint64_t word = w[k];
    runs += popcount(~word & (word << 1)) + ((word >> 63) & ~w[k + 1] & 1);
  }
  uint64_t word = w[bitmapWords - 1];
  return runs + popcount(~word & (word << 1)) + (word >> 63);
}

containerPtr bitmapContainer::toEfficientContainer() const {
  if (runIsSmallest(2 + 4 * numberOfRuns(), cardinality)) {
    return newRunContainer16FromBitmapContainer(*this);
  }
  if (cardinality <= arrayDefaultMaxSize) return toArrayContainer();
  return nullptr;
}

// Points straight at the words and leaves the scratch string alone, so the result is valid only
// while the container's words are, and has the byte order of the machine.
std::string_view bitmapContainer::payload(std::string&) const {
  return {reinterpret_cast<const char*>(words()), 8 * bitmapWords};
}

}  // namespace rivezara::roaring
