#include "pkg/tracing/wire/time.h"

namespace rivezara::pkg::tracing::wire {

namespace {
constexpr int64_t kNanosPerSecond = 1'000'000'000;
}  // namespace

Time Time::Unix(int64_t seconds, int64_t nanos) {
  int64_t carry = nanos / kNanosPerSecond;
  nanos %= kNanosPerSecond;
  if (nanos < 0) {
    nanos += kNanosPerSecond;
    --carry;
  }
  Time t;
  t.seconds_ = seconds + carry;
  t.nanos_ = static_cast<int32_t>(nanos);
  return t;
}

errors::Error CheckTimestamp(int64_t seconds, int64_t nanos) {
  if (seconds < kMinTimestampSeconds) {
    return errors::Errorf("timestamp: seconds:{} nanos:{} before 0001-01-01", seconds, nanos);
  }
  if (seconds > kMaxTimestampSeconds) {
    return errors::Errorf("timestamp: seconds:{} nanos:{} after 10000-01-01", seconds, nanos);
  }
  if (nanos < 0 || nanos >= kNanosPerSecond) {
    return errors::Errorf("timestamp: seconds:{} nanos:{}: nanos not in range [0, 1e9)", seconds,
                          nanos);
  }
  return {};
}

}  // namespace rivezara::pkg::tracing::wire
