// Set algebra of the run container: run lists combined by linear walks, mixed kinds
// through the other operand's values or through 1024-word bitmaps.
#include <fmt/format.h>

#include "roaring/kinds.h"
#include "roaring/sorted.h"

namespace rivezara::roaring {

namespace {

// Appends [start, last] to out, joining it with the last run when they overlap or touch.
void appendRun(std::vector<interval16>& out, int64_t start, int64_t last) {
  // Only the last run is looked at, so callers must deliver runs in ascending order of start. The
  // + 1 is what joins neighbours: with [1, 4] at the back, a start of 5 extends it. The sum is
  // 64-bit, so a run ending at 65535 does not wrap to 0.
  if (!out.empty() && out.back().last() + 1 >= start) {
    // A run lying inside the last one changes nothing: [3, 5] after [1, 9] leaves [1, 9]. The
    // length field holds last - start, so a single value has length 0.
    if (last > out.back().last())
      out.back().length = static_cast<uint16_t>(last - out.back().start);
    return;
  }
  out.push_back(newInterval16Range(start, last));
}

// Calls emit(start, last) for every run of the intersection of two run lists.
template <class Emit>
void intersectWalk(std::span<const interval16> a, std::span<const interval16> b, Emit emit) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    int64_t s = std::max<int64_t>(a[i].start, b[j].start);
    int64_t l = std::min(a[i].last(), b[j].last());
    if (s <= l) emit(s, l);
    // The run that ends first cannot meet anything later in the other list, so it is the one to
    // drop. On equal ends b advances, and a's run then falls behind b's next run and is dropped in
    // the following round without an emit.
    if (a[i].last() < b[j].last()) {
      ++i;
    } else {
      ++j;
    }
  }
}

std::shared_ptr<runContainer16> runsOf(std::vector<interval16> iv) {
  return std::make_shared<runContainer16>(std::move(iv));
}

}  // namespace

std::shared_ptr<runContainer16> runContainer16::union_(const runContainer16& b) const {
  auto x = runs(), y = b.runs();
  std::vector<interval16> out;
  out.reserve(x.size() + y.size());
  size_t i = 0, j = 0;
  while (i < x.size() || j < y.size()) {
    // Takes the run with the smaller start, which gives appendRun the order it needs. The
    // exhaustion test on y comes first so that y[j] is not read past its end. For example {[1, 3],
    // [8, 9]} and {[4, 6]} give {[1, 6], [8, 9]}.
    const interval16& r =
        (j == y.size() || (i < x.size() && x[i].start <= y[j].start)) ? x[i++] : y[j++];
    appendRun(out, r.start, r.last());
  }
  return runsOf(std::move(out));
}

int64_t runContainer16::unionCardinality(const runContainer16& b) const {
  // Values in both operands are counted twice by the sum, so the intersection is taken off once;
  // no union is built.
  return card_ + b.card_ - intersectCardinality(b);
}

std::shared_ptr<runContainer16> runContainer16::intersect(const runContainer16& b) const {
  std::vector<interval16> out;
  intersectWalk(runs(), b.runs(), [&](int64_t s, int64_t l) { appendRun(out, s, l); });
  return runsOf(std::move(out));
}

int64_t runContainer16::intersectCardinality(const runContainer16& b) const {
  int64_t n = 0;
  // Both ends are inclusive, hence the + 1.
  intersectWalk(runs(), b.runs(), [&](int64_t s, int64_t l) { n += l - s + 1; });
  return n;
}

std::shared_ptr<runContainer16> runContainer16::AndNotRunContainer16(
    const runContainer16& b) const {
  auto x = runs(), y = b.runs();
  std::vector<interval16> out;
  // j is kept from run to run and passes only subtracted runs that end before the current one. One
  // that reaches further must stay, as it may cut several runs: [5, 20] trims [1, 6] to [1, 4] and
  // then removes [10, 12] entirely.
  size_t j = 0;
  for (const interval16& r : x) {
    int64_t s = r.start, l = r.last();
    while (j < y.size() && y[j].last() < s) ++j;
    // s is the first value not yet decided. Taking {[12, 13], [18, 25]} from [10, 20] emits [10,
    // 11] and [14, 17], then sets s to 26, past l, so no tail follows.
    for (size_t k = j; k < y.size() && y[k].start <= l && s <= l; ++k) {
      if (y[k].start > s) out.push_back(newInterval16Range(s, y[k].start - 1));
      s = y[k].last() + 1;
    }
    if (s <= l) out.push_back(newInterval16Range(s, l));
  }
  return runsOf(std::move(out));
}

