// Durations: signed 64-bit counts of nanoseconds, their text form and its parser.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/errors/result.h"

namespace rivezara::time {

using Duration = int64_t;

inline constexpr Duration Nanosecond = 1;
inline constexpr Duration Microsecond = 1000 * Nanosecond;
inline constexpr Duration Millisecond = 1000 * Microsecond;
inline constexpr Duration Second = 1000 * Millisecond;
inline constexpr Duration Minute = 60 * Second;
inline constexpr Duration Hour = 60 * Minute;

// The duration text form: "0s" for zero; below a microsecond whole nanoseconds ("250ns");
// below a millisecond microseconds with up to three decimals ("1.5µs", micro sign U+00B5);
// below a second milliseconds with up to six decimals ("350ms"); otherwise seconds with
// up to nine decimals, after the whole minutes ("1m30s") and hours ("1h0m0.5s") when the
// duration reaches them. Trailing zeros and a bare point are left out; a negative duration
// begins with "-".
std::string FormatDuration(Duration d);

// Reads an optional sign and one or more decimal numbers, each with an optional fraction
// and a unit: "ns", "us", "µs" (U+00B5), "μs" (U+03BC), "ms", "s", "m", "h" ("1h30m",
// "1.5s", "-2µs"); "0" alone, with or without a sign, is zero. Failures, the whole text
// quoted at the end: "time: invalid duration "x"", "time: missing unit in duration "10"",
// "time: unknown unit "d" in duration "1d"". Sums beyond 64 bits are invalid.
errors::Result<Duration> ParseDuration(std::string_view s);

}  // namespace rivezara::time
