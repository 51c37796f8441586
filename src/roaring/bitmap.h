// Bitmap: a compressed set of unsigned 32-bit values. A value's high 16 bits are its key
// and its low 16 bits are kept in the container of that key; keys are strictly ascending
// with exactly one non-empty container each.
//
// Reading operations may run side by side on one bitmap; changes need exclusive access.
// Bitmaps are moved, not copied: Clone makes a copy (sharing containers under
// copy-on-write when the switch is on).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors/errors.h"
#include "platform/errors/result.h"
#include "platform/io/io.h"
#include "roaring/roaring_array.h"

namespace rivezara::roaring {

// A result that comes with an error, both always meaningful (a count of bytes written or
// consumed before a failure, for example).
template <class T>
struct withError {
  T value{};
  errors::Error err;
};

class IntIterable {
 public:
  virtual ~IntIterable() = default;
  virtual bool HasNext() = 0;
  virtual uint32_t Next() = 0;
};

class ManyIntIterable {
 public:
  virtual ~ManyIntIterable() = default;
  virtual int64_t NextMany(std::span<uint32_t> buf) = 0;
};

struct Statistics {
  uint64_t Cardinality = 0;
  uint64_t Containers = 0;
  uint64_t ArrayContainers = 0;
  uint64_t ArrayContainerBytes = 0;
  uint64_t ArrayContainerValues = 0;
  uint64_t BitmapContainers = 0;
  uint64_t BitmapContainerBytes = 0;
  uint64_t BitmapContainerValues = 0;
  uint64_t RunContainers = 0;
  uint64_t RunContainerBytes = 0;
  uint64_t RunContainerValues = 0;
};

// "insufficient/odd number of stored bytes, corrupted stream detected"
extern const errors::Error errCorruptedStream;

class Bitmap {
 public:
  Bitmap() = default;
  Bitmap(Bitmap&&) = default;
  Bitmap& operator=(Bitmap&&) = default;
  Bitmap(const Bitmap&) = delete;
  Bitmap& operator=(const Bitmap&) = delete;

  void Add(uint32_t x);
  void AddInt(int64_t x) { Add(static_cast<uint32_t>(x)); }
  bool CheckedAdd(uint32_t x);
  void AddMany(std::span<const uint32_t> values);
  void Remove(uint32_t x);
  bool CheckedRemove(uint32_t x);
  bool Contains(uint32_t x) const;
  bool ContainsInt(int64_t x) const { return Contains(static_cast<uint32_t>(x)); }
  bool IsEmpty() const { return highlowcontainer.size() == 0; }
  uint64_t GetCardinality() const;
  uint64_t Rank(uint32_t x) const;
  errors::Result<uint32_t> Select(uint32_t x) const;
  uint32_t Minimum() const;
  uint32_t Maximum() const;
  std::vector<uint32_t> ToArray() const;
  std::string String() const;
  std::unique_ptr<IntIterable> Iterator() const;
  std::unique_ptr<IntIterable> ReverseIterator() const;
  std::unique_ptr<ManyIntIterable> ManyIterator() const;
  Bitmap Clone() const;
  bool Equals(const Bitmap& o) const { return highlowcontainer.equals(o.highlowcontainer); }
  void Clear() { highlowcontainer.clear(); }
  uint64_t GetSizeInBytes() const;
  Statistics Stats() const;
  void RunOptimize() { highlowcontainer.runOptimize(); }
  bool HasRunCompression() const { return highlowcontainer.hasRunCompression(); }
  void SetCopyOnWrite(bool flag) { highlowcontainer.copyOnWrite = flag; }
  bool GetCopyOnWrite() const { return highlowcontainer.copyOnWrite; }

  // Whole-set algebra in place. x2 is only read (apart from copy-on-write flags of
  // entries this bitmap comes to share); x2 may be this bitmap.
  void And(const Bitmap& x2);
  void Or(const Bitmap& x2);
  void Xor(const Bitmap& x2);
  void AndNot(const Bitmap& x2);
  uint64_t AndCardinality(const Bitmap& x2) const;
  uint64_t OrCardinality(const Bitmap& x2) const;
  bool Intersects(const Bitmap& x2) const;
  // Ranges are half-open [rangeStart, rangeEnd) so that 2^32 can close one.
  void AddRange(uint64_t rangeStart, uint64_t rangeEnd);
  void RemoveRange(uint64_t rangeStart, uint64_t rangeEnd);
  void Flip(uint64_t rangeStart, uint64_t rangeEnd);
  void FlipInt(int64_t rangeStart, int64_t rangeEnd) {
    Flip(static_cast<uint64_t>(rangeStart), static_cast<uint64_t>(rangeEnd));
  }

  // The portable format (layout documented in serialization.cc).
  uint64_t GetSerializedSizeInBytes() const;
  withError<int64_t> WriteTo(io::Writer& w) const;
  withError<std::string> ToBytes() const;
  withError<std::string> MarshalBinary() const;
  withError<std::string> ToBase64() const;
  // The readers replace the bitmap's content (its copy-on-write switch stays); a stream
  // that fails validation leaves the bitmap empty.
  withError<int64_t> ReadFrom(io::Reader& r);
  errors::Error UnmarshalBinary(std::string_view data);
  withError<int64_t> FromBase64(std::string_view text);
  // Loads containers that view buf where it is aligned for them (copies otherwise); buf
  // must outlive the bitmap and stay unchanged. Sharing such a container copies it.
  withError<int64_t> FromBuffer(std::string_view buf);

  // The MessagePack form inside a snappy framed stream; the counts are always 0.
  withError<int64_t> WriteToMsgpack(io::Writer& w);
  withError<int64_t> ReadFromMsgpack(io::Reader& r);

  roaringArray highlowcontainer;

 private:
  friend Bitmap And(const Bitmap& x1, const Bitmap& x2);
  friend Bitmap AndNot(const Bitmap& x1, const Bitmap& x2);
  friend Bitmap FastOr(std::span<const Bitmap* const> bitmaps);
};

Bitmap NewBitmap();
Bitmap And(const Bitmap& x1, const Bitmap& x2);
Bitmap AndNot(const Bitmap& x1, const Bitmap& x2);
// The union of any number of bitmaps, counting each chunk once at the end.
Bitmap FastOr(std::span<const Bitmap* const> bitmaps);

}  // namespace rivezara::roaring
