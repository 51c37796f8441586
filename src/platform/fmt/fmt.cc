/*
 * Turns strings, characters and floating-point numbers into text. Quote decodes its input one
 * character at a time and picks the first form that applies, with a table of ranges deciding what
 * is printable. FormatFloat formats in scientific form first and uses that result's exponent to
 * choose the final form.
 */
#include "platform/fmt/fmt.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <iterator>

#include "platform/fmt/utf8.h"

namespace rivezara::fmt {
namespace {

// Characters beyond the controls that are not printed as they are: separators other than
// the ASCII blank, format characters, surrogates, private use and non-characters.
struct RuneRange {
  char32_t lo, hi;
};
// Keep the ranges ascending and disjoint: IsPrint stops at the first one that begins above the
// character.
constexpr RuneRange kNonPrintable[] = {
    {0x0000, 0x001F},   {0x007F, 0x00A0},    {0x00AD, 0x00AD},   {0x0600, 0x0605},
    {0x061C, 0x061C},   {0x06DD, 0x06DD},    {0x070F, 0x070F},   {0x08E2, 0x08E2},
    {0x1680, 0x1680},   {0x180E, 0x180E},    {0x2000, 0x200F},   {0x2028, 0x202F},
    {0x205F, 0x2064},   {0x2066, 0x206F},    {0x3000, 0x3000},   {0xD800, 0xF8FF},
    {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},    {0xFFFE, 0xFFFF},   {0x110BD, 0x110BD},
    {0x110CD, 0x110CD}, {0x1BCA0, 0x1BCA3},  {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
    {0xE0020, 0xE007F}, {0xF0000, 0x10FFFF},
};

bool IsPrint(char32_t r) {
  // The mask drops the plane and the lowest bit, so 0x1FFFE and 0x1FFFF both give 0xFFFE.
  if ((r & 0xFFFE) == 0xFFFE) return false;  // non-characters at the end of each plane
  for (const RuneRange& range : kNonPrintable) {
    if (r < range.lo) return true;
    if (r <= range.hi) return false;
  }
  return true;
}

constexpr char kLowerHex[] = "0123456789abcdef";

void AppendHex(std::string& out, uint32_t v, int digits) {
  // Starts at the highest digit: 0xA0 with four digits uses shifts 12, 8, 4 and 0 and gives 00a0.
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kLowerHex[(v >> shift) & 0xF];
}

// Escapes of the characters that have a letter of their own.
char ShortEscape(char32_t r) {
  switch (r) {
    case '\a':
      return 'a';
    case '\b':
      return 'b';
    case '\f':
      return 'f';
    case '\n':
      return 'n';
    case '\r':
      return 'r';
    case '\t':
      return 't';
    case '\v':
      return 'v';
    default:
      // Zero makes the condition in Quote false, so the numeric escapes are tried next.
      return 0;
  }
}

}  // namespace

std::string Quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  while (!s.empty()) {
    const DecodedRune d = DecodeRune(s);
    const std::string_view bytes = s.substr(0, d.width);
    s.remove_prefix(d.width);
    const char32_t r = d.rune;
    if (r == kRuneError && d.width == 1) {
      out += "\\x";
      AppendHex(out, static_cast<unsigned char>(bytes[0]), 2);
    } else if (r == '"' || r == '\\') {
      // Tested ahead of IsPrint, which accepts both characters and would let them through
      // unescaped.
      out += '\\';
      out += static_cast<char>(r);
    } else if (IsPrint(r)) {
      out += bytes;
    } else if (char e = ShortEscape(r)) {
      out += '\\';
      out += e;
    } else if (r < ' ' || r == 0x7F) {
      out += "\\x";
      AppendHex(out, r, 2);
    } else if (r < 0x10000) {
      out += "\\u";
      AppendHex(out, r, 4);
    } else {
      out += "\\U";
      AppendHex(out, r, 8);
    }
  }
  out += '"';
  return out;
}

std::string Char(char32_t c) {
  std::string out;
  AppendRune(out, c);
  return out;
}

std::string FormatFloat(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  char buf[64];
  auto [end, ec] = std::to_chars(std::begin(buf), std::end(buf), v, std::chars_format::scientific);
  (void)ec;  // 64 bytes always hold the shortest form of a double
  std::string sci(buf, end);
  // atoi accepts the sign and leading zero after the 'e': "+06" gives 6 and "-05" gives -5.
  const int exp = std::atoi(sci.c_str() + sci.find('e') + 1);
  // 999999.5 is 9.999995e+05 here, so its exponent 5 sends it on to the fixed form.
  if (exp < -4 || exp >= 6) return sci;
  end = std::to_chars(std::begin(buf), std::end(buf), v, std::chars_format::fixed).ptr;
  return std::string(buf, end);
}

}  // namespace rivezara::fmt
