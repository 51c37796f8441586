// The start time of a span: a point in time with nanosecond precision and no zone, whose
// zero value is 0001-01-01T00:00:00Z. On the wire it is the well-known Timestamp message
// (08 seconds since 1970 as a two's-complement varint, 10 nanos), each written when not 0.
#pragma once

#include <cstdint>

#include "platform/errors/errors.h"

namespace rivezara::pkg::tracing::wire {

// Seconds from 1970-01-01T00:00:00Z to 0001-01-01T00:00:00Z and to 9999-12-31T23:59:59Z.
inline constexpr int64_t kMinTimestampSeconds = -62135596800;
inline constexpr int64_t kMaxTimestampSeconds = 253402300799;

class Time {
 public:
  Time() = default;
  // The instant `seconds` + `nanos` × 10^-9 after 1970-01-01T00:00:00Z; nanos may lie outside
  // a second and move the seconds.
  static Time Unix(int64_t seconds, int64_t nanos);

  // Whole seconds since 1970-01-01T00:00:00Z, rounded down, and the nanoseconds within them.
  int64_t UnixSeconds() const { return seconds_; }
  int32_t Nanos() const { return nanos_; }

  bool operator==(const Time&) const = default;

 private:
  int64_t seconds_ = kMinTimestampSeconds;
  int32_t nanos_ = 0;
};

// The range check of the conversion between Time and Timestamp: seconds from year 1 to 9999
// and nanos from 0 to 999,999,999.
errors::Error CheckTimestamp(int64_t seconds, int64_t nanos);

}  // namespace rivezara::pkg::tracing::wire
