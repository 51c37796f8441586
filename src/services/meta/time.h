// Points in time and durations of the metadata records.
//
// A point in time has nanosecond precision over the whole range from year 1 to far beyond
// 2262, and a distinguished unset value, 0001-01-01T00:00:00Z (not the Unix epoch). The
// encoded form is signed Unix nanoseconds, the unset time written as 0.
#pragma once

#include <absl/time/time.h>

#include <cstdint>

namespace rivezara::services::meta {

using Time = absl::Time;

// Durations are signed counts of nanoseconds.
inline constexpr int64_t kNanosecond = 1;
inline constexpr int64_t kHour = 3'600'000'000'000;
inline constexpr int64_t kDay = 24 * kHour;

// 0001-01-01T00:00:00Z.
inline Time UnsetTime() { return absl::UniversalEpoch(); }
inline bool IsSet(Time t) { return t != UnsetTime(); }

// 0 for the unset time, otherwise the nanoseconds since 1970-01-01T00:00:00Z (saturating at
// the ends of the 64-bit range, which no encoded time reaches).
int64_t MarshalTime(Time t);
// The unset time for 0, otherwise n nanoseconds after the Unix epoch.
Time UnmarshalTime(int64_t n);

}  // namespace rivezara::services::meta
