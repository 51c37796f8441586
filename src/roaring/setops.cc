// Whole-bitmap algebra and value ranges: merge walks over the two key sequences that
// apply the container operations to the containers of equal keys.
#include <fmt/format.h>

#include "roaring/bitmap.h"
#include "roaring/kinds.h"

namespace rivezara::roaring {

namespace {

// The intersecting walk: both sides gallop to the other's key; onEqual(pos1, pos2) is
// called for each key present in both and answers false to stop the walk.
template <class OnEqual>
void intersectingWalk(const roaringArray& ra, const roaringArray& rb, OnEqual onEqual) {
  // The sizes and keys are read afresh in each round, because And rewrites the front of ra during
  // the walk. With keys {1, 5} and {5, 7}, ra jumps from 1 to 5, onEqual is called once, and the
  // walk ends as ra is used up.
  int64_t pos1 = 0, pos2 = 0;
  while (pos1 < ra.size() && pos2 < rb.size()) {
    uint16_t s1 = ra.keys[pos1], s2 = rb.keys[pos2];
    if (s1 == s2) {
      if (!onEqual(pos1++, pos2++)) return;
    } else if (s1 < s2) {
      pos1 = ra.advanceUntil(s2, pos1);
    } else {
      pos2 = rb.advanceUntil(s1, pos2);
    }
  }
}

}  // namespace

// Works in place by packing the surviving containers at the front. k never passes pos1, so a write
// cannot destroy a container the walk has yet to read. For keys {1, 3, 5} and {3, 5} slots 0 and 1
// receive 3 and 5, and the final resize drops the rest.
void Bitmap::And(const Bitmap& x2) {
  if (&x2 == this) return;
  roaringArray& ra = highlowcontainer;
  const roaringArray& rb = x2.highlowcontainer;
  int64_t k = 0;
  intersectingWalk(ra, rb, [&](int64_t pos1, int64_t pos2) {
    // The writable getter comes first so that a container shared with another bitmap is not
    // changed. A null result from iand means the container was changed in place, so its own slot
    // supplies r.
    containerPtr r = ra.getWritableContainerAtIndex(pos1).iand(rb.getContainerAtIndex(pos2));
    if (!r) r = ra.containers[pos1];
    if (r->getCardinality() > 0) {
      ra.replaceKeyAndContainerAtIndex(k++, ra.keys[pos1], std::move(r), false);
    }
    return true;
  });
  ra.resize(k);
}

// Builds new containers and leaves both operands alone. The walk meets keys in rising order, so
// appending keeps the answer sorted; empty results are skipped because a stored container must
// hold values.
Bitmap And(const Bitmap& x1, const Bitmap& x2) {
  Bitmap answer;
  const roaringArray &ra = x1.highlowcontainer, &rb = x2.highlowcontainer;
  intersectingWalk(ra, rb, [&](int64_t pos1, int64_t pos2) {
    containerPtr r = ra.getContainerAtIndex(pos1).and_(rb.getContainerAtIndex(pos2));
    if (r->getCardinality() > 0) {
      answer.highlowcontainer.appendContainer(ra.keys[pos1], std::move(r), false);
    }
    return true;
  });
  return answer;
}

// Adds up counts for the shared keys without building any result container.
uint64_t Bitmap::AndCardinality(const Bitmap& x2) const {
  const roaringArray &ra = highlowcontainer, &rb = x2.highlowcontainer;
  uint64_t n = 0;
  intersectingWalk(ra, rb, [&](int64_t pos1, int64_t pos2) {
    n += ra.getContainerAtIndex(pos1).andCardinality(rb.getContainerAtIndex(pos2));
    return true;
  });
  return n;
}

// Stops at the first pair of containers with a common value: answering false to the walk ends it.
bool Bitmap::Intersects(const Bitmap& x2) const {
  const roaringArray &ra = highlowcontainer, &rb = x2.highlowcontainer;
  bool found = false;
  intersectingWalk(ra, rb, [&](int64_t pos1, int64_t pos2) {
    found = ra.getContainerAtIndex(pos1).intersects(rb.getContainerAtIndex(pos2));
    return !found;
  });
  return found;
}

// Removes in place with the same packing as And, except that containers under keys missing from x2
// must be kept and moved down. A bitmap minus itself is empty, so that case is settled before the
// walk.
void Bitmap::AndNot(const Bitmap& x2) {
  if (&x2 == this) {
    highlowcontainer.resize(0);
    return;
  }
  roaringArray& ra = highlowcontainer;
  const roaringArray& rb = x2.highlowcontainer;
  int64_t pos1 = 0, pos2 = 0, k = 0;
  const int64_t n1 = ra.size(), n2 = rb.size();
  // An untouched container may still be shared, so its copy-on-write flag moves along with it.
  // When both positions are equal there is nothing to do, and moving a slot onto itself is
  // avoided.
  auto moveTo = [&ra](int64_t from, int64_t to) {
    if (from != to) {
      ra.replaceKeyAndContainerAtIndex(to, ra.keys[from], std::move(ra.containers[from]),
                                       ra.needCopyOnWrite[from]);
    }
  };
  while (pos1 < n1 && pos2 < n2) {
    uint16_t s1 = ra.keys[pos1], s2 = rb.keys[pos2];
    if (s1 == s2) {
      container& c = ra.getWritableContainerAtIndex(pos1);
      containerPtr r = c.iandNot(rb.getContainerAtIndex(pos2));
      if (!r) r = ra.containers[pos1];
      if (r->getCardinality() > 0) ra.replaceKeyAndContainerAtIndex(k++, s1, std::move(r), false);
      ++pos1;
      ++pos2;
    } else if (s1 < s2) {
      moveTo(pos1++, k++);
    } else {
      pos2 = rb.advanceUntil(s1, pos2);
    }
  }
  while (pos1 < n1) moveTo(pos1++, k++);
  // Slots from k on hold leftovers, including pointers already moved from, and must go.
  ra.resize(k);
}

Bitmap AndNot(const Bitmap& x1, const Bitmap& x2) {
  Bitmap answer;
  roaringArray& out = answer.highlowcontainer;
  const roaringArray &ra = x1.highlowcontainer, &rb = x2.highlowcontainer;
  int64_t pos1 = 0, pos2 = 0;
  while (pos1 < ra.size() && pos2 < rb.size()) {
    uint16_t s1 = ra.keys[pos1], s2 = rb.keys[pos2];
    if (s1 < s2) {
      // Containers x2 has no key for are taken over through appendCopy, which gets the whole
      // source array and so can see its copy-on-write state.
      out.appendCopy(ra, pos1++);
    } else if (s1 == s2) {
      containerPtr r = ra.getContainerAtIndex(pos1).andNot(rb.getContainerAtIndex(pos2));
      if (r->getCardinality() > 0) out.appendContainer(s1, std::move(r), false);
      ++pos1;
      ++pos2;
    } else {
      pos2 = rb.advanceUntil(s1, pos2);
    }
  }
  // If x2 ran out first, the remaining containers of x1 are copied as they are. Otherwise x1 is
  // used up and nothing is left to copy.
  if (pos2 == rb.size()) out.appendCopyMany(ra, pos1, ra.size());
  return answer;
}

// Merges in place. length1 follows the growth of ra, since containers under keys new to it are
// inserted as the walk goes.
void Bitmap::Or(const Bitmap& x2) {
  if (&x2 == this) return;
  roaringArray& ra = highlowcontainer;
  const roaringArray& rb = x2.highlowcontainer;
  int64_t pos1 = 0, pos2 = 0, length1 = ra.size();
  const int64_t n2 = rb.size();
  while (pos1 < length1 && pos2 < n2) {
    uint16_t s1 = ra.keys[pos1], s2 = rb.keys[pos2];
    if (s1 < s2) {
      ++pos1;
    } else if (s1 > s2) {
      // The insertion pushes the current container up one place, and stepping pos1 keeps the walk
      // on it: with {5} or {3}, key 3 lands at 0 and pos1 = 1 still points at 5. The clone keeps
      // x2's container separate.
      ra.insertNewKeyValueAt(pos1, s2, rb.getContainerAtIndex(pos2).clone());
      ++pos1;
      ++length1;
      ++pos2;
    } else {
      container& c = ra.getWritableContainerAtIndex(pos1);
      containerPtr r = c.ior(rb.getContainerAtIndex(pos2));
      if (!r) r = ra.containers[pos1];
      ra.replaceKeyAndContainerAtIndex(pos1, s1, std::move(r), false);
      ++pos1;
      ++pos2;
    }
  }
  // Whatever is left of x2 has keys above all those in ra and can be appended. If ra has
  // containers left instead, they are already in place.
  if (pos1 == length1) ra.appendCopyMany(rb, pos2, n2);
}

// Like Or, but equal keys can cancel out, so ra may shrink as well as grow. A bitmap with itself
// cancels completely.
void Bitmap::Xor(const Bitmap& x2) {
  if (&x2 == this) {
    highlowcontainer.resize(0);
    return;
  }
  roaringArray& ra = highlowcontainer;
  const roaringArray& rb = x2.highlowcontainer;
  int64_t pos1 = 0, pos2 = 0, length1 = ra.size();
  const int64_t n2 = rb.size();
  while (pos1 < length1 && pos2 < n2) {
    uint16_t s1 = ra.keys[pos1], s2 = rb.keys[pos2];
    if (s1 < s2) {
      pos1 = ra.advanceUntil(s2, pos1);
    } else if (s1 > s2) {
      ra.insertNewKeyValueAt(pos1, s2, rb.getContainerAtIndex(pos2).clone());
      ++length1;
      ++pos1;
      ++pos2;
    } else {
      // xor_ yields a new container, so the old one needs no writable copy before it is replaced.
      containerPtr r = ra.getContainerAtIndex(pos1).xor_(rb.getContainerAtIndex(pos2));
      if (r->getCardinality() > 0) {
        ra.setContainerAtIndex(pos1, std::move(r));
        ++pos1;
      } else {
        // The next container slides into this slot, so pos1 stays where it is while length1 drops.
        ra.removeAtIndex(pos1);
        --length1;
      }
      ++pos2;
    }
  }
  if (pos1 == length1) ra.appendCopyMany(rb, pos2, n2);
}

// Keys found on one side count in full, and equal keys use the container's own union count. At
// most one of the two closing loops has work to do.
uint64_t Bitmap::OrCardinality(const Bitmap& x2) const {
  const roaringArray &ra = highlowcontainer, &rb = x2.highlowcontainer;
  int64_t pos1 = 0, pos2 = 0;
  uint64_t n = 0;
  while (pos1 < ra.size() && pos2 < rb.size()) {
    uint16_t s1 = ra.keys[pos1], s2 = rb.keys[pos2];
    if (s1 < s2) {
      n += ra.getContainerAtIndex(pos1++).getCardinality();
    } else if (s1 > s2) {
      n += rb.getContainerAtIndex(pos2++).getCardinality();
    } else {
      n += ra.getContainerAtIndex(pos1++).orCardinality(rb.getContainerAtIndex(pos2++));
    }
  }
  for (; pos1 < ra.size(); ++pos1) n += ra.getContainerAtIndex(pos1).getCardinality();
  for (; pos2 < rb.size(); ++pos2) n += rb.getContainerAtIndex(pos2).getCardinality();
  return n;
}

namespace {

// Both ends are included. The wide parameters let values outside the chunk be caught before the
// casts would cut them to 16 bits.
containerPtr rangeOfOnes(int64_t start, int64_t last) {
  if (start > 65535) fatal("rangeOfOnes called with start > MaxUint16");
  if (last > 65535) fatal("rangeOfOnes called with last > MaxUint16");
  if (start < 0) fatal("rangeOfOnes called with start < 0");
  if (last < 0) fatal("rangeOfOnes called with last < 0");
  return newRunContainer16Range(static_cast<uint16_t>(start), static_cast<uint16_t>(last));
}

// Calls f(key, first, last) for each key of the non-empty range, with the range's low
// parts under that key, both included.
template <class F>
void forEachKey(uint64_t rangeStart, uint64_t rangeEnd, F f) {
  // Taking one off the end makes it inclusive, so an end of 2^32 still fits 32 bits. An empty
  // range would break this, hence callers rule it out first.
  auto start = static_cast<uint32_t>(rangeStart), last = static_cast<uint32_t>(rangeEnd - 1);
  uint32_t hb1 = start >> 16, hb2 = last >> 16;
  // The counter is wider than a key so that it can pass 65535 and end the loop. The range [65530,
  // 131080) gives key 0 with 65530 to 65535, key 1 in full, and key 2 with 0 to 7.
  for (uint32_t hb = hb1; hb <= hb2; ++hb) {
    int64_t first = hb == hb1 ? (start & 0xffff) : 0;
    int64_t lst = hb == hb2 ? (last & 0xffff) : maxLowBit;
    f(static_cast<uint16_t>(hb), first, lst);
  }
}

}  // namespace

// The end is excluded. An empty or inverted range changes nothing, while one reaching past 32 bits
// is fatal.
void Bitmap::AddRange(uint64_t rangeStart, uint64_t rangeEnd) {
  if (rangeStart >= rangeEnd) return;
  if (rangeEnd - 1 > MaxUint32) fatal("rangeEnd-1 > MaxUint32");
  roaringArray& ra = highlowcontainer;
  forEachKey(rangeStart, rangeEnd, [&ra](uint16_t key, int64_t first, int64_t last) {
    // A missing key comes back as -p - 1, where p is its insertion point, so -3 means insert at 2.
    int64_t i = ra.getIndex(key);
    if (i >= 0) {
      // iaddRange takes an excluded end, hence last + 1, while rangeOfOnes takes the last value
      // itself.
      ra.storeResult(i, ra.getWritableContainerAtIndex(i).iaddRange(first, last + 1));
    } else {
      ra.insertNewKeyValueAt(-i - 1, key, rangeOfOnes(first, last));
    }
  });
}

// The limits are checked before the empty range, so a start over the limit is fatal even when the
// range is inverted.
void Bitmap::Flip(uint64_t rangeStart, uint64_t rangeEnd) {
  if (rangeEnd > MaxRange) fatal("rangeEnd > MaxUint32+1");
  if (rangeStart > MaxRange) fatal("rangeStart > MaxUint32+1");
  if (rangeStart >= rangeEnd) return;
  roaringArray& ra = highlowcontainer;
  // Emptied containers are dropped in one pass at the end, not one removal per key.
  int64_t begin = -1, end = 0;
  forEachKey(rangeStart, rangeEnd, [&](uint16_t key, int64_t first, int64_t last) {
    int64_t i = ra.getIndex(key);
    if (i >= 0) {
      ra.storeResult(i, ra.getWritableContainerAtIndex(i).inot(first, last + 1));
    } else {
      i = -i - 1;
      ra.insertNewKeyValueAt(i, key, rangeOfOnes(first, last));
    }
    // Each key of the range has a container by now, present before or just inserted, so the
    // touched slots are consecutive: begin is the first and end is one past the last.
    if (begin < 0) begin = i;
    end = i + 1;
  });
  int64_t k = begin;
  for (int64_t i = begin; i < end; ++i) {
    if (ra.getContainerAtIndex(i).getCardinality() == 0) continue;
    if (i != k) {
      // Closes the gaps left by emptied containers. The copy-on-write flag travels with its
      // container.
      ra.replaceKeyAndContainerAtIndex(k, ra.keys[i], std::move(ra.containers[i]),
                                       ra.needCopyOnWrite[i]);
    }
    ++k;
  }
  ra.removeIndexRange(k, end);
}

// Differs from AddRange and Flip at the limit: an end that is too large is lowered to MaxRange,
// and a start beyond it means nothing to do.
void Bitmap::RemoveRange(uint64_t rangeStart, uint64_t rangeEnd) {
  if (rangeStart >= rangeEnd) return;
  if (rangeEnd - 1 > MaxUint32) rangeEnd = MaxRange;
  if (rangeStart >= MaxRange) return;
  roaringArray& ra = highlowcontainer;
  auto start = static_cast<uint32_t>(rangeStart), last = static_cast<uint32_t>(rangeEnd - 1);
  uint16_t k1 = start >> 16, k2 = last >> 16;
  int64_t first = start & 0xffff, lst = last & 0xffff;
  // Removes [from, to) of the container at i; answers whether it still holds values.
  auto cut = [&ra](int64_t i, int64_t from, int64_t to) {
    ra.storeResult(i, ra.getWritableContainerAtIndex(i).iremoveRange(from, to));
    return ra.getContainerAtIndex(i).getCardinality() > 0;
  };
  if (k1 == k2) {
    int64_t i = ra.getIndex(k1);
    if (i >= 0 && !cut(i, first, lst + 1)) ra.removeAtIndex(i);
    return;
  }
  // From here i1 and i2 become the bounds of the containers to drop whole. A border container that
  // still holds values after its cut is left outside them. For [5, 131080) with keys 0, 1 and 2
  // present and both borders keeping values, i1 = 1 and i2 = 2, so container 1 goes.
  int64_t i1 = ra.getIndex(k1), i2 = ra.getIndex(k2);
  if (i1 < 0) {
    // A border key without a container gives its insertion point, which already is the right
    // bound. A border chunk covered completely needs no cut and is dropped with the rest.
    i1 = -i1 - 1;
  } else if (first != 0 && cut(i1, first, 65536)) {
    ++i1;
  }
  if (i2 < 0) {
    i2 = -i2 - 1;
  } else if (lst == 65535 || !cut(i2, 0, lst + 1)) {
    ++i2;
  }
  ra.removeIndexRange(i1, i2);
}

namespace {

// Calls f(v) for every value of the runs, with a counter wider than 16 bits so that a run
// ending at 65535 ends the walk.
template <class F>
void forEachRunValue(const runContainer16& rc, F f) {
  for (const interval16& r : rc.runs()) {
    for (int64_t v = r.start; v <= r.last(); ++v) f(static_cast<uint32_t>(v));
  }
}

}  // namespace

// The run values are used directly as 32-bit values, so they correspond to the first 65536 values
// of b.
Bitmap runContainer16::And(const Bitmap& b) const {
  Bitmap out;
  forEachRunValue(*this, [&](uint32_t v) {
    if (b.Contains(v)) out.Add(v);
  });
  return out;
}

Bitmap runContainer16::Or(const Bitmap& b) const {
  Bitmap out = b.Clone();
  forEachRunValue(*this, [&](uint32_t v) { out.Add(v); });
  return out;
}

// A value present in the copy is removed and an absent one added. This toggles correctly because
// the runs do not repeat a value.
Bitmap runContainer16::Xor(const Bitmap& b) const {
  Bitmap out = b.Clone();
  forEachRunValue(*this, [&](uint32_t v) {
    if (!out.CheckedRemove(v)) out.Add(v);
  });
  return out;
}

}  // namespace rivezara::roaring
