/*
 * Turns operations on 32-bit values into a key lookup in highlowcontainer followed by a call on
 * the container found. Single-value changes to an existing key fetch a writable container, run an
 * operation that may hand back a replacement, and pass its result to storeResult at the same
 * index. Counting, ranking and export walk the containers in key order, while the iterators refer
 * to the live array and hold one container iterator at a time.
 */
#include "roaring/bitmap.h"

#include <fmt/format.h>

#include "roaring/kinds.h"

namespace rivezara::roaring {

const errors::Error errCorruptedStream =
    errors::Error::New("insufficient/odd number of stored bytes, corrupted stream detected");

namespace {

uint16_t highbits(uint32_t x) { return static_cast<uint16_t>(x >> 16); }
uint16_t lowbits(uint32_t x) { return static_cast<uint16_t>(x & 0xffff); }

// Iterators read the bitmap live and keep the current container alive; a change in
// between makes them see the new state, never freed memory.
class intIterator final : public IntIterable {
 public:
  // On an empty bitmap a reverse iterator starts at -1 and a forward one at 0; init finds both out
  // of range and leaves iter_ null, which means the end.
  intIterator(const roaringArray& ra, bool reverse)
      : ra_(ra), reverse_(reverse), pos_(reverse ? ra.size() - 1 : 0) {
    init();
  }
  bool HasNext() override {
    settle();
    return iter_ != nullptr;
  }
  uint32_t Next() override {
    if (!HasNext()) fatal("Next called on an exhausted bitmap iterator");
    // HasNext has already settled on a container with a value left, so hs_ belongs to the same
    // container as iter_.
    return hs_ | iter_->next();
  }

 private:
  void init() {
    iter_.reset();
    if (pos_ < 0 || pos_ >= ra_.size()) return;
    const container& c = ra_.getContainerAtIndex(pos_);
    iter_ = reverse_ ? c.getReverseIterator() : c.getShortIterator();
    hs_ = uint32_t{ra_.getKeyAtIndex(pos_)} << 16;
  }
  // Moves to the next container while the current one has no further value.
  void settle() {
    while (iter_ != nullptr && !iter_->hasNext()) {
      pos_ += reverse_ ? -1 : 1;
      init();
    }
  }

  // Held by reference, so the bitmap must outlive the iterator.
  const roaringArray& ra_;
  bool reverse_;
  int64_t pos_;
  uint32_t hs_ = 0;
  std::unique_ptr<shortIterable> iter_;
};

class manyIntIterator final : public ManyIntIterable {
 public:
  explicit manyIntIterator(const roaringArray& ra) : ra_(ra) { init(); }
  int64_t NextMany(std::span<uint32_t> buf) override {
    size_t n = 0;
    while (n < buf.size() && iter_ != nullptr) {
      int64_t got = iter_->nextMany(hs_, buf.subspan(n));
      // Zero is taken to mean that the container is used up. With containers of 3 and 4 values and
      // room for 5, the calls give 3, 0 and 2, and the next NextMany resumes inside the second
      // container. A return below the buffer size therefore means the end.
      if (got == 0) {
        ++pos_;
        init();
      }
      n += got;
    }
    return static_cast<int64_t>(n);
  }

 private:
  void init() {
    iter_.reset();
    if (pos_ >= ra_.size()) return;
    iter_ = ra_.getContainerAtIndex(pos_).getManyIterator();
    hs_ = uint32_t{ra_.getKeyAtIndex(pos_)} << 16;
  }

