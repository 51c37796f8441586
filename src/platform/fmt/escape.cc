/*
 * Walks a text from front to back, alternating between a bulk append of plain ASCII and the
 * decoding of one UTF-8 character, which is then escaped or copied with its original bytes. The
 * two predicates judge decoded characters, so DecodeRune must run first: byte 0x82 inside U+20AC
 * is no control.
 */
#include "platform/fmt/escape.h"

#include <fmt/format.h>

#include <iterator>

#include "platform/fmt/utf8.h"

namespace rivezara::fmt {

namespace {

struct RuneRange {
  char32_t lo, hi;
};

constexpr RuneRange kLayoutControls[] = {
    {0x061c, 0x061c},  // Arabic letter mark
    {0x200e, 0x200f},  // left-to-right and right-to-left marks
    {0x2028, 0x202e},  // line and paragraph separators, embeddings and overrides
    {0x2066, 0x2069},  // isolates
};

}  // namespace

bool IsControl(char32_t r) { return r < 0x20 || (r >= 0x7f && r <= 0x9f); }

bool IsLayoutControl(char32_t r) {
  for (const RuneRange& range : kLayoutControls) {
    if (r >= range.lo && r <= range.hi) return true;
  }
  return false;
}

void AppendEscaped(std::string& out, std::string_view s, QuoteEscapes quotes) {
  const bool escape_quotes = quotes == QuoteEscapes::kEscape;
  // Printable ASCII, most of any text, stays as it is: a run of it goes in one append.
  auto plain = [escape_quotes](char c) {
    // Bytes from 0x80 up fail this test whether char is signed or unsigned, so they reach the
    // decoder.
    return c >= 0x20 && c < 0x7f && !(escape_quotes && (c == '"' || c == '\\'));
  };
  while (!s.empty()) {
    size_t run = 0;
    while (run < s.size() && plain(s[run])) ++run;
    out.append(s.substr(0, run));
    s.remove_prefix(run);
    if (s.empty()) break;
    const DecodedRune d = DecodeRune(s);
    const char32_t r = d.rune;
    // The width tells an invalid byte from a real U+FFFD in the text, which is three bytes wide
    // and is copied unchanged.
    if (r == kRuneError && d.width == 1) {
      out += "\\ufffd";
    } else if ((r == '"' || r == '\\') && escape_quotes) {
      out += '\\';
      out += static_cast<char>(r);
    } else if (r == '\n') {
      out += "\\n";
    } else if (r == '\r') {
      out += "\\r";
    } else if (r == '\t') {
      out += "\\t";
    } else if (IsControl(r) || IsLayoutControl(r)) {
      ::fmt::format_to(std::back_inserter(out), "\\u{:04x}", static_cast<uint32_t>(r));
    } else {
      out.append(s.substr(0, d.width));
    }
    s.remove_prefix(d.width);
  }
}

std::string EscapeControls(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  AppendEscaped(out, s, QuoteEscapes::kKeep);
  return out;
}

}  // namespace rivezara::fmt
