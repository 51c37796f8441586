// Operations of the bitmap container with a second container of any kind. Results that
// may be small are counted first and built directly in their final kind.
#include <cstring>

#include "roaring/kinds.h"
#include "roaring/words.h"

namespace rivezara::roaring {

namespace {

std::shared_ptr<bitmapContainer> copyOf(const bitmapContainer& b) {
  return std::make_shared<bitmapContainer>(b);
}

// A new container of combine(a[k], b[k]) whose count is known: an array when small,
// the full run when full, else a bitmap.
template <class Combine>
containerPtr combineCounted(const uint64_t* a, const uint64_t* b, int64_t count, Combine combine) {
  if (count <= arrayDefaultMaxSize) {
    // count must be exactly the number of bits that combine leaves set, because the output is
    // sized from it before any value is written.
    std::vector<uint16_t> out(count);
    fillArrayWith(out.data(), a, b, bitmapWords, combine);
    return std::make_shared<arrayContainer>(std::move(out));
  }
  // The words may start unset because the loop below writes all 1024 of them.
  auto bc = std::make_shared<bitmapContainer>(bitmapContainer::uninitialized{});
  uint64_t* w = bc->mutableWords();
  for (size_t k = 0; k < bitmapWords; ++k) w[k] = combine(a[k], b[k]);
  bc->cardinality = count;
  return bc;
}

// Word operations for combineCounted. Each has to agree with the helper that produced the count,
// such as andNotOp with popcntMaskSlice.
constexpr auto andOp = [](uint64_t x, uint64_t y) { return x & y; };
constexpr auto andNotOp = [](uint64_t x, uint64_t y) { return x & ~y; };
constexpr auto xorOp = [](uint64_t x, uint64_t y) { return x ^ y; };

std::shared_ptr<runContainer16> fullRun() { return newRunContainer16Range(0, 65535); }

}  // namespace

std::shared_ptr<bitmapContainer> bitmapContainer::orArray(const arrayContainer& ac) const {
  auto c = copyOf(*this);
  uint64_t* w = c->mutableWords();
  for (uint16_t v : ac.values()) {
    uint64_t old = w[v >> 6];
    uint64_t now = old | (uint64_t{1} << (v & 63));
    w[v >> 6] = now;
    // A value already present leaves old ^ now at zero; a new one leaves a single bit, which the
    // shift turns into 1.
    c->cardinality += static_cast<int64_t>((old ^ now) >> (v & 63));
  }
  return c;
}

// Adds to the own count the array values that the bitmap lacks, without building the union: 5,000
// values and an array of 100, of which 30 are shared, give 5,070. This relies on the array listing
// no value twice.
int64_t bitmapContainer::orArrayCardinality(const arrayContainer& ac) const {
  int64_t n = cardinality;
  for (uint16_t v : ac.values()) n += !bitValue(v);
  return n;
}

containerPtr bitmapContainer::orBitmap(const bitmapContainer& bc) const {
  auto c = std::make_shared<bitmapContainer>(bitmapContainer::uninitialized{});
  uint64_t* w = c->mutableWords();
  const uint64_t *a = words(), *b = bc.words();
  for (size_t k = 0; k < bitmapWords; ++k) w[k] = a[k] | b[k];
  // The inputs may overlap, so their counts cannot simply be added; the result is recounted once
  // all words are written.
  c->computeCardinality();
  if (c->cardinality == maxCapacity) return fullRun();
  return c;
}

containerPtr bitmapContainer::iorArray(const arrayContainer& ac) {
  uint64_t* w = mutableWords();
  for (uint16_t v : ac.values()) {
    uint64_t old = w[v >> 6];
    uint64_t now = old | (uint64_t{1} << (v & 63));
    w[v >> 6] = now;
    // Setting a new bit makes now larger than old, so the unsigned difference wraps round and its
    // top bit is 1. An unchanged word gives 0. For old = 0 and bit 0, 0 - 1 is all ones, which
    // shifts down to 1.
    cardinality += static_cast<int64_t>((old - now) >> 63);
  }
  return runIfFull();
}

containerPtr bitmapContainer::iorBitmap(const bitmapContainer& bc) {
  uint64_t* w = mutableWords();
  const uint64_t* b = bc.words();
  for (size_t k = 0; k < bitmapWords; ++k) w[k] |= b[k];
  computeCardinality();
  return runIfFull();
}

// Sets bits without tracking the count, so a chain of unions can be followed by a single recount.
// Until computeCardinality() has run, cardinality is invalid and isFull(), equals() and the
// size-based conversions give no meaningful answer.
void bitmapContainer::lazyIORArray(const arrayContainer& ac) {
  uint64_t* w = mutableWords();
  auto v = ac.values();
  size_t i = 0, n = v.size();
  // Four values at a time, with the loop below taking the rest: of 10 values, 8 go here and 2
  // there. Testing i + 4 <= n avoids n - 4, which would wrap round for fewer than four values.
  for (; i + 4 <= n; i += 4) {
    w[v[i] >> 6] |= uint64_t{1} << (v[i] & 63);
    w[v[i + 1] >> 6] |= uint64_t{1} << (v[i + 1] & 63);
    w[v[i + 2] >> 6] |= uint64_t{1} << (v[i + 2] & 63);
    w[v[i + 3] >> 6] |= uint64_t{1} << (v[i + 3] & 63);
  }
  for (; i < n; ++i) w[v[i] >> 6] |= uint64_t{1} << (v[i] & 63);
  cardinality = invalidCardinality;
}

// Leaves the count invalid on the same terms as lazyIORArray.
void bitmapContainer::lazyIORBitmap(const bitmapContainer& bc) {
  uint64_t* w = mutableWords();
  const uint64_t* b = bc.words();
  for (size_t k = 0; k < bitmapWords; ++k) w[k] |= b[k];
  cardinality = invalidCardinality;
}

containerPtr bitmapContainer::xorArray(const arrayContainer& ac) const {
  auto c = copyOf(*this);
  uint64_t* w = c->mutableWords();
  for (uint16_t v : ac.values()) {
    uint64_t bit = uint64_t{1} << (v & 63);
    // The bit has to be tested before the flip, while it still shows whether the value leaves or
    // joins the set.
    c->cardinality += (w[v >> 6] & bit) ? -1 : 1;
    w[v >> 6] ^= bit;
  }
  // An exclusive or can shrink the set: 4,100 values against an array of 10 of them leave 4,090,
  // which become an array.
  return c->cardinality <= arrayDefaultMaxSize ? c->toArrayContainer() : containerPtr(c);
}

containerPtr bitmapContainer::xorBitmap(const bitmapContainer& bc) const {
  int64_t n = static_cast<int64_t>(popcntXorSlice(words(), bc.words(), bitmapWords));
  // All 65,536 bits differ only when the operands are exact complements, such as the even values
  // against the odd ones.
  if (n == maxCapacity) return fullRun();
  return combineCounted(words(), bc.words(), n, xorOp);
}

// The result has no more values than ac, so it is built directly as an array, in the order of ac.
std::shared_ptr<arrayContainer> bitmapContainer::andArray(const arrayContainer& ac) const {
  auto v = ac.values();
  std::vector<uint16_t> out(v.size());
  size_t pos = 0;
  for (uint16_t x : v) {
    // Each candidate is written first and kept only if its bit is set; otherwise the next one
    // overwrites it. With 2 and 3 in the bitmap, {1, 2, 3} puts 1 in slot 0, replaces it with 2,
    // then adds 3. pos never runs ahead of the values read, so the writes stay in bounds.
    out[pos] = x;
    pos += bitValue(x);
  }
  // Cuts off the unused tail, which may still hold a rejected candidate.
  out.resize(pos);
  return std::make_shared<arrayContainer>(std::move(out));
}

int64_t bitmapContainer::andArrayCardinality(const arrayContainer& ac) const {
  int64_t n = 0;
  for (uint16_t x : ac.values()) n += bitValue(x);
  return n;
}

containerPtr bitmapContainer::andBitmap(const bitmapContainer& bc) const {
  int64_t n = static_cast<int64_t>(popcntAndSlice(words(), bc.words(), bitmapWords));
  return combineCounted(words(), bc.words(), n, andOp);
}

// Overwrites this container's words even when an array is returned, so the caller has to adopt a
// non-null result as the replacement.
containerPtr bitmapContainer::iandBitmap(const bitmapContainer& bc) {
  int64_t n = static_cast<int64_t>(popcntAndSlice(words(), bc.words(), bitmapWords));
  uint64_t* w = mutableWords();
  const uint64_t* b = bc.words();
  for (size_t k = 0; k < bitmapWords; ++k) w[k] &= b[k];
  cardinality = n;
  return arrayIfSmall();
}

containerPtr bitmapContainer::andNotArray(const arrayContainer& ac) const {
  auto c = copyOf(*this);
  uint64_t* w = c->mutableWords();
  for (uint16_t v : ac.values()) {
    uint64_t bit = uint64_t{1} << (v & 63);
    // The comparison gives 1 only while the bit is still set, so values missing from the bitmap do
    // not lower the count.
    c->cardinality -= (w[v >> 6] & bit) != 0;
    w[v >> 6] &= ~bit;
  }
  return c->cardinality <= arrayDefaultMaxSize ? c->toArrayContainer() : containerPtr(c);
}

// Keeps the bits of this container that bc lacks. Unlike andBitmap, the operands cannot be
// swapped.
containerPtr bitmapContainer::andNotBitmap(const bitmapContainer& bc) const {
  int64_t n = static_cast<int64_t>(popcntMaskSlice(words(), bc.words(), bitmapWords));
  return combineCounted(words(), bc.words(), n, andNotOp);
}

containerPtr bitmapContainer::iandNotBitmapSurely(const bitmapContainer& bc) {
  int64_t n = static_cast<int64_t>(popcntMaskSlice(words(), bc.words(), bitmapWords));
  uint64_t* w = mutableWords();
  const uint64_t* b = bc.words();
  for (size_t k = 0; k < bitmapWords; ++k) w[k] &= ~b[k];
  cardinality = n;
  return arrayIfSmall();
}

// Stops at the first shared value; an empty array intersects nothing.
bool bitmapContainer::intersectsArray(const arrayContainer& ac) const {
  for (uint16_t x : ac.values()) {
    if (bitValue(x)) return true;
  }
  return false;
}

bool bitmapContainer::intersectsBitmap(const bitmapContainer& bc) const {
  const uint64_t *a = words(), *b = bc.words();
  for (size_t k = 0; k < bitmapWords; ++k) {
    if (a[k] & b[k]) return true;
  }
  return false;
}

containerPtr bitmapContainer::or_(const container& o) const {
  // The written return type on the array branch turns orArray's bitmap pointer into the
  // containerPtr that the other branches give.
  return visit(
      o, [&](const arrayContainer& a) -> containerPtr { return orArray(a); },
      [&](const bitmapContainer& b) { return orBitmap(b); },
      [&](const runContainer16& r) -> containerPtr {
        // A full run already is the union, so no word needs reading.
        if (r.isFull()) return r.clone();
        return r.orBitmapContainer(*this);
      });
}

containerPtr bitmapContainer::ior(const container& o) {
  return visit(
      o, [&](const arrayContainer& a) { return iorArray(a); },
      [&](const bitmapContainer& b) { return iorBitmap(b); },
      [&](const runContainer16& r) -> containerPtr {
        // The full run comes back as the replacement while this bitmap keeps its old words and
        // count, so the result must not be dropped.
        if (r.isFull()) return r.clone();
        uint64_t* w = mutableWords();
        for (const interval16& iv : r.runs()) {
          // The change is measured against the words as they stand, so values already present are
          // not counted again. The + 1 turns the run's included last value into an excluded end.
          cardinality += setBitmapRangeAndCardinalityChange(w, iv.start, iv.last() + 1);
        }
        return runIfFull();
      });
}

containerPtr bitmapContainer::lazyOR(const container& o) const {
  return visit(
      o,
      [&](const arrayContainer& a) -> containerPtr {
        // The lazy step runs on a copy, so this container keeps a valid count and only the result
        // carries the invalid one.
        auto c = copyOf(*this);
        c->lazyIORArray(a);
        return c;
      },
      [&](const bitmapContainer& b) -> containerPtr {
        auto c = copyOf(*this);
        c->lazyIORBitmap(b);
        return c;
      },
      [&](const runContainer16& r) -> containerPtr {
        if (r.isFull()) return r.clone();
        return r.orBitmapContainer(*this);
      });
}

containerPtr bitmapContainer::lazyIOR(const container& o) {
  return visit(
      o,
      [&](const arrayContainer& a) -> containerPtr {
        lazyIORArray(a);
        return nullptr;
      },
      [&](const bitmapContainer& b) -> containerPtr {
        lazyIORBitmap(b);
        return nullptr;
      },
      [&](const runContainer16& r) -> containerPtr {
        if (r.isFull()) return r.clone();
        uint64_t* w = mutableWords();
        for (const interval16& iv : r.runs()) setBitmapRange(w, iv.start, iv.last() + 1);
        // setBitmapRange reports no change in the count, so the old number no longer holds after
        // the loop.
        cardinality = invalidCardinality;
        return nullptr;
      });
}

containerPtr bitmapContainer::xor_(const container& o) const {
  return visit(
      o, [&](const arrayContainer& a) { return xorArray(a); },
      [&](const bitmapContainer& b) { return xorBitmap(b); },
      [&](const runContainer16& r) { return r.xorBitmap(*this); });
}

containerPtr bitmapContainer::and_(const container& o) const {
  return visit(
      o, [&](const arrayContainer& a) -> containerPtr { return andArray(a); },
      [&](const bitmapContainer& b) { return andBitmap(b); },
      [&](const runContainer16& r) -> containerPtr {
        // Intersecting with all values changes nothing, but the caller still gets a container of
        // its own.
        if (r.isFull()) return clone();
        return r.andBitmapContainer(*this);
      });
}

// Arrays and partial runs are first spread out as a temporary bitmap, so one word loop serves
// every kind. The temporary lives until the full expression ends, which is after iandBitmap has
// finished reading it.
containerPtr bitmapContainer::iand(const container& o) {
  return visit(
      o, [&](const arrayContainer& a) { return iandBitmap(*a.toBitmapContainer()); },
      [&](const bitmapContainer& b) { return iandBitmap(b); },
      [&](const runContainer16& r) -> containerPtr {
        if (r.isFull()) return clone();
        return iandBitmap(*newBitmapContainerFromRun(r));
      });
}

containerPtr bitmapContainer::andNot(const container& o) const {
  return visit(
      o, [&](const arrayContainer& a) { return andNotArray(a); },
      [&](const bitmapContainer& b) { return andNotBitmap(b); },
      [&](const runContainer16& r) { return andNotBitmap(*r.toBitmapContainer()); });
}

containerPtr bitmapContainer::iandNot(const container& o) {
  return visit(
      o, [&](const arrayContainer& a) { return iandNotBitmapSurely(*a.toBitmapContainer()); },
      [&](const bitmapContainer& b) { return iandNotBitmapSurely(b); },
      [&](const runContainer16& r) { return iandNotBitmapSurely(*r.toBitmapContainer()); });
}

// Computes the size of the intersection without building it, so neither operand changes.
int64_t bitmapContainer::andCardinality(const container& o) const {
  return visit(
      o, [&](const arrayContainer& a) { return andArrayCardinality(a); },
      [&](const bitmapContainer& b) {
        return static_cast<int64_t>(popcntAndSlice(words(), b.words(), bitmapWords));
      },
      [&](const runContainer16& r) { return r.andBitmapContainerCardinality(*this); });
}

int64_t bitmapContainer::orCardinality(const container& o) const {
  return visit(
      o, [&](const arrayContainer& a) { return orArrayCardinality(a); },
      [&](const bitmapContainer& b) {
        return static_cast<int64_t>(popcntOrSlice(words(), b.words(), bitmapWords));
      },
      [&](const runContainer16& r) { return r.orBitmapContainerCardinality(*this); });
}

bool bitmapContainer::intersects(const container& o) const {
  return visit(
      o, [&](const arrayContainer& a) { return intersectsArray(a); },
      [&](const bitmapContainer& b) { return intersectsBitmap(b); },
      [&](const runContainer16& r) { return r.intersects(*this); });
}

}  // namespace rivezara::roaring
