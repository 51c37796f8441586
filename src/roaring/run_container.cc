/*
 * Stores a set of 16-bit values as runs and implements its lookup, single-value edits, iteration
 * and conversion to and from the array and bitmap kinds. Single edits use search to find the run,
 * then adjust the runs and card_ together, while runs handed over whole are counted by recount.
 * The code relies on runs being ascending, disjoint and never touching, so Add merges neighbours
 * that it joins. Iterators hold the container through a shared pointer, so it must be owned by a
 * shared_ptr before one is requested.
 */
#include <fmt/format.h>

#include <bit>
#include <cstring>

#include "roaring/iterators.h"
#include "roaring/kinds.h"
#include "roaring/words.h"

namespace rivezara::roaring {

namespace {

std::shared_ptr<const runContainer16> selfOf(const runContainer16* r) {
  return std::static_pointer_cast<const runContainer16>(r->shared_from_this());
}

// Iterators keep their container alive and re-check the run list at every step.
class runReverseIterator16 final : public shortIterable {
 public:
  explicit runReverseIterator16(std::shared_ptr<const runContainer16> rc) : rc_(std::move(rc)) {}
  bool hasNext() override {
    auto runs = rc_->runs();
    if (curIndex_ == -2) return !runs.empty();
    if (curIndex_ < 0 || curIndex_ >= static_cast<int64_t>(runs.size())) return false;
    return curPosInIndex_ > 0 || curIndex_ > 0;
  }
  uint16_t next() override {
    if (!hasNext()) fatal("no next available");
    auto runs = rc_->runs();
    if (curIndex_ == -2) {
      curIndex_ = static_cast<int64_t>(runs.size()) - 1;
      curPosInIndex_ = runs[curIndex_].length;
    } else if (curPosInIndex_ > 0) {
      --curPosInIndex_;
    } else {
      --curIndex_;
      curPosInIndex_ = runs[curIndex_].length;
    }
    return static_cast<uint16_t>(runs[curIndex_].start + curPosInIndex_);
  }

 private:
  std::shared_ptr<const runContainer16> rc_;
  // -2 until the first next(), which then jumps to the end of the last run; afterwards the index
  // of the current run.
  int64_t curIndex_ = -2;
  uint16_t curPosInIndex_ = 0;
};

class manyRunIterator16 final : public manyIterable {
 public:
  explicit manyRunIterator16(std::shared_ptr<const runContainer16> rc) : rc_(std::move(rc)) {}
  int64_t nextMany(uint32_t hs, std::span<uint32_t> buf) override {
    auto runs = rc_->runs();
    size_t n = 0;
    while (n < buf.size() && next_ < runs.size()) {
      const interval16& r = runs[next_];
      // For the run 10 to 14 with two values delivered, left is 14 - 12 + 1 = 3. A buffer with
      // room for two takes 12 and 13, and pos_ becomes 4 so the next call resumes at 14.
      int64_t left = r.last() - (r.start + pos_) + 1;
      int64_t m = std::min<int64_t>(left, static_cast<int64_t>(buf.size() - n));
      uint32_t base = hs | (uint32_t{r.start} + pos_);
      for (int64_t t = 0; t < m; ++t) buf[n + t] = base + static_cast<uint32_t>(t);
      n += m;
      pos_ += m;
      if (m == left) {
        ++next_;
        pos_ = 0;
      }
    }
    return static_cast<int64_t>(n);
  }

