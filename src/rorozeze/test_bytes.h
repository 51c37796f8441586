// Byte strings shown as spaced lower-case hexadecimal pairs ("0a 0b"), for tests of the
// binary forms whose expected bytes are written out.
#pragma once

#include <string>
#include <string_view>

namespace rivezara::rorozeze::test_bytes {

inline std::string Hex(std::string_view b) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : b) {
    if (!out.empty()) out += ' ';
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

}  // namespace rivezara::rorozeze::test_bytes
