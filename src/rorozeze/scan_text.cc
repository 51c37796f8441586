/*
 * Reads quoted, delimited and bare text one character at a time from a RuneSource, decoding
 * escapes on the way. The scanners share nothing but the source's position, so a caller can go on
 * reading where a scan stopped, and none needs more than one UnreadRune in a row.
 */
#include "rorozeze/scan_text.h"

#include "platform/fmt/utf8.h"
#include "rorozeze/scanner.h"

namespace rivezara::rorozeze {
namespace {

const errors::Error& ErrEndOfInput() {
  static const errors::Error err = errors::Error::New("unexpected end of input");
  return err;
}

std::string Text(char32_t c) {
  std::string s;
  fmt::AppendRune(s, c);
  return s;
}

}  // namespace

std::optional<char32_t> TextRuneSource::ReadRune() {
  if (off_ >= text_.size()) return std::nullopt;
  last_ = off_;
  const fmt::DecodedRune d = fmt::DecodeRune(text_.substr(off_));
  off_ += d.width;
  return d.rune;
}

const errors::Error& ErrBadString() {
  static const errors::Error err = errors::Error::New("bad string");
  return err;
}

const errors::Error& ErrBadEscape() {
  static const errors::Error err = errors::Error::New("bad escape");
  return err;
}

Scanned ScanDelimited(RuneSource& r, char32_t start, char32_t end,
                      const std::map<char32_t, char32_t>& escapes, bool pass_through) {
  const std::optional<char32_t> first = r.ReadRune();
  if (!first) return {{}, ErrEndOfInput()};
  if (*first != start) {
    return {{}, errors::Errorf("expected {}; found {}", Text(start), Text(*first))};
  }
  std::string out;
  for (;;) {
    const std::optional<char32_t> ch = r.ReadRune();
    if (!ch) return {out, ErrEndOfInput()};
    if (*ch == end) return {out, {}};
    // Tested after the end character, so a line end can itself close the text.
    if (*ch == '\n') return {{}, errors::Error::New("delimited text contains new line")};
    if (*ch != '\\') {
      fmt::AppendRune(out, *ch);
      continue;
    }
    const std::optional<char32_t> e = r.ReadRune();
    if (!e) return {{}, ErrEndOfInput()};
    if (const auto it = escapes.find(*e); it != escapes.end()) {
      fmt::AppendRune(out, it->second);
    } else if (pass_through) {
      // The loop reads the character again with its usual meaning: when / is the end and has no
      // escape, \/ stores the backslash and then closes the text.
      r.UnreadRune();
      out += '\\';
    } else {
      return {"\\" + Text(*e), ErrBadEscape()};
    }
  }
}

// The first character is the quote whatever it is, so xabx gives ab; a caller that accepts only
// some quotes must check beforehand.
Scanned ScanString(RuneSource& r) {
  const std::optional<char32_t> quote = r.ReadRune();
  if (!quote) return {{}, ErrBadString()};
  std::string out;
  for (;;) {
    const std::optional<char32_t> ch = r.ReadRune();
    if (!ch || *ch == '\n') return {out, ErrBadString()};
    if (*ch == *quote) return {out, {}};
    if (*ch != '\\') {
      fmt::AppendRune(out, *ch);
      continue;
    }
    const std::optional<char32_t> e = r.ReadRune();
    // The end of input becomes 0, which no case matches, so it fails as a bad escape.
    switch (e.value_or(0)) {
      case 'n':
        out += '\n';
        break;
      case '\\':
      case '"':
      case '\'':
        out += static_cast<char>(*e);
        break;
      default:
        return {e ? "\\" + Text(*e) : "\\", ErrBadEscape()};
    }
  }
}

std::string ScanBareIdent(RuneSource& r) {
  std::string out;
  for (;;) {
    const std::optional<char32_t> ch = r.ReadRune();
    if (!ch) return out;
    if (!IsIdentChar(*ch)) {
      // Leaves the character that ended the run for the caller's next read.
      r.UnreadRune();
      return out;
    }
    out += static_cast<char>(*ch);
  }
}

}  // namespace rivezara::rorozeze
