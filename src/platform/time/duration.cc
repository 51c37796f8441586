/*
 * Converts nanosecond counts to text and back, both ways through an unsigned 64-bit magnitude with
 * the sign set aside, because the lowest duration has no positive counterpart in the signed type.
 * The formatter peels decimal digits off the low end into a reversed string and turns it round
 * once at the end. The parser adds up number and unit pairs and applies the sign last. Its errors
 * quote the whole input, so the original view is kept while a second one is consumed.
 */
#include "platform/time/duration.h"

#include <algorithm>
#include <array>
#include <utility>

#include "platform/time/quote.h"

namespace rivezara::time {
namespace {

using internal::QuoteForError;

// One more than the largest positive duration: the parser lets this value through its loop, and
// only a minus sign makes it valid at the end.
constexpr uint64_t kMaxMagnitude = uint64_t{1} << 63;  // of a negative duration

constexpr std::array<std::pair<std::string_view, uint64_t>, 8> kUnits = {{
    {"ns", Nanosecond},
    {"us", Microsecond},
    {"\xc2\xb5s", Microsecond},  // micro sign
    {"\xce\xbcs", Microsecond},  // Greek mu
    {"ms", Millisecond},
    {"s", Second},
    {"m", Minute},
    {"h", Hour},
}};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Appends v / 10^prec's fraction (".25"), without trailing zeros, and returns v / 10^prec.
uint64_t PrependFraction(std::string& rev, uint64_t v, int prec) {
  // Zeros are skipped until the first nonzero digit from the right. With v = 1500 and prec = 3,
  // two zeros are dropped, "5" and "." are appended and 1 is returned.
  bool print = false;
  for (int i = 0; i < prec; ++i) {
    const int digit = static_cast<int>(v % 10);
    print = print || digit != 0;
    if (print) rev += static_cast<char>('0' + digit);
    v /= 10;
  }
  if (print) rev += '.';
  return v;
}

void PrependInt(std::string& rev, uint64_t v) {
  // The body runs once even for zero, which gives the "0" parts of "1h0m0.5s".
  do {
    rev += static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v > 0);
}

}  // namespace

std::string internal::QuoteForError(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (char ch : s) {
    // Without the unsigned type, bytes from 0x80 up could be negative and index outside kHex after
    // the shift.
    const auto c = static_cast<unsigned char>(ch);
    if (c < ' ' || c >= 0x80) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
      continue;
    }
    if (c == '"' || c == '\\') out += '\\';
    out += ch;
  }
  out += '"';
  return out;
}

std::string FormatDuration(Duration d) {
  // Built backwards, as the fraction's digits come out last digit first.
  std::string rev;
  uint64_t u = static_cast<uint64_t>(d);
  // Negating the unsigned value is well defined for the lowest duration too, where it gives 2^63.
  if (d < 0) u = -u;
  if (u < static_cast<uint64_t>(Second)) {
    if (u == 0) return "0s";
    int prec;
    if (u < static_cast<uint64_t>(Microsecond)) {
      rev = "sn", prec = 0;
    } else if (u < static_cast<uint64_t>(Millisecond)) {
      // The two bytes of the micro sign stand in swapped order, so that the final reversal
      // restores valid UTF-8.
      rev = "s\xb5\xc2", prec = 3;
    } else {
      rev = "sm", prec = 6;
    }
    PrependInt(rev, PrependFraction(rev, u, prec));
  } else {
    rev = "s";
    // For 90 s this leaves u = 90: "30" goes in first, then "m", then the remaining 1, which reads
    // "1m30s" once reversed.
    u = PrependFraction(rev, u, 9);
    PrependInt(rev, u % 60);
    u /= 60;
    if (u > 0) {
      rev += 'm';
      PrependInt(rev, u % 60);
      u /= 60;
      if (u > 0) {
        rev += 'h';
        PrependInt(rev, u);
      }
    }
  }
  if (d < 0) rev += '-';
  std::reverse(rev.begin(), rev.end());
  return rev;
}

errors::Result<Duration> ParseDuration(std::string_view s) {
  const std::string_view orig = s;
  auto invalid = [&] {
    return errors::Error::New("time: invalid duration " + QuoteForError(orig));
  };
  bool neg = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  // Tested after the sign is gone, so "-0" and "+0" pass too; any other number needs a unit.
  if (s == "0") return Duration{0};
  if (s.empty()) return invalid();
  uint64_t total = 0;
  while (!s.empty()) {
    if (!(s[0] == '.' || IsDigit(s[0]))) return invalid();
    // Whole part.
    uint64_t v = 0;
    size_t i = 0;
    for (; i < s.size() && IsDigit(s[i]); ++i) {
      // Checked before multiplying, so that v * 10 plus a digit cannot wrap.
      if (v > kMaxMagnitude / 10) return invalid();
      v = v * 10 + static_cast<uint64_t>(s[i] - '0');
      if (v > kMaxMagnitude) return invalid();
    }
    const bool pre = i > 0;
    s.remove_prefix(i);
    // Fraction: digits beyond what 64 bits hold are read and dropped.
    uint64_t f = 0;
    double scale = 1;
    bool post = false;
    if (!s.empty() && s[0] == '.') {
      s.remove_prefix(1);
      bool overflow = false;
      for (i = 0; i < s.size() && IsDigit(s[i]); ++i) {
        // The loop still walks over the remaining digits, so that the unit is found after them; f
        // and scale stop growing together.
        if (overflow) continue;
        if (f > (kMaxMagnitude - 1) / 10) {
          overflow = true;
          continue;
        }
        const uint64_t next = f * 10 + static_cast<uint64_t>(s[i] - '0');
        if (next > kMaxMagnitude) {
          overflow = true;
          continue;
        }
        f = next;
        scale *= 10;
      }
      // One side of the point may be empty, but not both: "5.s" and ".5s" are read, ".s" is not.
      post = i > 0;
      s.remove_prefix(i);
    }
    if (!pre && !post) return invalid();
    // Unit.
    for (i = 0; i < s.size() && s[i] != '.' && !IsDigit(s[i]); ++i) {
    }
    if (i == 0) return errors::Error::New("time: missing unit in duration " + QuoteForError(orig));
    // The unit runs up to the next digit or point, so "1s-2s" yields the unit "s-" and fails the
    // lookup.
    const std::string_view unit_text = s.substr(0, i);
    s.remove_prefix(i);
    const auto unit = std::find_if(kUnits.begin(), kUnits.end(),
                                   [&](const auto& u) { return u.first == unit_text; });
    if (unit == kUnits.end()) {
      return errors::Error::New("time: unknown unit " + QuoteForError(unit_text) + " in duration " +
                                QuoteForError(orig));
    }
    if (v > kMaxMagnitude / unit->second) return invalid();
    v *= unit->second;
    // For "1.5h", f = 5 and scale = 10 add 5 * 360,000,000,000 ns, half an hour. The cast drops
    // anything below a nanosecond.
    if (f > 0) {
      // A double keeps the fraction of an hour exact to the nanosecond.
      v += static_cast<uint64_t>(static_cast<double>(f) *
                                 (static_cast<double>(unit->second) / scale));
      if (v > kMaxMagnitude) return invalid();
    }
    total += v;
    if (total > kMaxMagnitude) return invalid();
  }
  // Negated while unsigned, so a total of 2^63 becomes the lowest duration.
  if (neg) return static_cast<Duration>(-total);
  if (total > kMaxMagnitude - 1) return invalid();
  return static_cast<Duration>(total);
}

}  // namespace rivezara::time