void runContainer16::isubtract(interval16 del) {
  auto iv = runs();
  // The empty test must come first, since back() and front() need a run. A range wholly outside
  // the runs changes nothing.
  if (iv.empty() || del.start > iv.back().last() || del.last() < iv.front().start) return;
  // Runs [lo, hi) touch del; they are replaced by what of them lies outside it.
  size_t lo = 0, hi = iv.size();
  searchResult first = search(del.start);
  // lo is the run holding del.start, or else the next one after it. With runs {[1, 3], [10, 20],
  // [30, 40]} and del [12, 35], lo is 1 and hi is 3; the ends [10, 11] and [36, 40] survive as
  // mid.
  lo = first.whichInterval16 < 0 ? 0 : first.whichInterval16 + !first.alreadyPresent;
  searchResult lastS = search(del.last());
  // When del falls in a gap, hi equals lo: for {[1, 3], [10, 20]} and del [5, 7] both are 1, so
  // nothing is erased or inserted.
  hi = lastS.whichInterval16 + 1;
  std::vector<interval16> mid;
  if (lo < hi) {
    if (iv[lo].start < del.start) mid.push_back(newInterval16Range(iv[lo].start, del.start - 1));
    if (iv[hi - 1].last() > del.last()) {
      mid.push_back(newInterval16Range(del.last() + 1, iv[hi - 1].last()));
    }
  }
  // mid is complete before the list is edited, because erasing would invalidate what iv views. iv
  // must not be read from here on.
  auto& m = iv_.mut();
  m.erase(m.begin() + lo, m.begin() + std::max(lo, hi));
  m.insert(m.begin() + lo, mid.begin(), mid.end());
  // The list was edited directly, so card_ would otherwise keep the count from before the removal.
  recount();
}

std::shared_ptr<runContainer16> runContainer16::invert() const {
  std::vector<interval16> out;
  int64_t invstart = 0;
  for (const interval16& r : runs()) {
    // Each gap before a run becomes a run of the result: {[0, 4], [10, 65535]} gives {[5, 9]}.
    if (r.start > invstart) out.push_back(newInterval16Range(invstart, r.start - 1));
    invstart = std::max(invstart, r.last() + 1);
  }
  // A run ending at 65535 leaves invstart at 65536, which needs the wider type and means there is
  // no tail. An empty container yields the full range.
  if (invstart <= 65535) out.push_back(newInterval16Range(invstart, 65535));
  return runsOf(std::move(out));
}

std::shared_ptr<runContainer16> runContainer16::Not(int64_t firstOfRange, int64_t endx) const {
  // The range is half-open, and an empty one is fatal rather than a no-op.
  if (firstOfRange >= endx) {
    fatal(fmt::format("invalid {} = endx >= firstOfRange == {}", endx, firstOfRange));
  }
  runContainer16 r(std::vector{newInterval16Range(firstOfRange, endx - 1)});
  // Inside the range the complement is kept, outside it the original runs. For {[2, 5]} and the
  // range [4, 8), the first part is [6, 7] and the second [2, 3].
  return invert()->intersect(r)->union_(*AndNotRunContainer16(r));
}

int64_t runContainer16::indexOfIntervalAtOrAfter(int64_t key, int64_t startIndex) const {
  searchOptions opts{startIndex, 0};
  searchResult s = search(key, &opts);
  // A key in a gap gives the run after it, and a key beyond the last run gives the number of runs,
  // so callers must check the index before using it.
  return s.alreadyPresent ? s.whichInterval16 : s.whichInterval16 + 1;
}

std::pair<int64_t, bool> runContainer16::findNextIntervalThatIntersectsStartingFrom(
    int64_t startIndex, int64_t key) const {
  searchOptions opts{startIndex, 0};
  searchResult s = search(key, &opts);
  // An index below startIndex means the key lies ahead of the runs searched, so startIndex itself
  // is the answer. The flag is true only when startIndex equals the number of runs.
  if (s.whichInterval16 >= startIndex) return {s.whichInterval16, false};
  if (startIndex == numberOfRuns()) return {startIndex, true};
  return {startIndex, false};
}

