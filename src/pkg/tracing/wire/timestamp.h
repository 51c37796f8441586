// The conversion of a span's start time to and from the well-known Timestamp message
// (08 seconds since 1970 as a two's-complement varint, 10 nanos, each written when not 0),
// which holds only instants from year 1 to year 9999.
#pragma once

#include <cstdint>

#include "platform/errors/errors.h"

namespace rivezara::pkg::tracing::wire {

// Seconds from 1970-01-01T00:00:00Z to 0001-01-01T00:00:00Z and to 9999-12-31T23:59:59Z.
inline constexpr int64_t kMinTimestampSeconds = -62135596800;
inline constexpr int64_t kMaxTimestampSeconds = 253402300799;

// The range error of the conversion: seconds outside years 1 to 9999, or nanos outside
// 0 to 999,999,999.
errors::Error CheckTimestamp(int64_t seconds, int64_t nanos);

}  // namespace rivezara::pkg::tracing::wire