 private:
  std::shared_ptr<const runContainer16> rc_;
  size_t next_ = 0;  // run being delivered
  int64_t pos_ = 0;  // values of it already delivered
};

}  // namespace

bool runIterator16::hasNext() {
  // An iterator without a container behaves as an empty one.
  if (rc == nullptr) return false;
  auto runs = rc->runs();
  if (curIndex < 0) return !runs.empty();
  if (curIndex >= static_cast<int64_t>(runs.size())) return false;
  return int64_t{curPosInIndex} < runs[curIndex].length ||
         curIndex + 1 < static_cast<int64_t>(runs.size());
}

uint16_t runIterator16::next() {
  if (!hasNext()) fatal("no Next available");
  auto runs = rc->runs();
  if (curIndex < 0) {
    curIndex = 0;
  } else {
    if (curPosInIndex < runs[curIndex].length) {
      ++curPosInIndex;
    } else {
      curPosInIndex = 0;
      ++curIndex;
    }
    ++curSeq;
  }
  return static_cast<uint16_t>(runs[curIndex].start + curPosInIndex);
}

// The second number is the stored length, not the last value: the run 10 to 14 prints as [10, 4].
std::string interval16::String() const { return fmt::format("[{}, {}]", start, length); }

// Both bounds are inclusive, so 5 to 9 becomes {5, 4} and the full range 0 to 65535 still fits in
// 16 bits. Only the order is checked; callers keep the bounds within 0 to 65535.
interval16 newInterval16Range(int64_t start, int64_t last) {
  if (last < start) fatal(fmt::format("last ({}) cannot be smaller than start ({})", last, start));
  return interval16{static_cast<uint16_t>(start), static_cast<uint16_t>(last - start)};
}

runContainer16::runContainer16(std::vector<interval16> iv) : iv_(std::move(iv)) { recount(); }

// The runs are taken as given, so the caller must pass them sorted and with a gap between
// neighbours.
void runContainer16::setRuns(std::vector<interval16> iv) {
  iv_.mut() = std::move(iv);
  recount();
}

void runContainer16::recount() {
  card_ = 0;
  for (const interval16& r : runs()) card_ += r.runlen();
}

std::shared_ptr<runContainer16> newRunContainer16Range(uint16_t start, uint16_t last) {
  return std::make_shared<runContainer16>(std::vector{newInterval16Range(start, last)});
}

// Extends the open run, or closes it at a gap; a duplicate changes nothing. For 3, 4, 5, 9 the
// open run grows to {3, 2}, and 9 stores it and opens {9, 0}.
void addHelper16::add(uint16_t cur, uint16_t prev, size_t i) {
  if (cur == prev + 1) {
    ++runlen;
    ++actuallyAdded;
  } else if (cur < prev) {
    fatal(fmt::format(
        "newRunContainer16FromVals sees unsorted vals; vals[{}]=cur={} < prev={}. Sort your "
        "vals before calling us with alreadySorted == true.",
        i, cur, prev));
  } else if (cur != prev) {
    ++actuallyAdded;
    storeIval(runstart, runlen);
    runstart = cur;
    runlen = 0;
  }
}

std::shared_ptr<runContainer16> newRunContainer16FromArray(const arrayContainer& ac) {
  auto v = ac.values();
  addHelper16 ah;
  ah.rc = std::make_shared<runContainer16>();
  if (!v.empty()) {
    ah.runstart = v[0];
    ah.actuallyAdded = 1;
    for (size_t i = 1; i < v.size(); ++i) ah.add(v[i], v[i - 1], i);
    // add stores a run only when a later value leaves a gap, so the last one is still open here.
    ah.storeIval(ah.runstart, ah.runlen);
  }
  ah.rc->setRuns(std::move(ah.m));
  return ah.rc;
}

std::shared_ptr<runContainer16> newRunContainer16FromBitmapContainer(const bitmapContainer& bc) {
  std::vector<interval16> iv;
  iv.reserve(bc.numberOfRuns());
  const uint64_t* w = bc.words();
  int64_t wordCtr = 0;
  uint64_t curWord = w[0];
  while (true) {
    while (curWord == 0 && wordCtr < 1023) curWord = w[++wordCtr];
    if (curWord == 0) break;
    int64_t runStart = 64 * wordCtr + countTrailingZeros(curWord);
    // Fills the zeros below the run so that its end is the first zero bit. For 1001100 the run
    // starts at bit 2, ones is 1001111 and the first zero is bit 4, giving 2 to 3. Clearing the
    // low ones below then leaves 1000000 for the next round.
    uint64_t ones = curWord | (curWord - 1);
    while (ones == ~uint64_t{0} && wordCtr < 1023) ones = w[++wordCtr];
    // Still all ones means the last word was reached, so the run extends to the top value and
    // there is no zero bit to look for.
    if (ones == ~uint64_t{0}) {
      iv.push_back(newInterval16Range(runStart, 65535));
      break;
    }
    int64_t runEnd = 64 * wordCtr + countTrailingZeros(~ones);
    iv.push_back(newInterval16Range(runStart, runEnd - 1));
    curWord = ones & (ones + 1);
  }
  return std::make_shared<runContainer16>(std::move(iv));
}

std::shared_ptr<runContainer16> newRunContainer16FromContainer(const container& c) {
  return visit(
      c, [](const arrayContainer& a) { return newRunContainer16FromArray(a); },
      [](const bitmapContainer& b) { return newRunContainer16FromBitmapContainer(b); },
      [](const runContainer16& r) { return std::static_pointer_cast<runContainer16>(r.clone()); });
}

// Finds the last run that starts at or before key, or -1 if there is none, and whether it holds
// key. With runs 10 to 14 and 20 to 20, key 17 gives {0, false} and key 5 gives {-1, false}. Add
// relies on this index to find both neighbours of a missing value.
searchResult runContainer16::search(int64_t key, const searchOptions* opts) const {
  auto iv = runs();
  int64_t n = static_cast<int64_t>(iv.size());
  if (n == 0) return {-1, false};
  int64_t lo = 0, hi = n;
  if (opts != nullptr) {
    lo = opts->startIndex;
    if (opts->endxIndex > 0) hi = opts->endxIndex;
  }
  while (lo < hi) {
    int64_t mid = lo + (hi - lo) / 2;
    if (key < iv[mid].start) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  if (lo == n) return {lo - 1, key <= iv[n - 1].last()};
  if (lo == 0) return {-1, false};
  // With a window, lo - 1 may be the run just before startIndex, which the loop never compared, so
  // its start is tested too.
  return {lo - 1, iv[lo - 1].start <= key && key <= iv[lo - 1].last()};
}

bool runContainer16::Add(uint16_t k) {
  searchResult s = search(k);
  if (s.alreadyPresent) return false;
  auto& iv = iv_.mut();
  ++card_;
  int64_t n = static_cast<int64_t>(iv.size());
  int64_t w = s.whichInterval16;
  if (w == -1) {
    // k + 1 is computed as int, so 65535 gives 65536 and cannot match a start of 0.
    if (n > 0 && iv[0].start == k + 1) {
      iv[0].start = k;
      ++iv[0].length;
    } else {
      iv.insert(iv.begin(), interval16{k, 0});
    }
    return true;
  }
  if (w >= n - 1) {
    if (iv[n - 1].last() + 1 == k) {
      ++iv[n - 1].length;
    } else {
      iv.push_back({k, 0});
    }
    return true;
  }
  interval16& left = iv[w];
  interval16& right = iv[w + 1];
  // k fills a gap of one value, so both runs become one. Adding 5 to 3 to 4 and 6 to 8 sets the
  // length to 8 - 3 = 5 and drops the right run.
  if (left.last() + 1 == k && right.start == k + 1) {
    left.length = static_cast<uint16_t>(right.last() - left.start);
    iv.erase(iv.begin() + w + 1);
  } else if (left.last() + 1 == k) {
    ++left.length;
  } else if (right.start == k + 1) {
    right.start = k;
    ++right.length;
  } else {
    iv.insert(iv.begin() + w + 1, interval16{k, 0});
  }
  return true;
}

bool runContainer16::removeKey(uint16_t key) {
  searchResult s = search(key);
  if (!s.alreadyPresent) return false;
  deleteAt(s.whichInterval16, static_cast<uint16_t>(key - runs()[s.whichInterval16].start));
  return true;
}

// Removes the value at offset pos of run ci; pos must not exceed the run's length.
void runContainer16::deleteAt(int64_t ci, uint16_t pos) {
  auto& iv = iv_.mut();
  --card_;
  interval16& r = iv[ci];
  if (r.length == 0) {
    iv.erase(iv.begin() + ci);
  } else if (pos == 0) {
    ++r.start;
    --r.length;
  } else if (pos == r.length) {
    --r.length;
  } else {
    // The right part must be built before r is shortened, since last() depends on length, and r
    // may dangle after the insert. Removing offset 2 from 10 to 14 leaves {10, 1} and {13, 1}.
    interval16 right = newInterval16Range(int64_t{r.start} + pos + 1, r.last());
    r.length = static_cast<uint16_t>(pos - 1);
    iv.insert(iv.begin() + ci + 1, right);
  }
}

bool runContainer16::isFull() const {
  auto iv = runs();
  // Touching runs are always merged, so a full container can only be this single run.
  return iv.size() == 1 && iv[0].start == 0 && iv[0].length == 65535;
}

// An empty container also gives 0, so callers must tell that apart from a stored 0.
uint16_t runContainer16::minimum() const { return iv_.empty() ? 0 : iv_[0].start; }
uint16_t runContainer16::maximum() const {
  return iv_.empty() ? 0 : static_cast<uint16_t>(iv_[iv_.size() - 1].last());
}

// Counts the values at or below x. With runs 10 to 14 and 20 to 20, x = 12 gives 3 and x = 17
// gives 5.
int64_t runContainer16::rank(uint16_t x) const {
  int64_t n = 0;
  for (const interval16& r : runs()) {
    if (x < r.start) break;
    if (x <= r.last()) return n + (x - r.start) + 1;
    n += r.runlen();
  }
  return n;
}

// j counts from zero, so it must be below the cardinality.
int64_t runContainer16::selectInt16(uint16_t j) const {
  int64_t left = j;
  for (const interval16& r : runs()) {
    if (left < r.runlen()) return r.start + left;
    left -= r.runlen();
  }
  fatal(fmt::format("Cannot select {} since Cardinality is {}", j, card_));
}

std::vector<uint16_t> runContainer16::AsSlice() const {
  std::vector<uint16_t> out;
  out.reserve(card_);
  for (const interval16& r : runs()) {
    // v is wider than 16 bits so that the loop can step past 65535 and end.
    for (int64_t v = r.start; v <= r.last(); ++v) out.push_back(static_cast<uint16_t>(v));
  }
  return out;
}

void runContainer16::fillLeastSignificant16bits(uint32_t* out, int64_t i, uint32_t mask) const {
  for (const interval16& r : runs()) {
    for (int64_t v = r.start; v <= r.last(); ++v) out[i++] = mask | static_cast<uint32_t>(v);
  }
}

std::shared_ptr<bitmapContainer> runContainer16::toBitmapContainer() const {
  auto bc = std::make_shared<bitmapContainer>();
  uint64_t* w = bc->mutableWords();
  for (const interval16& r : runs()) setBitmapRange(w, r.start, r.last() + 1);
  // The bits were set directly in the words, so the count is taken afterwards.
  bc->computeCardinality();
  return bc;
}

std::shared_ptr<arrayContainer> runContainer16::toArrayContainer() const {
  return std::make_shared<arrayContainer>(AsSlice());
}

containerPtr runContainer16::toEfficientContainer() const {
  // Null tells the caller to keep this container; a tie in size also stays with runs.
  if (runIsSmallest(baseRc16Size + perIntervalRc16Size * numberOfRuns(), card_)) return nullptr;
  if (card_ > arrayDefaultMaxSize) return newBitmapContainerFromRun(*this);
  return toArrayContainer();
}

containerPtr runContainer16::clone() const { return std::make_shared<runContainer16>(iv_.copy()); }

bool runContainer16::equals(const container& o) const {
  if (o.containerType() == run16Contype) {
    if (&o == this) return true;
    auto a = runs(), b = static_cast<const runContainer16&>(o).runs();
    // Equal sets have identical runs because neighbours never touch, so comparing the runs is
    // enough.
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }
  if (o.getCardinality() != card_) return false;
  auto mine = getShortIterator();
  auto theirs = o.getShortIterator();
  while (mine->hasNext()) {
    if (!theirs->hasNext() || theirs->next() != mine->next()) return false;
  }
  return true;
}

std::unique_ptr<manyIterable> runContainer16::getManyIterator() const {
  return std::make_unique<manyRunIterator16>(selfOf(this));
}
std::unique_ptr<shortIterable> runContainer16::getReverseIterator() const {
  return std::make_unique<runReverseIterator16>(selfOf(this));
}
std::unique_ptr<shortIterable> runContainer16::getShortIterator() const {
  return std::make_unique<runIterator16>(selfOf(this));
}

// Stays in run form whatever the resulting size; null says the result is in this container.
containerPtr runContainer16::iaddReturnMinimized(uint16_t x) {
  Add(x);
  return nullptr;
}
containerPtr runContainer16::iremoveReturnMinimized(uint16_t x) {
  removeKey(x);
  return nullptr;
}

// Shifts every value up by x and splits the result at 65536, the second part restarting from 0.
// The run 65530 to 65535 with x = 3 becomes 65533 to 65535 in the first and 0 to 2 in the second.
// Either part may be empty but is never null.
std::pair<containerPtr, containerPtr> runContainer16::addOffset(uint16_t x) const {
  std::vector<interval16> low, high;
  for (const interval16& r : runs()) {
    int64_t s = int64_t{r.start} + x, e = s + r.length;
    if (e <= 65535) {
      low.push_back(newInterval16Range(s, e));
    } else if (s <= 65535) {
      low.push_back(newInterval16Range(s, 65535));
      high.push_back(newInterval16Range(0, e - 65536));
    } else {
      high.push_back(newInterval16Range(s - 65536, e - 65536));
    }
  }
  return {std::make_shared<runContainer16>(std::move(low)),
          std::make_shared<runContainer16>(std::move(high))};
}

std::string runContainer16::String() const {
  std::string s = "runContainer16{";
  auto iv = runs();
  for (size_t i = 0; i < iv.size(); ++i) {
    fmt::format_to(std::back_inserter(s), "{}:[{}, {}], ", i, iv[i].start, iv[i].last());
  }
  return s + "}";
}

// Writes the run count in two bytes, then four bytes for each run, so two runs take 10 bytes. The
// returned view points into scratch and lasts only while scratch is unchanged.
std::string_view runContainer16::payload(std::string& scratch) const {
  // The stored pairs are the in-memory runs on a little-endian host.
  static_assert(std::endian::native == std::endian::little);
  auto iv = runs();
  // Runs that never touch number at most 32768, so the count fits.
  auto r = static_cast<uint16_t>(iv.size());
  scratch.resize(2 + 4 * iv.size());
  std::memcpy(scratch.data(), &r, 2);
  std::memcpy(scratch.data() + 2, iv.data(), 4 * iv.size());
  return scratch;
}

}  // namespace rivezara::roaring
