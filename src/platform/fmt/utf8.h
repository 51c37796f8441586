// UTF-8 decoding with the replacement rule: a byte that does not begin a valid sequence
// (overlong forms, surrogates and values above U+10FFFF included) decodes as U+FFFD with a
// width of one byte.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace rivezara::fmt {

inline constexpr char32_t kRuneError = 0xFFFD;

struct DecodedRune {
  char32_t rune;
  size_t width;  // bytes taken from the input; 0 only for empty input
};

// Decodes the first character of `s`.
DecodedRune DecodeRune(std::string_view s);

// The number of characters of `s`, each invalid byte counting as one.
size_t RuneCount(std::string_view s);

// Appends the UTF-8 encoding of `r`, or of U+FFFD when `r` is not a character.
void AppendRune(std::string& out, char32_t r);

}  // namespace rivezara::fmt
