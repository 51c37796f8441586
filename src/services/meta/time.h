// Points in time and durations of the metadata records.
//
// A point in time has nanosecond precision over the whole range from year 1 to far beyond
// 2262, and a distinguished unset value, the zero time 0001-01-01T00:00:00Z (not the Unix
// epoch). The encoded form is signed Unix nanoseconds, the unset time written as 0.
#pragma once

#include <cstdint>

#include "platform/time/duration.h"
#include "platform/time/time.h"

namespace rivezara::services::meta {

using Time = time::Time;

// Durations are signed counts of nanoseconds.
inline constexpr int64_t kHour = time::Hour;
inline constexpr int64_t kDay = 24 * time::Hour;

// 0001-01-01T00:00:00Z.
inline Time UnsetTime() { return Time(); }
inline bool IsSet(const Time& t) { return !t.IsZero(); }

// 0 for the unset time, otherwise the nanoseconds since 1970-01-01T00:00:00Z, held at the
// bounds of 64 bits for a time beyond them (no decoded time is).
int64_t MarshalTime(const Time& t);
// Bounds of the shard group of duration `sgd` that holds t: the start is t rounded down
// to a multiple of sgd counted from 0001-01-01T00:00:00Z (t itself when sgd is 0 or less),
// in UTC; the end is the start plus sgd, or 2^63-1 ns after the Unix epoch when that lies
// beyond 2^63-2 ns.
Time ShardGroupStart(const Time& t, int64_t sgd);
Time ShardGroupEnd(const Time& start, int64_t sgd);

// The unset time for 0, otherwise n nanoseconds after the Unix epoch, in UTC.
Time UnmarshalTime(int64_t n);

}  // namespace rivezara::services::meta
