/*
 * Computes the CRC-32C checksum of a byte string, with the SSE4.2 instruction where the processor
 * has it and otherwise with tables built at compile time. Both routines take and return the raw
 * register; crc32c() starts it at all ones and inverts the result, so either path gives the same
 * checksum.
 */
#include "roaring/crc32c.h"

#include <array>
#include <cstring>

namespace rivezara::roaring {

namespace {

constexpr uint32_t poly = 0x82f63b78u;  // reflected Castagnoli polynomial

// Slicing-by-8 tables: table[k][b] is the CRC of byte b followed by k zero bytes.
constexpr std::array<std::array<uint32_t, 256>, 8> makeTables() {
  std::array<std::array<uint32_t, 256>, 8> t{};
  for (uint32_t b = 0; b < 256; ++b) {
    uint32_t c = b;
    // 0 - (c & 1) is all ones when the low bit is set and zero otherwise, which applies the
    // polynomial without a branch.
    for (int i = 0; i < 8; ++i) c = (c >> 1) ^ (poly & (0u - (c & 1)));
    t[0][b] = c;
  }
  for (int k = 1; k < 8; ++k) {
    for (uint32_t b = 0; b < 256; ++b) t[k][b] = (t[k - 1][b] >> 8) ^ t[0][t[k - 1][b] & 0xff];
  }
  return t;
}
constexpr auto tables = makeTables();

uint32_t portable(const unsigned char* p, size_t n, uint32_t c) {
  while (n >= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    // The old register is folded into the first four bytes. The lowest byte has seven more after
    // it, hence tables[7].
    w ^= c;
    c = tables[7][w & 0xff] ^ tables[6][(w >> 8) & 0xff] ^ tables[5][(w >> 16) & 0xff] ^
        tables[4][(w >> 24) & 0xff] ^ tables[3][(w >> 32) & 0xff] ^ tables[2][(w >> 40) & 0xff] ^
        tables[1][(w >> 48) & 0xff] ^ tables[0][w >> 56];
    p += 8;
    n -= 8;
  }
  while (n-- > 0) c = (c >> 8) ^ tables[0][(c ^ *p++) & 0xff];
  return c;
}

#if defined(__x86_64__)
// May only be called when haveHardware is true.
__attribute__((target("sse4.2"))) uint32_t hardware(const unsigned char* p, size_t n, uint32_t c) {
  uint64_t c64 = c;
  while (n >= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    c64 = __builtin_ia32_crc32di(c64, w);
    p += 8;
    n -= 8;
  }
  c = static_cast<uint32_t>(c64);
  while (n-- > 0) c = __builtin_ia32_crc32qi(c, *p++);
  return c;
}
const bool haveHardware = __builtin_cpu_supports("sse4.2");
#endif

}  // namespace

uint32_t crc32c(std::string_view data) {
  auto* p = reinterpret_cast<const unsigned char*>(data.data());
#if defined(__x86_64__)
  if (haveHardware) return ~hardware(p, data.size(), ~0u);
#endif
  return ~portable(p, data.size(), ~0u);
}

}  // namespace rivezara::roaring
