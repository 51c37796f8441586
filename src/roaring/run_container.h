// The run container: the low parts of one key as ascending, disjoint, non-touching runs.
// Its count is kept exact at every change, so readers never write the container and may
// share it across threads.
#pragma once

#include <algorithm>
#include <vector>

#include "roaring/container.h"
#include "roaring/storage.h"

namespace rivezara::roaring {

class Bitmap;

// One run [start, start + length].
struct interval16 {
  uint16_t start = 0;
  uint16_t length = 0;
  int64_t last() const { return int64_t{start} + length; }
  int64_t runlen() const { return int64_t{length} + 1; }
  std::string String() const;
  bool operator==(const interval16&) const = default;
};
static_assert(sizeof(interval16) == 4);

interval16 newInterval16Range(int64_t start, int64_t last);

// Search window: run indexes [startIndex, endxIndex); endxIndex <= 0 means to the end.
// Always a value private to one call.
struct searchOptions {
  int64_t startIndex = 0;
  int64_t endxIndex = 0;
};

struct searchResult {
  int64_t whichInterval16;
  bool alreadyPresent;
};

class runContainer16 final : public container {
 public:
  runContainer16() = default;
  explicit runContainer16(std::vector<interval16> iv);  // takes ownership

  std::span<const interval16> runs() const { return iv_.span(); }
  // Loads runs as a view; card is their count.
  void setView(const interval16* p, size_t n, int64_t card) {
    iv_.setView(p, n);
    card_ = card;
  }
  void setPlaced(const interval16* p, size_t n, int64_t card) {
    iv_.setPlaced(p, n);
    card_ = card;
  }
  void setRuns(std::vector<interval16> iv);
  int64_t cardinality() const { return card_; }

  searchResult search(int64_t key, const searchOptions* opts = nullptr) const;
  bool Add(uint16_t k);
  bool removeKey(uint16_t key);
  int64_t selectInt16(uint16_t j) const;
  std::vector<uint16_t> AsSlice() const;
  std::shared_ptr<bitmapContainer> toBitmapContainer() const;
  std::shared_ptr<arrayContainer> toArrayContainer() const;

  std::string String() const override;
  std::pair<containerPtr, containerPtr> addOffset(uint16_t x) const override;
  containerPtr and_(const container& o) const override;
  int64_t andCardinality(const container& o) const override;
  containerPtr andNot(const container& o) const override;
  containerPtr clone() const override;
  contype containerType() const override { return run16Contype; }
  bool contains(uint16_t x) const override { return search(x).alreadyPresent; }
  bool equals(const container& o) const override;
  void fillLeastSignificant16bits(uint32_t* out, int64_t i, uint32_t mask) const override;
  int64_t getCardinality() const override { return card_; }
  std::unique_ptr<manyIterable> getManyIterator() const override;
  std::unique_ptr<shortIterable> getReverseIterator() const override;
  std::unique_ptr<shortIterable> getShortIterator() const override;
  int64_t getSizeInBytes() const override {
    return baseRc16Size + perIntervalRc16Size * numberOfRuns();
  }
  bool iadd(uint16_t x) override { return Add(x); }
  containerPtr iaddRange(int64_t firstOfRange, int64_t endx) override;
  containerPtr iaddReturnMinimized(uint16_t x) override;
  containerPtr iand(const container& o) override;
  containerPtr iandNot(const container& o) override;
  containerPtr inot(int64_t firstOfRange, int64_t endx) override;
  bool intersects(const container& o) const override;
  containerPtr ior(const container& o) override;
  bool iremove(uint16_t x) override { return removeKey(x); }
  containerPtr iremoveRange(int64_t firstOfRange, int64_t endx) override;
  containerPtr iremoveReturnMinimized(uint16_t x) override;
  bool isFull() const override;
  containerPtr lazyIOR(const container& o) override { return ior(o); }
  containerPtr lazyOR(const container& o) const override { return or_(o); }
  uint16_t maximum() const override;
  uint16_t minimum() const override;
  containerPtr not_(int64_t firstOfRange, int64_t endx) const override;
  int64_t numberOfRuns() const override { return static_cast<int64_t>(iv_.size()); }
  containerPtr or_(const container& o) const override;
  int64_t orCardinality(const container& o) const override;
  int64_t rank(uint16_t x) const override;
  int64_t selectInt(uint16_t j) const override { return selectInt16(j); }
  int64_t serializedSizeInBytes() const override {
    return baseDiskRc16Size + perIntervalRc16Size * numberOfRuns();
  }
  containerPtr toEfficientContainer() const override;
  containerPtr xor_(const container& o) const override;
  std::string_view payload(std::string& scratch) const override;
  bool isView() const override { return iv_.isView(); }

