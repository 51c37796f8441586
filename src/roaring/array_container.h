// The array container: the low parts of one key as a strictly ascending sequence of at
// most 4096 values (arrayDefaultMaxSize).
#pragma once

#include <vector>

#include "roaring/container.h"
#include "roaring/storage.h"

namespace rivezara::roaring {

// In-place operations such as iand, iandNot, ior and lazyIOR return null when the result sits in
// this object, and otherwise a different container that the caller must put in its place. The
// const forms return a result container and leave the values here as they were.
class arrayContainer final : public container {
 public:
  arrayContainer() = default;
  explicit arrayContainer(std::vector<uint16_t> content) : content_(std::move(content)) {}

  std::span<const uint16_t> values() const { return content_.span(); }
  // Whoever writes through this must leave the values strictly ascending and without duplicates,
  // because the merge walks rely on that order.
  std::vector<uint16_t>& mutableContent() { return content_.mut(); }
  void setView(const uint16_t* p, size_t n) { content_.setView(p, n); }
  void setPlaced(const uint16_t* p, size_t n) { content_.setPlaced(p, n); }

  std::string String() const override;
  std::pair<containerPtr, containerPtr> addOffset(uint16_t x) const override;
  containerPtr and_(const container& o) const override;
  int64_t andCardinality(const container& o) const override;
  containerPtr andNot(const container& o) const override;
  containerPtr clone() const override;
  contype containerType() const override { return arrayContype; }
  bool contains(uint16_t x) const override;
  bool equals(const container& o) const override;
  void fillLeastSignificant16bits(uint32_t* out, int64_t i, uint32_t mask) const override;
  int64_t getCardinality() const override { return static_cast<int64_t>(content_.size()); }
  std::unique_ptr<manyIterable> getManyIterator() const override;
  std::unique_ptr<shortIterable> getReverseIterator() const override;
  std::unique_ptr<shortIterable> getShortIterator() const override;
  // At two bytes a value, 4096 values take 8192 bytes, exactly what a bitmap of 65536 bits needs;
  // beyond that an array would be the larger form.
  int64_t getSizeInBytes() const override { return 2 * getCardinality(); }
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
  // An array holds at most 4096 of the 65536 possible low parts, so it cannot cover the whole
  // chunk.
  bool isFull() const override { return false; }
  containerPtr lazyIOR(const container& o) override;
  containerPtr lazyOR(const container& o) const override;
  // Ascending order puts the largest value last. The array must not be empty, as size() - 1 would
  // then wrap around.
  uint16_t maximum() const override { return content_[content_.size() - 1]; }
  uint16_t minimum() const override { return content_[0]; }
  containerPtr not_(int64_t firstOfRange, int64_t endx) const override;
  int64_t numberOfRuns() const override;
  containerPtr or_(const container& o) const override;
  int64_t orCardinality(const container& o) const override;
  int64_t rank(uint16_t x) const override;
  // j counts from zero and must be below the cardinality: in {3, 9, 12}, j = 1 gives 9.
  int64_t selectInt(uint16_t j) const override { return content_[j]; }
  int64_t serializedSizeInBytes() const override { return 2 * getCardinality(); }
  containerPtr toEfficientContainer() const override;
  containerPtr xor_(const container& o) const override;
  std::string_view payload(std::string& scratch) const override;
  bool isView() const override { return content_.isView(); }

  // The result is a separate container, so the const methods orArray and xorArray can go on to
  // change its words.
  std::shared_ptr<bitmapContainer> toBitmapContainer() const;

 private:
  containerPtr notClose(int64_t first, int64_t last) const;
  containerPtr inotClose(int64_t first, int64_t last);
  containerPtr orArray(const arrayContainer& o) const;
  containerPtr iorArray(const arrayContainer& o);
  containerPtr xorArray(const arrayContainer& o) const;
  // The array's bitmap form united with o's words; kept as an array when small.
  containerPtr iorWords(const bitmapContainer& bc);
  // With keep true the values also present in bc remain, as iand needs; with false the values
  // absent from it remain, as andNot and iandNot need.
  template <bool keep>
  std::vector<uint16_t> filterBitmap(const bitmapContainer& bc) const;
  std::vector<uint16_t> minusRuns(const runContainer16& rc) const;

  slab<uint16_t> content_;
};

// iorWords calls this only after finding at most 4096 values in the union, which keeps the new
// array within its limit.
std::shared_ptr<arrayContainer> newArrayContainerFromBitmap(const bitmapContainer& bc);

}  // namespace rivezara::roaring
