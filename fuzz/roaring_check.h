// Checks that a bitmap a reader accepted behaves as the set of values it lists: every way of
// walking it agrees, lookups and set operations agree with the list, and it survives the
// portable format and the MessagePack form unchanged.
#pragma once

#include <algorithm>
#include <vector>

#include "fuzz/fuzz.h"
#include "platform/io/adapters.h"
#include "roaring/bitmap.h"

namespace rivezara::fuzz {

// Walking every value costs time in proportion to the count; larger sets get the checks
// that cost in proportion to their containers only.
inline constexpr uint64_t kWalkLimit = 1 << 17;

inline bool SameValues(const roaring::Bitmap& x, const roaring::Bitmap& y) {
  return roaring::AndNot(x, y).IsEmpty() && roaring::AndNot(y, x).IsEmpty();
}

inline void CheckWalks(const roaring::Bitmap& b) {
  const std::vector<uint32_t> values = b.ToArray();
  Check(values.size() == b.GetCardinality(), "ToArray lists the cardinality");
  Check(std::adjacent_find(values.begin(), values.end(), std::greater_equal<>()) == values.end(),
        "values strictly ascending");
  if (values.empty()) return;
  Check(b.Minimum() == values.front() && b.Maximum() == values.back(), "minimum and maximum");

  auto it = b.Iterator();
  for (uint32_t v : values) Check(it->HasNext() && it->Next() == v, "iterator order");
  Check(!it->HasNext(), "iterator ends");
  auto rit = b.ReverseIterator();
  for (auto v = values.rbegin(); v != values.rend(); ++v) {
    Check(rit->HasNext() && rit->Next() == *v, "reverse iterator order");
  }
  Check(!rit->HasNext(), "reverse iterator ends");
  auto many = b.ManyIterator();
  std::vector<uint32_t> batch(777), walked;
  for (int64_t n; (n = many->NextMany(batch)) > 0;) {
    walked.insert(walked.end(), batch.begin(), batch.begin() + n);
  }
  Check(walked == values, "many-iterator gives every value");

  // Lookups at a spread of positions, and at the values around them.
  const size_t step = std::max<size_t>(1, values.size() / 64);
  for (size_t i = 0; i < values.size(); i += step) {
    const uint32_t v = values[i];
    Check(b.Contains(v), "contains its values");
    Check(b.Rank(v) == i + 1, "rank of a value");
    auto s = b.Select(static_cast<uint32_t>(i));
    Check(s.ok() && *s == v, "select of a rank");
    if (v > 0 && (i == 0 || values[i - 1] != v - 1)) Check(!b.Contains(v - 1), "gap below");
  }
  Check(!b.Select(static_cast<uint32_t>(values.size())).ok(), "select past the end fails");

  roaring::Bitmap rebuilt;
  rebuilt.AddMany(values);
  Check(rebuilt.ToArray() == values, "rebuilt from its values");
}

inline void CheckBitmap(roaring::Bitmap& b) {
  const uint64_t card = b.GetCardinality();
  Check(b.Stats().Cardinality == card, "statistics count the values");
  if (card <= kWalkLimit) CheckWalks(b);

  roaring::Bitmap copy = b.Clone();
  Check(copy.Equals(b), "clone equals");
  Check(roaring::And(b, copy).GetCardinality() == card, "intersection with itself");
  Check(b.OrCardinality(copy) == card && b.AndCardinality(copy) == card, "counts with itself");
  Check(roaring::AndNot(b, copy).IsEmpty(), "difference with itself is empty");
  Check(b.Intersects(copy) == (card > 0), "intersects itself unless empty");
  copy.Xor(b);
  Check(copy.IsEmpty(), "xor with itself is empty");

  auto bytes = b.ToBytes();
  Check(!bytes.err && bytes.value.size() == b.GetSerializedSizeInBytes(), "serialized size");
  roaring::Bitmap back;
  Check(!back.UnmarshalBinary(bytes.value), "portable form read back");
  Check(back.GetCardinality() == card && SameValues(back, b), "portable form keeps the values");

  io::StringWriter packed;
  Check(!b.WriteToMsgpack(packed).err, "MessagePack form written");
  io::StringReader packed_in(packed.str());
  roaring::Bitmap unpacked;
  Check(!unpacked.ReadFromMsgpack(packed_in).err, "MessagePack form read back");
  Check(unpacked.GetCardinality() == card && SameValues(unpacked, b),
        "MessagePack form keeps the values");
}

}  // namespace rivezara::fuzz
