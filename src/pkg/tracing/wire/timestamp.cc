/*
 * Tests seconds before nanos, so when both are out of range the error reports the seconds.
 */
#include "pkg/tracing/wire/timestamp.h"

namespace rivezara::pkg::tracing::wire {

errors::Error CheckTimestamp(int64_t seconds, int64_t nanos) {
  if (seconds < kMinTimestampSeconds) {
    return errors::Errorf("timestamp: seconds:{} nanos:{} before 0001-01-01", seconds, nanos);
  }
  if (seconds > kMaxTimestampSeconds) {
    return errors::Errorf("timestamp: seconds:{} nanos:{} after 10000-01-01", seconds, nanos);
  }
  // Nanos count forward from the second, so -1 is rejected even for times before 1970.
  if (nanos < 0 || nanos >= 1'000'000'000) {
    return errors::Errorf("timestamp: seconds:{} nanos:{}: nanos not in range [0, 1e9)", seconds,
                          nanos);
  }
  return {};
}

}  // namespace rivezara::pkg::tracing::wire
