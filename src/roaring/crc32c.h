// CRC-32C (Castagnoli) and the masked form that the snappy framing stores per chunk.
#pragma once

#include <cstdint>
#include <string_view>

namespace rivezara::roaring {

uint32_t crc32c(std::string_view data);
inline uint32_t maskedCrc32c(std::string_view data) {
  uint32_t c = crc32c(data);
  return ((c >> 15) | (c << 17)) + 0xa282ead8u;
}

}  // namespace rivezara::roaring