  // Run algebra (new containers; operands unchanged).
  std::shared_ptr<runContainer16> union_(const runContainer16& b) const;
  int64_t unionCardinality(const runContainer16& b) const;
  std::shared_ptr<runContainer16> intersect(const runContainer16& b) const;
  int64_t intersectCardinality(const runContainer16& b) const;
  std::shared_ptr<runContainer16> AndNotRunContainer16(const runContainer16& b) const;
  void isubtract(interval16 del);
  std::shared_ptr<runContainer16> invert() const;
  std::shared_ptr<runContainer16> Not(int64_t firstOfRange, int64_t endx) const;
  int64_t indexOfIntervalAtOrAfter(int64_t key, int64_t startIndex) const;
  std::pair<int64_t, bool> findNextIntervalThatIntersectsStartingFrom(int64_t startIndex,
                                                                      int64_t key) const;

  // This container's values taken as the values 0..65535 of a bitmap (key 0), combined
  // with a whole bitmap into a new one.
  Bitmap And(const Bitmap& b) const;
  Bitmap Or(const Bitmap& b) const;
  Bitmap Xor(const Bitmap& b) const;

  // Routines the other kinds call when their operand is a run container.
  std::shared_ptr<arrayContainer> andArray(const arrayContainer& ac) const;
  int64_t andArrayCardinality(const arrayContainer& ac) const;
  containerPtr orArray(const arrayContainer& ac) const;
  int64_t orArrayCardinality(const arrayContainer& ac) const;
  containerPtr xorArray(const arrayContainer& ac) const;
  containerPtr andBitmapContainer(const bitmapContainer& bc) const;
  int64_t andBitmapContainerCardinality(const bitmapContainer& bc) const;
  containerPtr orBitmapContainer(const bitmapContainer& bc) const;
  int64_t orBitmapContainerCardinality(const bitmapContainer& bc) const;
  containerPtr xorBitmap(const bitmapContainer& bc) const;

 private:
  void recount();
  void deleteAt(int64_t curIndex, uint16_t curPosInIndex);

  slab<interval16> iv_;
  int64_t card_ = 0;
};

// The state of newRunContainer16FromArray: the open run [runstart, runstart + runlen], the
// number of distinct values taken, the closed runs and the container being built. The
// container counts its runs itself: actuallyAdded, 16 bits wide, wraps at 65536 values.
struct addHelper16 {
  uint16_t runstart = 0;
  uint16_t runlen = 0;
  uint16_t actuallyAdded = 0;
  std::vector<interval16> m;
  std::shared_ptr<runContainer16> rc;

  // Takes cur, value i of the sorted input, after prev.
  void add(uint16_t cur, uint16_t prev, size_t i);
  void storeIval(uint16_t start, uint16_t length) { m.push_back({start, length}); }
};

std::shared_ptr<runContainer16> newRunContainer16FromArray(const arrayContainer& ac);
std::shared_ptr<runContainer16> newRunContainer16FromBitmapContainer(const bitmapContainer& bc);
std::shared_ptr<runContainer16> newRunContainer16FromContainer(const container& c);

// Kinds chosen by toEfficientContainer, shared by the three kinds.
inline bool runIsSmallest(int64_t runBytes, int64_t count) {
  return runBytes <= std::min<int64_t>(2 * count, bcBaseBytes + 8 * bitmapWords);
}

}  // namespace rivezara::roaring
