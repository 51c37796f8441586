/*
 * Converts bytes to padded Base64 and back, working on groups of 24 bits held in a uint32_t.
 * Encoding cuts three bytes into four 6-bit digits; decoding gathers four digits, skipping line
 * breaks, and fails with an input position as soon as a group cannot be valid. A padded group ends
 * the text.
 */
#include "platform/json/base64.h"

#include <fmt/format.h>

namespace rivezara::json {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int DigitValue(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::string Base64Encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const size_t n = std::min<size_t>(3, bytes.size() - i);
    uint32_t v = 0;
    for (size_t j = 0; j < 3; ++j) {
      v = (v << 8) | (j < n ? static_cast<unsigned char>(bytes[i + j]) : 0u);
    }
    // n input bytes give n + 1 digits and "=" fills the rest: "fo" has n = 2 and v = 0x666F00,
    // which gives "Zm8=".
    for (size_t j = 0; j < 4; ++j) {
      out += j <= n ? kAlphabet[(v >> (18 - 6 * j)) & 0x3F] : '=';
    }
  }
  return out;
}

errors::Result<std::string> Base64Decode(std::string_view text) {
  auto illegal = [](size_t at) {
    return errors::Error::New(::fmt::format("illegal base64 data at input byte {}", at));
  };
  std::string out;
  uint32_t v = 0;
  int digits = 0;   // in the current quantum
  int padding = 0;  // "=" seen in the current quantum
  // Reported when padding is missing or broken off: "Zg=a" fails at byte 0, not at 3.
  size_t quantum_start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n' || c == '\r') continue;
    if (digits == 0 && padding == 0) quantum_start = i;
    if (c == '=') {
      // Padding fills the last quantum after at least two digits.
      if (digits < 2) return illegal(i);
      ++padding;
    } else {
      const int d = DigitValue(c);
      if (d < 0 || padding > 0) return illegal(padding > 0 ? quantum_start : i);
      v = (v << 6) | static_cast<uint32_t>(d);
      ++digits;
    }
    if (digits + padding == 4) {
      // Moves a padded group to its place in the 24 bits: "Zg==" has v = 0x660, shifted by 12 to
      // 0x660000, and yields digits - 1 = 1 byte, 0x66.
      v <<= 6 * padding;
      for (int j = 0; j < digits - 1; ++j) out += static_cast<char>((v >> (16 - 8 * j)) & 0xFF);
      if (padding > 0) {
        for (size_t k = i + 1; k < text.size(); ++k) {
          if (text[k] != '\n' && text[k] != '\r') return illegal(k);
        }
        return out;
      }
      v = 0, digits = 0;
    }
  }
  if (digits + padding != 0) return illegal(quantum_start);
  return out;
}

}  // namespace rivezara::json
