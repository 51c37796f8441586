// Operations of the array container with a second container of any kind.
#include <algorithm>

#include "roaring/kinds.h"
#include "roaring/sorted.h"
#include "roaring/words.h"

namespace rivezara::roaring {

namespace {

// Takes over the vector without checking it, so the values must already be ascending, unique and
// few enough for an array.
std::shared_ptr<arrayContainer> arrayOf(std::vector<uint16_t> v) {
  return std::make_shared<arrayContainer>(std::move(v));
}

// Values of a bitmap container as the smallest of array and bitmap.
containerPtr bitmapOrArray(std::shared_ptr<bitmapContainer> bc) {
  // Reads the stored cardinality, so callers that changed the words must have recomputed it first.
  if (bc->cardinality <= arrayDefaultMaxSize) return bc->toArrayContainer();
  return bc;
}

}  // namespace

containerPtr arrayContainer::and_(const container& o) const {
  return visit(
      o,
      [&](const arrayContainer& a) -> containerPtr {
        // An intersection is no larger than its smaller operand, so this buffer suffices; the
        // resize then cuts it to the count actually written.
        std::vector<uint16_t> out(std::min(values().size(), a.values().size()));
        out.resize(intersection2by2(values(), a.values(), out.data()));
        return arrayOf(std::move(out));
      },
      [&](const bitmapContainer& b) -> containerPtr { return b.andArray(*this); },
      [&](const runContainer16& r) -> containerPtr {
        // A full run covers all 65536 low parts, so the intersection is this array unchanged.
        if (r.isFull()) return clone();
        return r.andArray(*this);
      });
}

containerPtr arrayContainer::iand(const container& o) {
  return visit(
      o,
      [&](const arrayContainer& a) -> containerPtr {
        auto& c = content_.mut();
        // The output overwrites the first input. The k-th value kept comes from slot k or later,
        // so filling from the front does not need a slot whose value is still unread.
        c.resize(intersection2by2(c, a.values(), c.data()));
        return nullptr;
      },
      [&](const bitmapContainer& b) -> containerPtr {
        // The right side of an assignment is evaluated first, so filterBitmap has read the old
        // content before it is replaced.
        content_.mut() = filterBitmap<true>(b);
        return nullptr;
      },
      [&](const runContainer16& r) -> containerPtr {
        if (r.isFull()) return nullptr;
        return r.andArray(*this);
      });
}

int64_t arrayContainer::andCardinality(const container& o) const {
  return visit(
      o, [&](const arrayContainer& a) { return intersection2by2Cardinality(values(), a.values()); },
      [&](const bitmapContainer& b) { return b.andArrayCardinality(*this); },
      [&](const runContainer16& r) { return r.andArrayCardinality(*this); });
}

// Writes each value unconditionally and advances pos only when its membership equals keep, so a
// rejected value is overwritten by the next one. For {1, 5, 9} against a bitmap holding only 5,
// keep = false writes 1, then 5, then 9 over the 5, and pos ends at 2 with {1, 9}.
template <bool keep>
std::vector<uint16_t> arrayContainer::filterBitmap(const bitmapContainer& bc) const {
  auto v = values();
  std::vector<uint16_t> out(v.size());
  size_t pos = 0;
  for (uint16_t x : v) {
    out[pos] = x;
    pos += bc.bitValue(x) == keep;
  }
  out.resize(pos);
  return out;
}

// The values not covered by any run, by one merge walk over both lists.
std::vector<uint16_t> arrayContainer::minusRuns(const runContainer16& rc) const {
  auto v = values();
  auto runs = rc.runs();
  std::vector<uint16_t> out;
  out.reserve(v.size());
  // Both lists ascend, so r only moves forward and is not reset between values. With values {2, 5,
  // 9} and one run from 4 to 6, 2 lies before the run and stays, 5 is dropped, and 9 moves r past
  // the end and stays.
  size_t r = 0;
  for (uint16_t x : v) {
    while (r < runs.size() && runs[r].last() < x) ++r;
    if (r == runs.size() || x < runs[r].start) out.push_back(x);
  }
  return out;
}

containerPtr arrayContainer::andNot(const container& o) const {
  return visit(
      o,
      [&](const arrayContainer& a) -> containerPtr {
        // A difference cannot be larger than its left operand. It may be empty, and the result is
        // then an empty array.
        std::vector<uint16_t> out(values().size());
        out.resize(difference(values(), a.values(), out.data()));
        return arrayOf(std::move(out));
      },
      [&](const bitmapContainer& b) -> containerPtr { return arrayOf(filterBitmap<false>(b)); },
      [&](const runContainer16& r) -> containerPtr { return arrayOf(minusRuns(r)); });
}

// Taking values away cannot push the array over its limit, so whatever the kind of o the result
// stays in content_ and the return is null.
containerPtr arrayContainer::iandNot(const container& o) {
  visit(
      o,
      [&](const arrayContainer& a) {
        auto& c = content_.mut();
        c.resize(difference(c, a.values(), c.data()));
      },
      [&](const bitmapContainer& b) { content_.mut() = filterBitmap<false>(b); },
      [&](const runContainer16& r) { content_.mut() = minusRuns(r); });
  return nullptr;
}

containerPtr arrayContainer::orArray(const arrayContainer& o) const {
  auto a = values(), b = o.values();
  size_t s = a.size() + b.size();
  // The sum counts shared values twice, so it is only an upper bound. Two arrays of 3000 values
  // with 2500 in common give 6000 and take the bitmap path, yet their union has 3500 values and
  // bitmapOrArray turns it back into an array.
  if (static_cast<int64_t>(s) > arrayDefaultMaxSize) {
    auto bc = toBitmapContainer();
    bc->lazyIORArray(o);
    // Must come before bitmapOrArray, which chooses the form by the stored count.
    bc->computeCardinality();
    return bitmapOrArray(bc);
  }
  std::vector<uint16_t> out(s);
  out.resize(union2by2(a, b, out.data()));
  return arrayOf(std::move(out));
}

containerPtr arrayContainer::iorArray(const arrayContainer& o) {
  size_t c1 = values().size(), c2 = o.values().size();
  // The union may not fit an array, so orArray builds it separately and this object keeps its
  // values.
  if (static_cast<int64_t>(c1 + c2) > arrayDefaultMaxSize) return orArray(o);
  auto& c = content_.mut();
  // A union with itself changes nothing. Going on would resize and shift the values of o as well,
  // since both are the same content.
  if (&o == this) return nullptr;
  // Own values move to the back; the merge fills the front without overtaking them.
  c.resize(c1 + c2);
  std::copy_backward(c.begin(), c.begin() + c1, c.end());
  // With {1, 4, 7} and {2, 4} the buffer has 5 slots and the own values sit in slots 2 to 4. After
  // i own values and j others are consumed, at most i + j values are written, and j is at most c2,
  // so the write position cannot pass the next own value at c2 + i. The merge yields {1, 2, 4, 7}
  // and the last slot is cut off.
  c.resize(union2by2(u16s(c.data() + c2, c1), o.values(), c.data()));
  return nullptr;
}

containerPtr arrayContainer::xorArray(const arrayContainer& o) const {
  auto a = values(), b = o.values();
  size_t s = a.size() + b.size();
  if (static_cast<int64_t>(s) > arrayDefaultMaxSize) {
    auto bc = toBitmapContainer();
    uint64_t* w = bc->mutableWords();
    // The upper ten bits select the word and the lower six the bit: 130 is bit 2 of word 2.
    // Flipping clears a value both sides hold and sets one that only o holds.
    for (uint16_t x : b) w[x >> 6] ^= uint64_t{1} << (x & 63);
    // The flips went straight to the words, so the count has to be rebuilt before the form is
    // chosen.
    bc->computeCardinality();
    return bitmapOrArray(bc);
  }
  std::vector<uint16_t> out(s);
  out.resize(exclusiveUnion2by2(a, b, out.data()));
  return arrayOf(std::move(out));
}

containerPtr arrayContainer::iorWords(const bitmapContainer& bc) {
  auto mine = toBitmapContainer();
  auto r = mine->iorBitmap(bc);
  // A null from iorBitmap means the union is in mine itself; otherwise the container it returned
  // takes over.
  containerPtr result = r ? r : mine;
  if (result->getCardinality() <= arrayDefaultMaxSize) {
    // A small union is written back into this object, hence the null return. A larger one is
    // returned as a separate container and content_ stays untouched.
    content_.mut() = newArrayContainerFromBitmap(*mine)->content_.mut();
    return nullptr;
  }
  return result;
}

containerPtr arrayContainer::or_(const container& o) const {
  return visit(
      o, [&](const arrayContainer& a) { return orArray(a); },
      [&](const bitmapContainer& b) -> containerPtr { return b.orArray(*this); },
      [&](const runContainer16& r) -> containerPtr {
        // A full operand absorbs whatever this array holds, so its clone is the whole answer.
        if (r.isFull()) return r.clone();
        return r.orArray(*this);
      });
}

containerPtr arrayContainer::ior(const container& o) {
  return visit(
      o, [&](const arrayContainer& a) { return iorArray(a); },
      [&](const bitmapContainer& b) -> containerPtr { return b.orArray(*this); },
      [&](const runContainer16& r) -> containerPtr {
        if (r.isFull()) return r.clone();
        // Expanding the runs to words first lets iorWords serve runs and bitmaps alike.
        return iorWords(*r.toBitmapContainer());
      });
}

containerPtr arrayContainer::lazyOR(const container& o) const {
  return visit(
      o,
      [&](const arrayContainer& a) -> containerPtr {
        size_t s = values().size() + a.values().size();
        // The switch to a bitmap is governed by arrayLazyLowerBound here, not by the array limit
        // as in orArray.
        if (static_cast<int64_t>(s) > arrayLazyLowerBound) {
          auto bc = toBitmapContainer();
          bc->lazyIORArray(a);
          // No count is computed on this path, so computeCardinality must run before anyone relies
          // on the cardinality.
          return bc;
        }
        std::vector<uint16_t> out(s);
        out.resize(union2by2(values(), a.values(), out.data()));
        return arrayOf(std::move(out));
      },
      [&](const bitmapContainer& b) -> containerPtr { return b.lazyOR(*this); },
      [&](const runContainer16& r) -> containerPtr {
        if (r.isFull()) return r.clone();
        return r.orArray(*this);
      });
}

// Unlike lazyOR, this shares iorArray with ior, so a union of two arrays comes back already
// counted.
containerPtr arrayContainer::lazyIOR(const container& o) {
  return visit(
      o, [&](const arrayContainer& a) { return iorArray(a); },
      [&](const bitmapContainer& b) { return iorWords(b); },
      [&](const runContainer16& r) -> containerPtr {
        if (r.isFull()) return r.clone();
        return iorWords(*r.toBitmapContainer());
      });
}

int64_t arrayContainer::orCardinality(const container& o) const {
  return visit(
      o, [&](const arrayContainer& a) { return union2by2Cardinality(values(), a.values()); },
      [&](const bitmapContainer& b) { return b.orArrayCardinality(*this); },
      [&](const runContainer16& r) { return r.orArrayCardinality(*this); });
}

containerPtr arrayContainer::xor_(const container& o) const {
  return visit(
      o, [&](const arrayContainer& a) { return xorArray(a); },
      [&](const bitmapContainer& b) { return b.xorArray(*this); },
      [&](const runContainer16& r) { return r.xorArray(*this); });
}

bool arrayContainer::intersects(const container& o) const {
  return visit(
      o, [&](const arrayContainer& a) { return intersects2by2(values(), a.values()); },
      [&](const bitmapContainer& b) { return b.intersectsArray(*this); },
      [&](const runContainer16& r) { return r.intersects(*this); });
}

bool arrayContainer::equals(const container& o) const {
  if (o.containerType() == arrayContype) {
    if (&o == this) return true;
    auto a = values(), b = static_cast<const arrayContainer&>(o).values();
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }
  // Different kinds can hold the same set, so from here on the values themselves are compared,
  // after the cheaper test of the counts.
  if (o.getCardinality() != getCardinality()) return false;
  auto it = o.getShortIterator();
  for (uint16_t v : values()) {
    if (!it->hasNext() || it->next() != v) return false;
  }
  // The counts are equal and each value here was matched in order, so the iterator has nothing
  // left over.
  return true;
}

}  // namespace rivezara::roaring
