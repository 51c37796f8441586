// The bitmap container: the low parts of one key as 65,536 bits in 1024 words. Its count
// is -1 (invalidCardinality) only inside the lazy union, until the repair pass.
#pragma once

#include <memory>

#include "roaring/container.h"

namespace rivezara::roaring {

class bitmapContainer final : public container {
 public:
  bitmapContainer();  // all words zero
  // Words left unset, for a caller that writes all of them.
  struct uninitialized {};
  explicit bitmapContainer(uninitialized);
  // A view of 1024 words in a caller's buffer holding `count` values.
  bitmapContainer(const uint64_t* view, int64_t count) : cardinality(count), view_(view) {}
  // 1024 words holding `count` values in memory that this container's own allocation
  // keeps alive (a loaded stream's arena); changed in place.
  struct placed {};
  bitmapContainer(placed, uint64_t* words, int64_t count) : cardinality(count), mut_(words) {}
  bitmapContainer(const bitmapContainer& o);
  bitmapContainer& operator=(const bitmapContainer&) = delete;

  const uint64_t* words() const { return view_ != nullptr ? view_ : mut_; }
  // The owned words, for changing them (never a view).
  uint64_t* mutableWords();
  int64_t cardinality = 0;

  std::string String() const override;
  std::pair<containerPtr, containerPtr> addOffset(uint16_t x) const override;
  containerPtr and_(const container& o) const override;
  int64_t andCardinality(const container& o) const override;
  containerPtr andNot(const container& o) const override;
  containerPtr clone() const override;
  contype containerType() const override { return bitmapContype; }
  bool contains(uint16_t x) const override { return bitValue(x); }
  bool equals(const container& o) const override;
  void fillLeastSignificant16bits(uint32_t* out, int64_t i, uint32_t mask) const override;
  int64_t getCardinality() const override { return cardinality; }
  std::unique_ptr<manyIterable> getManyIterator() const override;
  std::unique_ptr<shortIterable> getReverseIterator() const override;
  std::unique_ptr<shortIterable> getShortIterator() const override;
  int64_t getSizeInBytes() const override { return 8 * bitmapWords; }
  bool iadd(uint16_t x) override;
  containerPtr iaddRange(int64_t firstOfRange, int64_t endx) override;
  containerPtr iaddReturnMinimized(uint16_t x) override;
  containerPtr iand(const container& o) override;
  containerPtr iandNot(const container& o) override;
  containerPtr inot(int64_t firstOfRange, int64_t endx) override;
  bool intersects(const container& o) const override;
  containerPtr ior(const container& o) override;
  bool iremove(uint16_t x) override;
  containerPtr iremoveRange(int64_t firstOfRange, int64_t endx) override;
  containerPtr iremoveReturnMinimized(uint16_t x) override;
  bool isFull() const override { return cardinality == maxCapacity; }
  containerPtr lazyIOR(const container& o) override;
  containerPtr lazyOR(const container& o) const override;
  uint16_t maximum() const override;
  uint16_t minimum() const override;
  containerPtr not_(int64_t firstOfRange, int64_t endx) const override;
  int64_t numberOfRuns() const override;
  containerPtr or_(const container& o) const override;
  int64_t orCardinality(const container& o) const override;
  int64_t rank(uint16_t x) const override;
  int64_t selectInt(uint16_t j) const override;
  int64_t serializedSizeInBytes() const override { return 8 * bitmapWords; }
  containerPtr toEfficientContainer() const override;
  containerPtr xor_(const container& o) const override;
  std::string_view payload(std::string& scratch) const override;
  bool isView() const override { return view_ != nullptr; }

  bool bitValue(uint16_t i) const { return (words()[i >> 6] >> (i & 63)) & 1; }
  int64_t NextSetBit(int64_t i) const;
  int64_t PrevSetBit(int64_t i) const;
  std::shared_ptr<arrayContainer> toArrayContainer() const;
  void fillArray(uint16_t* out) const;
  void loadData(const arrayContainer& ac);
  void computeCardinality();
  int64_t getCardinalityInRange(uint32_t start, uint32_t end) const;

  // Typed forms behind the dispatching operations.
  std::shared_ptr<bitmapContainer> orArray(const arrayContainer& ac) const;
  int64_t orArrayCardinality(const arrayContainer& ac) const;
  containerPtr orBitmap(const bitmapContainer& bc) const;
  containerPtr iorArray(const arrayContainer& ac);
  containerPtr iorBitmap(const bitmapContainer& bc);
  containerPtr xorArray(const arrayContainer& ac) const;
  containerPtr xorBitmap(const bitmapContainer& bc) const;
  std::shared_ptr<arrayContainer> andArray(const arrayContainer& ac) const;
  int64_t andArrayCardinality(const arrayContainer& ac) const;
  containerPtr andBitmap(const bitmapContainer& bc) const;
  containerPtr iandBitmap(const bitmapContainer& bc);
  containerPtr andNotArray(const arrayContainer& ac) const;
  containerPtr andNotBitmap(const bitmapContainer& bc) const;
  containerPtr iandNotBitmapSurely(const bitmapContainer& bc);
  bool intersectsArray(const arrayContainer& ac) const;
  bool intersectsBitmap(const bitmapContainer& bc) const;
  void lazyIORArray(const arrayContainer& ac);
  void lazyIORBitmap(const bitmapContainer& bc);

 private:
  // The result of a shrinking operation: an array when 4096 values or fewer remain.
  containerPtr arrayIfSmall();
  // The result of a growing operation: the full run when all 65,536 values are present.
  containerPtr runIfFull();

  std::unique_ptr<uint64_t[]> own_;
  uint64_t* mut_ = nullptr;  // own_ or placed words
  const uint64_t* view_ = nullptr;
};

// A bitmap container holding [firstOfRun, lastOfRun], both included.
std::shared_ptr<bitmapContainer> newBitmapContainerwithRange(int64_t firstOfRun, int64_t lastOfRun);
std::shared_ptr<bitmapContainer> newBitmapContainerFromRun(const runContainer16& rc);
bool bitmapEquals(const uint64_t* a, const uint64_t* b);

}  // namespace rivezara::roaring
