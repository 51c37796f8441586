/*
 * Parses TOML text into durations and into sizes such as 10k. Empty text leaves a Duration as it
 * was but is an error for a Size. A Size is read by taking off the suffix, adding up the digits
 * and multiplying; value is set last, so a failure leaves the old one.
 */
#include "toml/types.h"

#include <algorithm>
#include <limits>

#include "platform/fmt/fmt.h"
#include "platform/fmt/utf8.h"

namespace rivezara::toml {

namespace {

// The last character of a non-empty text; an invalid byte stands alone as U+FFFD.
fmt::DecodedRune LastRune(std::string_view s) {
  // A decode counts only if it reaches exactly to the end. For "1é" the window of three bytes
  // yields the one-byte 1 and is dropped, and the window of two yields é.
  for (size_t back = std::min<size_t>(4, s.size()); back > 1; --back) {
    fmt::DecodedRune r = fmt::DecodeRune(s.substr(s.size() - back));
    if (r.width == back) return r;
  }
  return fmt::DecodeRune(s.substr(s.size() - 1));
}

}  // namespace

errors::Error Duration::UnmarshalText(std::string_view text) {
  if (text.empty()) return errors::Error();
  RZ_ASSIGN_OR_RETURN(value, time::ParseDuration(text));
  return errors::Error();
}

errors::Error Size::UnmarshalText(std::string_view text) {
  if (text.empty()) return errors::Error::New("size was empty");
  auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  uint64_t multiplier = 1;
  std::string_view digits = text;
  if (fmt::DecodedRune suffix = LastRune(text); !is_digit(text.back())) {
    switch (suffix.rune) {
      case 'k':
      case 'K':
        multiplier = uint64_t{1} << 10;
        break;
      case 'm':
      case 'M':
        multiplier = uint64_t{1} << 20;
        break;
      case 'g':
      case 'G':
        multiplier = uint64_t{1} << 30;
        break;
      default:
        return errors::Errorf("unknown size suffix: {} (expected k, m, or g)",
                              fmt::Char(suffix.rune));
    }
    digits.remove_suffix(suffix.width);
  }
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  uint64_t n = 0;
  bool valid = !digits.empty();
  for (char c : digits) {
    uint64_t d = static_cast<uint64_t>(c - '0');
    // The limit is rearranged so that n * 10 + d is never computed when it would overflow.
    if (!is_digit(c) || n > (kMax - d) / 10) {
      valid = false;
      break;
    }
    n = n * 10 + d;
  }
  if (!valid) return errors::Errorf("invalid size: {}", text);
  // For 17179869184g, n is 2^34 but the quotient is 2^34 - 1, so it is refused.
  if (n > kMax / multiplier) {
    return errors::Errorf("size would overflow the max size ({}) of a uint: {}", kMax, text);
  }
  value = n * multiplier;
  return errors::Error();
}

}  // namespace rivezara::toml
