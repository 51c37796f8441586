// Durations as the query language writes them: integers with units, "1h30m", "10s", "-5m".
//
// A duration is a signed count of nanoseconds. The units are ns, u or µ (microseconds),
// ms, s, m, h, d and w, case-sensitive; components may repeat and come in any order
// ("1s1h" is 3601 seconds). There are no fractions and no sign inside the text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/errors/result.h"

namespace rivezara::rorozeze {

// "invalid duration": the text does not follow the grammar, or a number in it is beyond
// the signed 64-bit range.
const errors::Error& ErrInvalidDuration();

// "invalid timestamp string": a string literal that does not read as a time.
const errors::Error& ErrInvalidTime();

// Reads a duration. A value that does not fit in signed 64-bit nanoseconds, in any unit or
// as the sum of its components, fails with "overflowed duration %d%s: choose a smaller
// duration or INF", naming the component where it overflowed; a component beyond 2^63
// and other failures are ErrInvalidDuration. "-9223372036854775808ns" is the lowest value.
errors::Result<int64_t> ParseDuration(std::string_view s);

// The shortest exact text: the largest unit that divides the value ("90m", "1500ms",
// "1w", "2u", "-1w"), "0s" for zero. It reads back with ParseDuration to the same value.
std::string FormatDuration(int64_t d);
void AppendDuration(std::string& out, int64_t d);

}  // namespace rivezara::rorozeze
