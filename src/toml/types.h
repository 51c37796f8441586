// Value types of configuration files: a duration and a byte size with their text forms.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/errors/errors.h"
#include "platform/time/duration.h"

namespace rivezara::toml {

// A signed count of nanoseconds, written as "1h30m", "250ms", "1.5s" and so on.
struct Duration {
  time::Duration value = 0;

  constexpr Duration() = default;
  constexpr Duration(time::Duration d) : value(d) {}  // NOLINT: implicit on purpose
  constexpr operator time::Duration() const { return value; }

  // Empty text keeps the value; otherwise the duration syntax, and its errors ("time:
  // invalid duration ...", "time: missing unit in duration ...", "time: unknown unit ...").
  // On failure the value is unchanged.
  errors::Error UnmarshalText(std::string_view text);
  std::string MarshalText() const { return String(); }
  std::string String() const { return time::FormatDuration(value); }
};

// An unsigned count of bytes, read from digits with an optional suffix k, m or g (either
// case, powers of 1024). It has no text output.
struct Size {
  uint64_t value = 0;

  constexpr Size() = default;
  constexpr Size(uint64_t v) : value(v) {}  // NOLINT: implicit on purpose
  constexpr operator uint64_t() const { return value; }

  // Failures: "size was empty", "unknown size suffix: %c (expected k, m, or g)", "invalid
  // size: %s", "size would overflow the max size (%d) of a uint: %s". On failure the value
  // is unchanged.
  errors::Error UnmarshalText(std::string_view text);
};

}  // namespace rivezara::toml
