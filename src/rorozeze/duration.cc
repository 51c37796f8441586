/*
 * Converts between duration text and signed nanoseconds. ParseDuration strips a leading minus,
 * then repeatedly takes a run of digits and a unit, summing an unsigned magnitude that is checked
 * against the limit before each addition. AppendDuration goes the other way and writes a single
 * component in the largest unit that divides the value.
 */
#include "rorozeze/duration.h"

#include <array>
#include <charconv>
#include <limits>

namespace rivezara::rorozeze {
namespace {

struct Unit {
  std::string_view text;
  int64_t factor;
};

constexpr int64_t kMicro = 1000;
constexpr int64_t kMilli = 1000 * kMicro;
constexpr int64_t kSecond = 1000 * kMilli;
constexpr int64_t kMinute = 60 * kSecond;
constexpr int64_t kHour = 60 * kMinute;
constexpr int64_t kDay = 24 * kHour;
constexpr int64_t kWeek = 7 * kDay;
// 2^63, one more than the largest int64_t, hence unsigned.
constexpr uint64_t kLowestMagnitude = uint64_t{1} << 63;

// The unit at the start of `s` (after a component's digits), or an empty text.
Unit ReadUnit(std::string_view s) {
  if (s.empty()) return {};
  switch (s[0]) {
    case 'n':
      return s.size() > 1 && s[1] == 's' ? Unit{"ns", 1} : Unit{};
    case 'u':
      return {"u", kMicro};
    case 'm':
      // The two-letter unit is tried first; otherwise 5ms would read as 5m followed by a stray s.
      return s.size() > 1 && s[1] == 's' ? Unit{"ms", kMilli} : Unit{"m", kMinute};
    case 's':
      return {"s", kSecond};
    case 'h':
      return {"h", kHour};
    case 'd':
      return {"d", kDay};
    case 'w':
      return {"w", kWeek};
    // The micro sign is two bytes in UTF-8, and both must match.
    case '\xC2':
      return s.size() > 1 && s[1] == '\xB5' ? Unit{"µ", kMicro} : Unit{};
    default:
      return {};
  }
}

// The number is the magnitude after the sign was stripped, so the message shows no minus.
errors::Error Overflowed(uint64_t n, std::string_view unit) {
  return errors::Errorf("overflowed duration {}{}: choose a smaller duration or INF", n, unit);
}

}  // namespace

const errors::Error& ErrInvalidDuration() {
  static const errors::Error err = errors::Error::New("invalid duration");
  return err;
}

const errors::Error& ErrInvalidTime() {
  static const errors::Error err = errors::Error::New("invalid timestamp string");
  return err;
}

errors::Result<int64_t> ParseDuration(std::string_view s) {
  if (s.size() < 2) return ErrInvalidDuration();
  const bool negative = s[0] == '-';
  if (negative) s.remove_prefix(1);
  // The magnitude, kept below the bound of the sign so that no step wraps.
  const uint64_t limit = uint64_t{std::numeric_limits<int64_t>::max()} + (negative ? 1 : 0);
  uint64_t total = 0;
  while (!s.empty()) {
    size_t digits = 0;
    while (digits < s.size() && s[digits] >= '0' && s[digits] <= '9') ++digits;
    // Digits must be present and must be followed by something: "s" fails the first test, "10" the
    // second.
    if (digits == 0 || digits == s.size()) return ErrInvalidDuration();
    // Unsigned, so that 2^63, the magnitude of the lowest value, reads under a "-"; a run
    // beyond it is no signed 64-bit number at all.
    uint64_t n = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + digits, n);
    if (ec != std::errc() || end != s.data() + digits || n > kLowestMagnitude) {
      return ErrInvalidDuration();
    }
    s.remove_prefix(digits);
    const Unit unit = ReadUnit(s);
    if (unit.text.empty()) return ErrInvalidDuration();
    s.remove_prefix(unit.text.size());
    const auto factor = static_cast<uint64_t>(unit.factor);
    // Dividing the room left avoids a product that could wrap. In 2562047h48m the hours leave
    // 2836854775807ns, which holds 47 whole minutes, so 48 is refused.
    if (n > (limit - total) / factor) return Overflowed(n, unit.text);
    total += n * factor;
  }
  // Negating in unsigned arithmetic lets a magnitude of 2^63 become the lowest int64_t, which a
  // signed negation could not produce.
  return negative ? static_cast<int64_t>(0 - total) : static_cast<int64_t>(total);
}

void AppendDuration(std::string& out, int64_t d) {
  static constexpr std::array<Unit, 7> kUnits = {{{"w", kWeek},
                                                  {"d", kDay},
                                                  {"h", kHour},
                                                  {"m", kMinute},
                                                  {"s", kSecond},
                                                  {"ms", kMilli},
                                                  {"u", kMicro}}};
  // Zero is divisible by each unit and would otherwise print as 0w.
  if (d == 0) {
    out += "0s";
    return;
  }
  Unit unit{"ns", 1};
  // Runs from largest to smallest, so the first exact divisor wins: 90 minutes fails w, d and h
  // and prints as 90m. The remainder test works for negative values too, and ns stays when nothing
  // divides.
  for (const Unit& u : kUnits) {
    if (d % u.factor == 0) {
      unit = u;
      break;
    }
  }
  // The longest number, the lowest int64_t, takes 20 characters, so the conversion always fits.
  char buf[24];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d / unit.factor);
  out.append(buf, end);
  out += unit.text;
}

std::string FormatDuration(int64_t d) {
  std::string out;
  AppendDuration(out, d);
  return out;
}

}  // namespace rivezara::rorozeze