std::shared_ptr<arrayContainer> runContainer16::andArray(const arrayContainer& ac) const {
  auto v = ac.values();
  auto iv = runs();
  std::vector<uint16_t> out;
  out.reserve(v.size());
  // The loop below reads iv[rle] without a bounds check, so it must not be entered with no runs.
  if (iv.empty()) return std::make_shared<arrayContainer>(std::move(out));
  const int64_t n = static_cast<int64_t>(v.size());
  size_t rle = 0;
  for (int64_t pos = 0; pos < n;) {
    uint16_t x = v[pos];
    while (iv[rle].last() < x) {
      // Past the last run no later value can match, as the values ascend.
      if (++rle == iv.size()) return std::make_shared<arrayContainer>(std::move(out));
    }
    if (x < iv[rle].start) {
      // x lies in the gap before the run, so every value below the run's start can be skipped in
      // one jump.
      pos = advanceUntil(v.data(), pos, n, iv[rle].start);
    } else {
      out.push_back(x);
      ++pos;
    }
  }
  return std::make_shared<arrayContainer>(std::move(out));
}

int64_t runContainer16::andArrayCardinality(const arrayContainer& ac) const {
  int64_t n = 0;
  size_t rle = 0;
  auto iv = runs();
  for (uint16_t x : ac.values()) {
    while (rle < iv.size() && iv[rle].last() < x) ++rle;
    if (rle == iv.size()) break;
    n += x >= iv[rle].start;
  }
  return n;
}

int64_t runContainer16::orArrayCardinality(const arrayContainer& ac) const {
  return ac.getCardinality() + card_ - andArrayCardinality(ac);
}

containerPtr runContainer16::orArray(const arrayContainer& ac) const {
  auto r = newBitmapContainerFromRun(*this)->orBitmap(*ac.toBitmapContainer());
  return r;
}

containerPtr runContainer16::xorArray(const arrayContainer& ac) const {
  return toBitmapContainer()->xorBitmap(*ac.toBitmapContainer());
}

containerPtr runContainer16::andBitmapContainer(const bitmapContainer& bc) const {
  return newBitmapContainerFromRun(*this)->andBitmap(bc);
}

int64_t runContainer16::andBitmapContainerCardinality(const bitmapContainer& bc) const {
  int64_t n = 0;
  for (const interval16& r : runs()) {
    // The end is exclusive and can be 65536, which does not fit in 16 bits.
    n += bc.getCardinalityInRange(r.start, static_cast<uint32_t>(r.last() + 1));
  }
  return n;
}

containerPtr runContainer16::orBitmapContainer(const bitmapContainer& bc) const {
  auto mine = newBitmapContainerFromRun(*this);
  auto r = mine->iorBitmap(bc);
  // A null result from iorBitmap means that mine already holds the union; otherwise the returned
  // container replaces it.
  return r ? r : mine;
}

int64_t runContainer16::orBitmapContainerCardinality(const bitmapContainer& bc) const {
  return card_ + bc.cardinality - andBitmapContainerCardinality(bc);
}

containerPtr runContainer16::xorBitmap(const bitmapContainer& bc) const {
  return toBitmapContainer()->xorBitmap(bc);
}

containerPtr runContainer16::and_(const container& o) const {
  // A full container is the identity for intersection, so the result is a copy of o.
  if (isFull()) return o.clone();
  return visit(
      o, [&](const arrayContainer& a) -> containerPtr { return andArray(a); },
      [&](const bitmapContainer& b) { return andBitmapContainer(b); },
      [&](const runContainer16& r) -> containerPtr { return intersect(r); });
}

// A null return means this container now holds the result; otherwise the caller must use the
// returned container instead. The array case returns a new array and leaves this one as it was.
containerPtr runContainer16::iand(const container& o) {
  if (isFull()) return o.clone();
  return visit(
      o, [&](const arrayContainer& a) -> containerPtr { return andArray(a); },
      [&](const bitmapContainer& b) -> containerPtr {
        // The intersection may come back as another kind of container, so it is turned into runs
        // before being stored here.
        auto r = newRunContainer16FromContainer(*andBitmapContainer(b));
        setRuns(r->iv_.copy());
        return nullptr;
      },
      [&](const runContainer16& r) -> containerPtr {
        setRuns(intersect(r)->iv_.copy());
        return nullptr;
      });
}