  const roaringArray& ra_;
  int64_t pos_ = 0;
  uint32_t hs_ = 0;
  std::unique_ptr<manyIterable> iter_;
};

}  // namespace

Bitmap NewBitmap() { return Bitmap(); }

void Bitmap::Add(uint32_t x) {
  roaringArray& ra = highlowcontainer;
  int64_t i = ra.getIndex(highbits(x));
  if (i >= 0) {
    ra.storeResult(i, ra.getWritableContainerAtIndex(i).iaddReturnMinimized(lowbits(x)));
    return;
  }
  auto ac = std::make_shared<arrayContainer>();
  ac->iadd(lowbits(x));
  // A missing key is reported as -position - 1, which keeps position 0 distinct from a hit at
  // index 0: -3 means insert at 2.
  ra.insertNewKeyValueAt(-i - 1, highbits(x), std::move(ac));
}

bool Bitmap::CheckedAdd(uint32_t x) {
  roaringArray& ra = highlowcontainer;
  int64_t i = ra.getIndex(highbits(x));
  if (i < 0) {
    Add(x);
    return true;
  }
  container& c = ra.getWritableContainerAtIndex(i);
  // The count must be taken before the add, which may change c in place.
  int64_t before = c.getCardinality();
  ra.storeResult(i, c.iaddReturnMinimized(lowbits(x)));
  // Looked up again by index, because storeResult may have put another container in the place of
  // c.
  return ra.containers[i]->getCardinality() > before;
}

void Bitmap::AddMany(std::span<const uint32_t> values) {
  roaringArray& ra = highlowcontainer;
  int64_t pos = -1;
  uint32_t prevKey = 0;
  for (uint32_t x : values) {
    uint16_t key = highbits(x);
    // The test on pos covers the first value, whose key may be 0 and so equal the initial prevKey.
    // After that, neighbours with the same key skip the lookup, so grouped input is cheaper.
    if (pos < 0 || key != prevKey) {
      Add(x);
      // Add may have inserted the key and shifted later entries, so the position is looked up
      // afresh.
      pos = ra.getIndex(key);
      prevKey = key;
      continue;
    }
    ra.storeResult(pos, ra.getWritableContainerAtIndex(pos).iaddReturnMinimized(lowbits(x)));
  }
}

void Bitmap::Remove(uint32_t x) { CheckedRemove(x); }

bool Bitmap::CheckedRemove(uint32_t x) {
  roaringArray& ra = highlowcontainer;
  int64_t i = ra.getIndex(highbits(x));
  if (i < 0) return false;
  container& c = ra.getWritableContainerAtIndex(i);
  int64_t before = c.getCardinality();
  ra.storeResult(i, c.iremoveReturnMinimized(lowbits(x)));
  int64_t after = ra.containers[i]->getCardinality();
  // An empty container must not stay, since IsEmpty looks only at the number of entries and
  // Minimum reads the first one. Stored containers are non-empty, so reaching zero also proves
  // that x was removed.
  if (after == 0) {
    ra.removeAtIndex(i);
    return true;
  }
  return after < before;
}

bool Bitmap::Contains(uint32_t x) const {
  const container* c = highlowcontainer.getContainer(highbits(x));
  return c != nullptr && c->contains(lowbits(x));
}

uint64_t Bitmap::GetCardinality() const {
  uint64_t n = 0;
  for (const containerPtr& c : highlowcontainer.containers) n += c->getCardinality();
  return n;
}

uint64_t Bitmap::Rank(uint32_t x) const {
  const roaringArray& ra = highlowcontainer;
  uint64_t sum = 0;
  for (int64_t i = 0; i < ra.size(); ++i) {
    uint16_t key = ra.getKeyAtIndex(i);
    // Keys ascend, so this container and those after it hold only values above x.
    if (key > highbits(x)) return sum;
    if (key < highbits(x)) {
      sum += ra.getContainerAtIndex(i).getCardinality();
    } else {
      return sum + ra.getContainerAtIndex(i).rank(lowbits(x));
    }
  }
  return sum;
}

errors::Result<uint32_t> Bitmap::Select(uint32_t x) const {
  uint64_t count = GetCardinality();
  // x counts from zero: a bitmap of 3 values accepts 0 to 2.
  if (x >= count) {
    return errors::Errorf("can't find {}th integer in a bitmap with only {} items", x, count);
  }
  const roaringArray& ra = highlowcontainer;
  uint32_t remaining = x;
  for (int64_t i = 0; i < ra.size(); ++i) {
    const container& c = ra.getContainerAtIndex(i);
    auto card = static_cast<uint32_t>(c.getCardinality());
    // Skips whole containers. With counts 100 and 50, x = 120 leaves 20 after the first, and
    // selectInt(20) answers from the second. A container holds at most 65536 values, so the
    // remainder passed on fits in 16 bits.
    if (remaining >= card) {
      remaining -= card;
    } else {
      return (uint32_t{ra.getKeyAtIndex(i)} << 16) +
             static_cast<uint32_t>(c.selectInt(static_cast<uint16_t>(remaining)));
    }
  }
  return errors::Errorf("can't find {}th integer in a bitmap with only {} items", x, count);
}

uint32_t Bitmap::Minimum() const {
  if (IsEmpty()) fatal("Minimum of an empty bitmap");
  return (uint32_t{highlowcontainer.keys.front()} << 16) |
         highlowcontainer.containers.front()->minimum();
}

uint32_t Bitmap::Maximum() const {
  if (IsEmpty()) fatal("Maximum of an empty bitmap");
  return (uint32_t{highlowcontainer.keys.back()} << 16) |
         highlowcontainer.containers.back()->maximum();
}

std::vector<uint32_t> Bitmap::ToArray() const {
  std::vector<uint32_t> out(GetCardinality());
  int64_t pos = 0;
  const roaringArray& ra = highlowcontainer;
  for (int64_t i = 0; i < ra.size(); ++i) {
    const container& c = ra.getContainerAtIndex(i);
    // Writes this container's values from out[pos] on, with the key as their upper half. The
    // vector was sized by the same counts that advance pos, so the pieces fit end to end.
    c.fillLeastSignificant16bits(out.data(), pos, uint32_t{ra.getKeyAtIndex(i)} << 16);
    pos += c.getCardinality();
  }
  return out;
}

std::string Bitmap::String() const {
  constexpr int64_t maxShown = 262144;
  std::string s = "{";
  auto it = Iterator();
  for (int64_t n = 0; it->HasNext(); ++n) {
    // Reached only when another value exists, so a bitmap of exactly 262144 values is printed
    // whole, without the dots.
    if (n == maxShown) {
      s += ",...";
      break;
    }
    if (n > 0) s += ',';
    fmt::format_to(std::back_inserter(s), "{}", it->Next());
  }
  return s + "}";
}

std::unique_ptr<IntIterable> Bitmap::Iterator() const {
  return std::make_unique<intIterator>(highlowcontainer, false);
}
std::unique_ptr<IntIterable> Bitmap::ReverseIterator() const {
  return std::make_unique<intIterator>(highlowcontainer, true);
}
std::unique_ptr<ManyIntIterable> Bitmap::ManyIterator() const {
  return std::make_unique<manyIntIterator>(highlowcontainer);
}

Bitmap Bitmap::Clone() const {
  Bitmap b;
  b.highlowcontainer = highlowcontainer.clone();
  return b;
}

uint64_t Bitmap::GetSizeInBytes() const {
  // Starts from a fixed 8 bytes and adds 2 for each key: one array container of 3 values gives 8 +
  // 2 + 6 = 16.
  uint64_t n = 8;
  for (const containerPtr& c : highlowcontainer.containers) n += 2 + c->getSizeInBytes();
  return n;
}

Statistics Bitmap::Stats() const {
  Statistics s;
  s.Containers = highlowcontainer.containers.size();
  for (const containerPtr& c : highlowcontainer.containers) {
    auto card = static_cast<uint64_t>(c->getCardinality());
    auto bytes = static_cast<uint64_t>(c->getSizeInBytes());
    s.Cardinality += card;
    // The container type is used as the row index, so the rows must stay in the numeric order of
    // contype.
    uint64_t* fields[3][3] = {
        {&s.BitmapContainers, &s.BitmapContainerBytes, &s.BitmapContainerValues},
        {&s.ArrayContainers, &s.ArrayContainerBytes, &s.ArrayContainerValues},
        {&s.RunContainers, &s.RunContainerBytes, &s.RunContainerValues}};
    auto& f = fields[c->containerType()];
    *f[0] += 1;
    *f[1] += bytes;
    *f[2] += card;
  }
  return s;
}

}  // namespace rivezara::roaring
