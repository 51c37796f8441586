/*
 * Encodes and decodes the point frames of a read response, each a list of timestamps and a list of
 * values. One frame template serves all point types: ValuesOf picks the codec for the values, and
 * Packed handles the numeric lists with an element policy that knows the wire type, size, writing
 * and reading of one element. Size and EncodeTo go through the same codecs and must agree byte for
 * byte.
 */
#include <bit>

#include "storage/reads/datatypes/response.h"

namespace rivezara::storage::reads::datatypes {

namespace pw = protowire;
using errors::Error;
using errors::Result;

namespace {

// Elements of eight bytes little-endian: timestamps and doubles.
template <class T>
struct Fixed64Elements {
  static constexpr int kWireType = pw::kFixed64;
  static size_t Length(const std::vector<T>& v) { return 8 * v.size(); }
  // The bit pattern is kept, so negative timestamps and NaN payloads are carried as they are.
  static void Write(pw::Writer& w, T v) { w.Fixed64(std::bit_cast<uint64_t>(v)); }
  static Result<T> Read(pw::Reader& r) {
    RZ_ASSIGN_OR_RETURN(const uint64_t bits, r.Fixed64());
    return std::bit_cast<T>(bits);
  }
  static size_t Estimate(std::string_view block) { return block.size() / 8; }
};

// Varint elements: integers as their 64-bit pattern, booleans as 0 or 1.
template <class T>
struct VarintElements {
  static constexpr int kWireType = pw::kVarint;
  static size_t Length(const std::vector<T>& v) {
    size_t n = 0;
    // A negative int64_t becomes a large unsigned number and takes ten bytes; a boolean takes one.
    for (T x : v) n += pw::VarintSize(static_cast<uint64_t>(x));
    return n;
  }
  static void Write(pw::Writer& w, T v) { w.Varint(static_cast<uint64_t>(v)); }
  static Result<T> Read(pw::Reader& r) {
    RZ_ASSIGN_OR_RETURN(const uint64_t v, r.Varint());
    if constexpr (std::is_same_v<T, bool>) {
      // Any nonzero varint reads as true, not just 1.
      return v != 0;
    } else {
      return static_cast<T>(v);
    }
  }
  // Every varint but a boolean's ends in a byte below 0x80; a boolean takes at least one.
  static size_t Estimate(std::string_view block) {
    if constexpr (std::is_same_v<T, bool>) {
      return block.size();
    } else {
      size_t n = 0;
      // Counts final bytes: the block 01 AC 02 has two bytes below 0x80, so two elements.
      for (char c : block) n += static_cast<uint8_t>(c) < 0x80;
      return n;
    }
  }
};

// A packed sequence: written as one block when not empty; read as packed blocks or single
// elements, mixed in any order.
template <class Elements>
struct Packed {
  template <class T>
  static size_t Size(const std::vector<T>& v) {
    return v.empty() ? 0 : pw::BytesRecordSize(Elements::Length(v));
  }
  template <class T>
  static void Write(pw::Writer& w, uint8_t key, const std::vector<T>& v) {
    // An empty list writes no record at all, matching the 0 that Size returns.
    if (v.empty()) return;
    w.Key(key);
    // The length counts bytes, not elements: integers 1 and 300 under key 0x12 become 12 03 01 AC
    // 02.
    w.Varint(Elements::Length(v));
    for (T x : v) Elements::Write(w, x);
  }
  template <class T>
  static Error Decode(pw::Reader& r, const pw::Key& key, std::string_view field,
                      std::vector<T>& v) {
    // A key with the element's own wire type carries one unpacked element; otherwise the record
    // must be a packed block.
    if (key.wire_type == Elements::kWireType) {
      RZ_ASSIGN_OR_RETURN(const T x, Elements::Read(r));
      v.push_back(x);
      return {};
    }
    RZ_RETURN_IF_ERROR(pw::ExpectWireType(key, pw::kBytes, field));
    RZ_ASSIGN_OR_RETURN(const std::string_view block, r.Bytes());
    // Reserving only for the first block leaves later ones to the vector's geometric growth; an
    // exact reserve per block could copy the whole list each time.
    if (v.empty()) {
      if (const size_t n = Elements::Estimate(block); n > 0) v.reserve(n);
    }
    // A separate reader confined to the block keeps an element from running on into the next
    // record, while errors still come from the same set.
    pw::Reader elements(block, r.errs());
    while (!elements.done()) {
      RZ_ASSIGN_OR_RETURN(const T x, Elements::Read(elements));
      v.push_back(x);
    }
    return {};
  }
};

// Strings: one record each.
struct StringRecords {
  static size_t Size(const std::vector<std::string>& v) { return pw::RepeatedBytesSize(v); }
  static void Write(pw::Writer& w, uint8_t key, const std::vector<std::string>& v) {
    pw::WriteRepeatedBytes(w, key, v);
  }
  static Error Decode(pw::Reader& r, const pw::Key& key, std::string_view field,
                      std::vector<std::string>& v) {
    return pw::DecodeAppendBytes(r, key, field, v);
  }
};

using Timestamps = Packed<Fixed64Elements<int64_t>>;

// Left undefined, so a point type without a specialization fails to compile.
template <class Points>
struct ValuesOf;
template <>
struct ValuesOf<FloatPoints> : Packed<Fixed64Elements<double>> {};
template <>
struct ValuesOf<IntegerPoints> : Packed<VarintElements<int64_t>> {};
template <>
struct ValuesOf<UnsignedPoints> : Packed<VarintElements<uint64_t>> {};
template <>
struct ValuesOf<BooleanPoints> : Packed<VarintElements<bool>> {};
template <>
struct ValuesOf<StringPoints> : StringRecords {};

}  // namespace

template <class Points>
size_t ReadResponse_PointsFrame<Points>::Size() const {
  // Before `::` the name Timestamps means the packed codec; this->Timestamps is the frame's own
  // vector.
  return Timestamps::Size(this->Timestamps) + ValuesOf<Points>::Size(Values);
}

template <class Points>
void ReadResponse_PointsFrame<Points>::EncodeTo(pw::Writer& w) const {
  Timestamps::Write(w, 0x0A, this->Timestamps);
  ValuesOf<Points>::Write(w, 0x12, Values);
}

template <class Points>
Error ReadResponse_PointsFrame<Points>::Unmarshal(std::string_view data) {
  return pw::DecodeRecords(data, kStorageCommonErrors, Points::kName,
                           [this](pw::Reader& r, const pw::Key& key) -> Error {
                             switch (key.field) {
                               case 1:
                                 // Decoding appends, so a list split over several records is
                                 // joined in the order they arrive.
                                 return Timestamps::Decode(r, key, "Timestamps", this->Timestamps);
                               case 2:
                                 return ValuesOf<Points>::Decode(r, key, "Values", Values);
                               default:
                                 return r.SkipField();
                             }
                           });
}

// The member definitions live in this source file, so other files can link only against the
// instantiations named here. A new point type needs a line here and a ValuesOf specialization.
template struct ReadResponse_PointsFrame<FloatPoints>;
template struct ReadResponse_PointsFrame<IntegerPoints>;
template struct ReadResponse_PointsFrame<UnsignedPoints>;
template struct ReadResponse_PointsFrame<BooleanPoints>;
template struct ReadResponse_PointsFrame<StringPoints>;

}  // namespace rivezara::storage::reads::datatypes