containerPtr runContainer16::andNot(const container& o) const {
  return visit(
      o,
      [&](const arrayContainer& a) {
        return toBitmapContainer()->andNotBitmap(*a.toBitmapContainer());
      },
      [&](const bitmapContainer& b) { return toBitmapContainer()->andNotBitmap(b); },
      [&](const runContainer16& r) -> containerPtr { return AndNotRunContainer16(r); });
}

containerPtr runContainer16::iandNot(const container& o) {
  auto rest = visit(
      o,
      [&](const arrayContainer& a) { return AndNotRunContainer16(*newRunContainer16FromArray(a)); },
      [&](const bitmapContainer& b) {
        auto mine = toBitmapContainer();
        mine->iandNotBitmapSurely(b);
        return newRunContainer16FromBitmapContainer(*mine);
      },
      [&](const runContainer16& r) { return AndNotRunContainer16(r); });
  // The difference is complete before the runs are replaced, so every kind of operand leaves a run
  // container in place and the return is null.
  setRuns(rest->iv_.copy());
  return nullptr;
}

containerPtr runContainer16::or_(const container& o) const {
  if (isFull()) return clone();
  return visit(
      o, [&](const arrayContainer& a) { return orArray(a); },
      [&](const bitmapContainer& b) { return orBitmapContainer(b); },
      [&](const runContainer16& r) -> containerPtr { return union_(r); });
}

containerPtr runContainer16::ior(const container& o) {
  // Nothing can be added to a full container, so the operand is not even visited.
  if (isFull()) return nullptr;
  visit(
      o,
      [&](const arrayContainer& a) {
        for (uint16_t v : a.values()) Add(v);
      },
      [&](const bitmapContainer& b) {
        setRuns(union_(*newRunContainer16FromBitmapContainer(b))->iv_.copy());
      },
      [&](const runContainer16& r) { setRuns(union_(r)->iv_.copy()); });
  return nullptr;
}

containerPtr runContainer16::xor_(const container& o) const {
  return visit(
      o, [&](const arrayContainer& a) { return xorArray(a); },
      [&](const bitmapContainer& b) { return xorBitmap(b); },
      [&](const runContainer16& r) {
        return toBitmapContainer()->xorBitmap(*r.toBitmapContainer());
      });
}

int64_t runContainer16::andCardinality(const container& o) const {
  return visit(
      o, [&](const arrayContainer& a) { return andArrayCardinality(a); },
      [&](const bitmapContainer& b) { return andBitmapContainerCardinality(b); },
      [&](const runContainer16& r) { return intersectCardinality(r); });
}

int64_t runContainer16::orCardinality(const container& o) const {
  return visit(
      o, [&](const arrayContainer& a) { return orArrayCardinality(a); },
      [&](const bitmapContainer& b) { return orBitmapContainerCardinality(b); },
      [&](const runContainer16& r) { return unionCardinality(r); });
}

// Counts the whole intersection and does not stop at the first common value.
bool runContainer16::intersects(const container& o) const { return andCardinality(o) > 0; }

containerPtr runContainer16::iaddRange(int64_t firstOfRange, int64_t endx) {
  if (firstOfRange >= endx) fatal(fmt::format("invalid {} = endx >= firstOfRange", endx));
  // endx is exclusive while runs store their last value, so [5, 8) becomes the run [5, 7]. An endx
  // of 65536 reaches the top value.
  runContainer16 r(std::vector{newInterval16Range(firstOfRange, endx - 1)});
  setRuns(union_(r)->iv_.copy());
  return nullptr;
}

containerPtr runContainer16::iremoveRange(int64_t firstOfRange, int64_t endx) {
  if (firstOfRange >= endx) {
    fatal(fmt::format("request to iremove empty set [{}, {}), nothing to do.", firstOfRange, endx));
  }
  isubtract(newInterval16Range(firstOfRange, endx - 1));
  return nullptr;
}

containerPtr runContainer16::not_(int64_t firstOfRange, int64_t endx) const {
  if (firstOfRange >= endx) {
    fatal(fmt::format("invalid {} = endx >= firstOfRange = {}", endx, firstOfRange));
  }
  return Not(firstOfRange, endx);
}

containerPtr runContainer16::inot(int64_t firstOfRange, int64_t endx) {
  // Despite the in-place form, this container stays unchanged and the result is the returned one.
  return not_(firstOfRange, endx);
}

}  // namespace rivezara::roaring
