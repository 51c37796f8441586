// Unsigned base-128 varints (unsigned LEB128: seven bits per byte, least significant group
// first, the high bit set on every byte but the last; at most 10 bytes) and big-endian
// integers, as the storage files write them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace rivezara::pkg::binaryutil {

inline constexpr int kMaxVarintLen64 = 10;

// The number of bytes of x as a varint: 1 below 128, 2 below 16384, ..., 10 from 2^63.
int UvarintSize(uint64_t x);

// Writes x as a varint at `out`, which has room for UvarintSize(x) bytes; returns the
// number of bytes written.
size_t PutUvarint(char* out, uint64_t x);

// Appends x as a varint to `dst`.
void AppendUvarint(std::string& dst, uint64_t x);

struct Uvarint {
  uint64_t value = 0;
  size_t length = 0;  // bytes read; 0 when the input ends first or the value overflows
};

// Reads the varint at the front of `in`, never past its end.
Uvarint ReadUvarint(std::string_view in);

inline uint16_t BigEndian16(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return static_cast<uint16_t>(u[0] << 8 | u[1]);
}

inline uint64_t BigEndian64(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = v << 8 | u[i];
  return v;
}

inline void PutBigEndian16(char* out, uint16_t v) {
  out[0] = static_cast<char>(v >> 8);
  out[1] = static_cast<char>(v);
}

inline void PutBigEndian64(char* out, uint64_t v) {
  for (int i = 7; i >= 0; --i, v >>= 8) out[i] = static_cast<char>(v);
}

}  // namespace rivezara::pkg::binaryutil
