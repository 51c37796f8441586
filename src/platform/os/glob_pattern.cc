/*
 * Compiles a file-name pattern into tokens once, then matches names against them. Parse turns each
 * character, '?', class or run of stars into one token and stops with ErrBadPattern at the first
 * malformed part. Matches walks the tokens and the name together and asks Takes about each
 * character. Both sides go through Decode, so '?' and classes work on whole UTF-8 characters and
 * not on bytes.
 */
#include "platform/os/glob_pattern.h"

#include "platform/os/dir.h"

namespace rivezara::os {
namespace {

constexpr char32_t kInvalid = 0xFFFD;

// Decodes one UTF-8 character at s[i]; a malformed sequence is one byte of U+FFFD.
char32_t Decode(std::string_view s, size_t& i) {
  unsigned char b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) {
    ++i;
    return b;
  }
  // The lead byte tells how many bytes follow. For C3 A9, C3 >> 5 is 6, so one follows; the mask
  // 0x1F leaves 3, and (3 << 6) | 0x29 gives U+00E9. A stray continuation byte or a sequence cut
  // off by the end moves `i` by one byte, so callers always advance.
  size_t extra = (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : 0;
  if (extra == 0 || i + extra >= s.size()) {
    ++i;
    return kInvalid;
  }
  char32_t c = b & (0x3F >> extra);
  for (size_t k = 1; k <= extra; ++k) {
    unsigned char cont = static_cast<unsigned char>(s[i + k]);
    if ((cont & 0xC0) != 0x80) {
      ++i;
      return kInvalid;
    }
    c = (c << 6) | (cont & 0x3F);
  }
  i += extra + 1;
  return c;
}

// One end of a class range: a plain or escaped character, never an unescaped '-' or ']'.
errors::Result<char32_t> ClassChar(std::string_view p, size_t& i) {
  if (i >= p.size() || p[i] == '-' || p[i] == ']') return ErrBadPattern;
  if (p[i] == '\\' && ++i >= p.size()) return ErrBadPattern;
  return Decode(p, i);
}

}  // namespace

errors::Result<Pattern> Pattern::Parse(std::string_view p) {
  Pattern out;
  size_t i = 0;
  while (i < p.size()) {
    Token t;
    switch (p[i]) {
      case '*':
        ++i;
        // A run of stars matches the same as one star, so "a**b" becomes three tokens. The
        // `continue` goes to the outer loop and skips the push below.
        if (!out.tokens_.empty() && out.tokens_.back().kind == Kind::kStar) continue;
        t.kind = Kind::kStar;
        break;
      case '?':
        ++i;
        t.kind = Kind::kAny;
        break;
      case '\\':
        if (++i >= p.size()) return ErrBadPattern;
        t.ch = Decode(p, i);
        break;
      case '[': {
        ++i;
        t.kind = Kind::kClass;
        if (i < p.size() && (p[i] == '^' || p[i] == '!')) {
          t.negated = true;
          ++i;
        }
        for (;;) {
          // ']' closes the class only after at least one range. In "[]" or "[^]" it reaches
          // ClassChar and is an error, as is a class that the pattern's end leaves open.
          if (i < p.size() && p[i] == ']' && !t.ranges.empty()) {
            ++i;
            break;
          }
          RZ_ASSIGN_OR_RETURN(char32_t lo, ClassChar(p, i));
          // A single character is a range of one: "[a-cx]" gives a-c and x-x.
          char32_t hi = lo;
          if (i < p.size() && p[i] == '-') {
            ++i;
            RZ_ASSIGN_OR_RETURN(hi, ClassChar(p, i));
          }
          t.ranges.push_back(Range{lo, hi});
        }
        break;
      }
      default:
        t.ch = Decode(p, i);
    }
    out.tokens_.push_back(std::move(t));
  }
  return out;
}

bool Pattern::Takes(const Token& t, char32_t c) {
  switch (t.kind) {
    case Kind::kLiteral:
      return c == t.ch;
    case Kind::kAny:
      return c != '/';
    case Kind::kClass:
      for (const Range& r : t.ranges) {
        if (r.lo <= c && c <= r.hi) return !t.negated;
      }
      return t.negated;
    case Kind::kStar:
      break;
  }
  return false;
}

bool Pattern::Matches(std::string_view name) const {
  // Greedy matching that returns to the latest star on a mismatch: enough because every
  // other token takes exactly one character.
  constexpr size_t kNone = static_cast<size_t>(-1);
  size_t ti = 0, ni = 0, star = kNone, resume = 0;
  while (ni < name.size()) {
    if (ti < tokens_.size() && tokens_[ti].kind == Kind::kStar) {
      star = ti++;
      resume = ni;
      continue;
    }
    size_t next = ni;
    char32_t c = Decode(name, next);
    if (ti < tokens_.size() && Takes(tokens_[ti], c)) {
      ++ti;
      ni = next;
      continue;
    }
    // On a mismatch the latest star takes one more character and the tokens after it start again,
    // but a star never takes '/'. With "*b" on "abcb", the star first takes "a" and 'b' matches,
    // but "cb" is left over; the star grows to "abc" and the last 'b' matches.
    if (star == kNone || name[resume] == '/') return false;
    Decode(name, resume);
    ni = resume;
    ti = star + 1;
  }
  while (ti < tokens_.size() && tokens_[ti].kind == Kind::kStar) ++ti;
  return ti == tokens_.size();
}

}  // namespace rivezara::os
