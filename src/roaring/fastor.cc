// The union of many bitmaps: chunks present in several inputs are ORed into one bitmap
// container without counting, and one repair pass counts each once and gives it the kind
// its count calls for.
#include "roaring/bitmap.h"
#include "roaring/kinds.h"

namespace rivezara::roaring {

namespace {

// The accumulating side of a chunk: a bitmap container, or a full run which absorbs all.
containerPtr lazyTarget(const container& c) {
  if (c.containerType() == arrayContype) {
    return static_cast<const arrayContainer&>(c).toBitmapContainer();
  }
  if (c.containerType() == run16Contype && !c.isFull()) {
    return static_cast<const runContainer16&>(c).toBitmapContainer();
  }
  return nullptr;
}

// Two arrays whose union certainly fits an array are merged directly: the repair pass
// would turn their bitmap back into an array anyway.
bool smallArrays(const container& c1, const container& c2) {
  return c1.containerType() == arrayContype && c2.containerType() == arrayContype &&
         c1.getCardinality() + c2.getCardinality() <= arrayDefaultMaxSize;
}

Bitmap lazyOR(const Bitmap& x1, const Bitmap& x2) {
  Bitmap answer;
  roaringArray& out = answer.highlowcontainer;
  const roaringArray &ra = x1.highlowcontainer, &rb = x2.highlowcontainer;
  int64_t pos1 = 0, pos2 = 0;
  while (pos1 < ra.size() && pos2 < rb.size()) {
    uint16_t s1 = ra.keys[pos1], s2 = rb.keys[pos2];
    if (s1 < s2) {
      out.appendCopy(ra, pos1++);
    } else if (s2 < s1) {
      out.appendCopy(rb, pos2++);
    } else {
      const container &c1 = ra.getContainerAtIndex(pos1), &c2 = rb.getContainerAtIndex(pos2);
      if (smallArrays(c1, c2)) {
        out.appendContainer(s1, c1.or_(c2), false);
      } else {
        containerPtr t = lazyTarget(c1);
        out.appendContainer(s1, (t ? *t : c1).lazyOR(c2), false);
      }
      ++pos1;
      ++pos2;
    }
  }
  if (pos1 == ra.size()) {
    out.appendCopyMany(rb, pos2, rb.size());
  } else {
    out.appendCopyMany(ra, pos1, ra.size());
  }
  return answer;
}

void lazyIOR(Bitmap& x1, const Bitmap& x2) {
  roaringArray& ra = x1.highlowcontainer;
  const roaringArray& rb = x2.highlowcontainer;
  int64_t pos1 = 0, pos2 = 0, length1 = ra.size();
  while (pos1 < length1 && pos2 < rb.size()) {
    uint16_t s1 = ra.keys[pos1], s2 = rb.keys[pos2];
    if (s1 < s2) {
      ++pos1;
    } else if (s2 < s1) {
      ra.insertNewKeyValueAt(pos1, s2, rb.getContainerAtIndex(pos2).clone());
      ++pos1;
      ++pos2;
      ++length1;
    } else if (smallArrays(ra.getContainerAtIndex(pos1), rb.getContainerAtIndex(pos2))) {
      ra.storeResult(pos1, ra.getWritableContainerAtIndex(pos1).ior(rb.getContainerAtIndex(pos2)));
      ++pos1;
      ++pos2;
    } else {
      if (containerPtr t = lazyTarget(ra.getContainerAtIndex(pos1))) {
        ra.containers[pos1] = std::move(t);
        ra.needCopyOnWrite[pos1] = false;
      }
      ra.storeResult(pos1,
                     ra.getWritableContainerAtIndex(pos1).lazyIOR(rb.getContainerAtIndex(pos2)));
      ra.needCopyOnWrite[pos1] = false;
      ++pos1;
      ++pos2;
    }
  }
  if (pos1 == length1) ra.appendCopyMany(rb, pos2, rb.size());
}

// Every bitmap container gets its count and the kind that count calls for, so that the
// result can always be written in the portable form.
void repairAfterLazy(Bitmap& b) {
  roaringArray& ra = b.highlowcontainer;
  for (int64_t i = 0; i < ra.size(); ++i) {
    if (ra.getContainerAtIndex(i).containerType() != bitmapContype) continue;
    auto& bc = static_cast<const bitmapContainer&>(ra.getContainerAtIndex(i));
    if (bc.cardinality != invalidCardinality && bc.cardinality > arrayDefaultMaxSize &&
        bc.cardinality < maxCapacity) {
      continue;
    }
    auto& w = static_cast<bitmapContainer&>(ra.getWritableContainerAtIndex(i));
    if (w.cardinality == invalidCardinality) w.computeCardinality();
    if (w.cardinality <= arrayDefaultMaxSize) {
      ra.containers[i] = w.toArrayContainer();
    } else if (w.cardinality == maxCapacity) {
      ra.containers[i] = newRunContainer16Range(0, 65535);
    }
  }
}

}  // namespace

Bitmap FastOr(std::span<const Bitmap* const> bitmaps) {
  if (bitmaps.empty()) return Bitmap();
  if (bitmaps.size() == 1) return bitmaps[0]->Clone();
  Bitmap answer = lazyOR(*bitmaps[0], *bitmaps[1]);
  for (size_t i = 2; i < bitmaps.size(); ++i) lazyIOR(answer, *bitmaps[i]);
  repairAfterLazy(answer);
  return answer;
}

}  // namespace rivezara::roaring
