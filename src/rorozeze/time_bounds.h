// The smallest and the largest timestamps of the language, in nanoseconds since the Unix
// epoch (1677-09-21T00:12:43.145224194Z and 2262-04-11T23:47:16.854775806Z): the lowest
// int64_t plus 2 and the highest minus 1, so that a bound moved by one stays in range.
#pragma once

#include <cstdint>
#include <limits>

namespace rivezara::rorozeze {

inline constexpr int64_t MinTime = std::numeric_limits<int64_t>::min() + 2;
inline constexpr int64_t MaxTime = std::numeric_limits<int64_t>::max() - 1;

}  // namespace rivezara::rorozeze
