/*
 * Converts between bytes and base64 text by treating three bytes as one 24-bit number cut into
 * four 6-bit indexes. Both directions use the same alphabet, from which the reverse table is
 * computed at compile time. Encoding cannot report an error, while decoding stops at the first bad
 * group and returns its input offset.
 */
#include "roaring/base64.h"

#include <array>

namespace rivezara::roaring {

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int8_t, 256> decodeTable() {
  std::array<int8_t, 256> t{};
  // Characters outside the alphabet stay -1. That includes '=', so padding anywhere but at the end
  // is rejected.
  for (auto& v : t) v = -1;
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(alphabet[i])] = static_cast<int8_t>(i);
  return t;
}
constexpr auto table = decodeTable();

}  // namespace

std::string base64Encode(std::string_view data) {
  std::string out;
  // Four characters for each started group of three: 4 bytes give (4 + 2) / 3 * 4 = 8.
  out.reserve((data.size() + 2) / 3 * 4);
  size_t i = 0;
  auto byte = [&data](size_t k) {
    return static_cast<uint32_t>(static_cast<unsigned char>(data[k]));
  };
  for (; i + 3 <= data.size(); i += 3) {
    uint32_t v = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
    for (int s = 18; s >= 0; s -= 6) out += alphabet[(v >> s) & 63];
  }
  size_t rest = data.size() - i;
  if (rest > 0) {
    uint32_t v = byte(i) << 16 | (rest == 2 ? byte(i + 1) << 8 : 0);
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += rest == 2 ? alphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

errors::Result<std::string> base64Decode(std::string_view text) {
  if (text.size() % 4 != 0) {
    return errors::Errorf("illegal base64 data at input byte {}", text.size() / 4 * 4);
  }
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    bool last = i + 4 == text.size();
    int pad = 0;
    if (last) pad = (text[i + 3] == '=') + (text[i + 3] == '=' && text[i + 2] == '=');
    uint32_t v = 0;
    for (int k = 0; k < 4; ++k) {
      int8_t d = k >= 4 - pad ? 0 : table[static_cast<unsigned char>(text[i + k])];
      if (d < 0) return errors::Errorf("illegal base64 data at input byte {}", i + k);
      v = v << 6 | static_cast<uint32_t>(d);
    }
    // Bits beyond the last whole byte must be zero, so "QQ==" (0x410000) decodes to "A" while
    // "QR==" (0x411000) is rejected.
    if ((pad == 1 && (v & 0xff) != 0) || (pad == 2 && (v & 0xffff) != 0)) {
      return errors::Errorf("illegal base64 data at input byte {}", i + 3 - pad);
    }
    out += static_cast<char>(v >> 16);
    if (pad < 2) out += static_cast<char>(v >> 8);
    if (pad < 1) out += static_cast<char>(v);
  }
  return out;
}

}  // namespace rivezara::roaring
