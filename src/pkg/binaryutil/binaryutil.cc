/*
 * Converts integers to and from base-128 varints. The size loop and the writing loop shift alike,
 * so UvarintSize tells exactly how many bytes PutUvarint stores.
 */
#include "pkg/binaryutil/binaryutil.h"

namespace rivezara::pkg::binaryutil {

int UvarintSize(uint64_t x) {
  int n = 1;
  for (; x >= 0x80; x >>= 7) ++n;
  return n;
}

size_t PutUvarint(char* out, uint64_t x) {
  size_t i = 0;
  // The cast keeps the low eight bits, so 200 goes out as 0xc8 and then 0x01.
  for (; x >= 0x80; x >>= 7) out[i++] = static_cast<char>(x | 0x80);
  out[i++] = static_cast<char>(x);
  return i;
}

void AppendUvarint(std::string& dst, uint64_t x) {
  char buf[kMaxVarintLen64];
  dst.append(buf, PutUvarint(buf, x));
}

Uvarint ReadUvarint(std::string_view in) {
  uint64_t v = 0;
  for (size_t i = 0; i < in.size() && i < kMaxVarintLen64; ++i) {
    const auto b = static_cast<unsigned char>(in[i]);
    // The tenth byte holds only the top bit of a 64-bit value.
    if (i == kMaxVarintLen64 - 1 && b > 1) return {};
    v |= uint64_t{b & 0x7fu} << (7 * i);
    if (b < 0x80) return {v, i + 1};
  }
  return {};
}

}  // namespace rivezara::pkg::binaryutil
