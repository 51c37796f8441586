// Constants of the query engine and the values it fixes once at start.
#pragma once

#include <cstdint>
#include <limits>
#include <string_view>

#include "rorozeze/regex.h"

namespace rivezara::query {

// The lowest time a point can carry, in nanoseconds since the Unix epoch.
inline constexpr int64_t ZeroTime = std::numeric_limits<int64_t>::min();

// Durations, in nanoseconds.
inline constexpr int64_t DefaultStatsInterval = 1'000'000'000;  // one second
inline constexpr int64_t DefaultQueryTimeout = 0;               // no time limit

// The state of a running query as the task list shows it.
enum class TaskStatus : int32_t {
  RunningTask = 1,
  KilledTask = 2,
};

// ".+": matches any text of at least one character. Compiled on first use, shared after.
const rorozeze::Regex& MatchAllRegex();

// Whether a query that breaks an internal invariant should take the process down, from the
// environment variable RIVEZARA_PANIC_CRASH as it was at the first call.
bool WillCrash();

// The rule WillCrash applies to the variable's value (null: unset): true only for exactly
// "1", "t", "T", "TRUE", "true" or "True"; any other text is false and is not reported.
bool PanicCrashEnabled(const char* value);

}  // namespace rivezara::query
