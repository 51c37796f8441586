// The container interface shared by the three kinds that hold the low 16 bits of the
// values under one key, with the kind codes and thresholds every kind obeys.
//
// In-place operations (names beginning with `i`, and lazyIOR) change this container and
// return the container that now holds the result, or null when that is still this one;
// the caller stores a non-null result in place of this container. toEfficientContainer
// answers the same way. Every other operation leaves both operands unchanged and returns
// a new container. Ranges (firstOfRange, endx) are half-open, 0 <= first < endx <= 65536.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "platform/errors/errors.h"

namespace rivezara::roaring {

using contype = uint8_t;
inline constexpr contype bitmapContype = 0;
inline constexpr contype arrayContype = 1;
inline constexpr contype run16Contype = 2;
inline constexpr contype run32Contype = 3;  // reserved: no container of this kind exists

inline constexpr uint32_t MaxUint16 = 65535;
inline constexpr uint32_t maxLowBit = 65535;
inline constexpr uint32_t MaxUint32 = 4294967295u;
inline constexpr uint64_t MaxRange = uint64_t{1} << 32;
inline constexpr int64_t arrayDefaultMaxSize = 4096;
inline constexpr int64_t maxCapacity = 65536;
inline constexpr int64_t arrayLazyLowerBound = 1024;
inline constexpr int64_t invalidCardinality = -1;
inline constexpr int64_t bcBaseBytes = 32;
inline constexpr int64_t baseRc16Size = 48;
inline constexpr int64_t perIntervalRc16Size = 4;
inline constexpr int64_t baseDiskRc16Size = 2;
inline constexpr size_t bitmapWords = 1024;

class container;
class arrayContainer;
class bitmapContainer;
class runContainer16;
using containerPtr = std::shared_ptr<container>;

// Ascending or descending iteration, one value per step. The iterator keeps its container
// alive and bounds-checks every read, so a change to the container never makes it read
// freed memory.
class shortIterable {
 public:
  virtual ~shortIterable() = default;
  virtual bool hasNext() = 0;
  virtual uint16_t next() = 0;
};

// Bulk ascending iteration: writes the next values OR hs into buf, returns how many.
class manyIterable {
 public:
  virtual ~manyIterable() = default;
  virtual int64_t nextMany(uint32_t hs, std::span<uint32_t> buf) = 0;
};

// A broken invariant or a caller's misuse: ends the process naming the check.
[[noreturn]] inline void fatal(std::string_view text) { errors::Panic(text); }

class container : public std::enable_shared_from_this<container> {
 public:
  virtual ~container() = default;

  virtual std::string String() const = 0;
  virtual std::pair<containerPtr, containerPtr> addOffset(uint16_t x) const = 0;
  virtual containerPtr and_(const container& o) const = 0;
  virtual int64_t andCardinality(const container& o) const = 0;
  virtual containerPtr andNot(const container& o) const = 0;
  virtual containerPtr clone() const = 0;
  virtual contype containerType() const = 0;
  virtual bool contains(uint16_t x) const = 0;
  virtual bool equals(const container& o) const = 0;
  virtual void fillLeastSignificant16bits(uint32_t* out, int64_t i, uint32_t mask) const = 0;
  virtual int64_t getCardinality() const = 0;
  virtual std::unique_ptr<manyIterable> getManyIterator() const = 0;
  virtual std::unique_ptr<shortIterable> getReverseIterator() const = 0;
  virtual std::unique_ptr<shortIterable> getShortIterator() const = 0;
  virtual int64_t getSizeInBytes() const = 0;
  virtual bool iadd(uint16_t x) = 0;
  virtual containerPtr iaddRange(int64_t firstOfRange, int64_t endx) = 0;
  virtual containerPtr iaddReturnMinimized(uint16_t x) = 0;
  virtual containerPtr iand(const container& o) = 0;
  virtual containerPtr iandNot(const container& o) = 0;
  virtual containerPtr inot(int64_t firstOfRange, int64_t endx) = 0;
  virtual bool intersects(const container& o) const = 0;
  virtual containerPtr ior(const container& o) = 0;
  virtual bool iremove(uint16_t x) = 0;
  virtual containerPtr iremoveRange(int64_t firstOfRange, int64_t endx) = 0;
  virtual containerPtr iremoveReturnMinimized(uint16_t x) = 0;
  virtual bool isFull() const = 0;
  virtual containerPtr lazyIOR(const container& o) = 0;
  virtual containerPtr lazyOR(const container& o) const = 0;
  virtual uint16_t maximum() const = 0;
  virtual uint16_t minimum() const = 0;
  virtual containerPtr not_(int64_t firstOfRange, int64_t endx) const = 0;
  virtual int64_t numberOfRuns() const = 0;
  virtual containerPtr or_(const container& o) const = 0;
  virtual int64_t orCardinality(const container& o) const = 0;
  virtual int64_t rank(uint16_t x) const = 0;
  virtual int64_t selectInt(uint16_t j) const = 0;
  virtual int64_t serializedSizeInBytes() const = 0;
  virtual containerPtr toEfficientContainer() const = 0;
  virtual containerPtr xor_(const container& o) const = 0;
  // The portable payload (its bytes are documented with the portable format): a view of
  // the container's own memory, or of `scratch` where the payload is built.
  virtual std::string_view payload(std::string& scratch) const = 0;
  // True while the container's storage is a view of a caller's buffer.
  virtual bool isView() const = 0;

  // The shared owner of this container (containers always live in a shared_ptr).
  containerPtr self() const { return std::const_pointer_cast<container>(shared_from_this()); }
};

// Calls the function for the operand's kind with the operand's concrete type.
template <class FA, class FB, class FR>
decltype(auto) visit(const container& o, FA&& onArray, FB&& onBitmap, FR&& onRun);

// A run container made of one run [start, last].
std::shared_ptr<runContainer16> newRunContainer16Range(uint16_t start, uint16_t last);

}  // namespace rivezara::roaring
