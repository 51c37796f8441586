/*
 * Converts record times to and from their stored 64-bit form and finds the bounds of the shard
 * group around an instant. The bounds are worked out in nanoseconds since year 1, a count that
 * exceeds 64 bits for present-day dates, so it stays in 128 bits until it is split into seconds
 * and nanoseconds again.
 */
#include "services/meta/time.h"

#include <limits>

namespace rivezara::services::meta {

namespace {

// Both sides of the arithmetic in 128 bits, so no instant or duration can wrap.
__extension__ typedef __int128 int128;

constexpr int64_t kNanosPerSecond = 1'000'000'000;
// 0001-01-01T00:00:00Z in Unix seconds.
constexpr int64_t kYearOneUnix = -62135596800;

int128 NanosSinceYearOne(const Time& t) {
  return (static_cast<int128>(t.Unix()) - kYearOneUnix) * kNanosPerSecond + t.Nanosecond();
}

Time FromNanosSinceYearOne(int128 n) {
  int128 sec = n / kNanosPerSecond, nsec = n % kNanosPerSecond;
  if (nsec < 0) {
    nsec += kNanosPerSecond;
    sec -= 1;
  }
  return Time::FromUnix(static_cast<int64_t>(sec) + kYearOneUnix, static_cast<int64_t>(nsec));
}

}  // namespace

int64_t MarshalTime(const Time& t) {
  if (!IsSet(t)) return 0;
  int64_t sec = t.Unix();
  int64_t nsec = t.Nanosecond();
  // Borrow a second for negative times so that the product reaches down to INT64_MIN.
  if (sec < 0 && nsec > 0) {
    // For INT64_MIN, -9223372037 s + 145224192 ns becomes -9223372036 s - 854775808 ns, whose
    // product no longer overflows.
    sec += 1;
    nsec -= kNanosPerSecond;
  }
  int64_t ns = 0;
  if (__builtin_mul_overflow(sec, kNanosPerSecond, &ns) || __builtin_add_overflow(ns, nsec, &ns)) {
    return sec < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  }
  return ns;
}

Time ShardGroupStart(const Time& t, int64_t sgd) {
  if (sgd <= 0) return t.UTC();
  int128 n = NanosSinceYearOne(t);
  int128 r = n % sgd;
  // The remainder takes the sign of n, so a time before year 1 needs this to round down, not
  // towards zero. With 7-day groups, 1970-01-01 leaves r = 3 days and starts at 1969-12-29.
  if (r < 0) r += sgd;
  return FromNanosSinceYearOne(n - r);
}

Time ShardGroupEnd(const Time& start, int64_t sgd) {
  constexpr int128 kLast = std::numeric_limits<int64_t>::max();
  const int128 end = NanosSinceYearOne(start) + sgd;
  if (end + static_cast<int128>(kYearOneUnix) * kNanosPerSecond > kLast - 1) {
    return Time::FromUnixNano(std::numeric_limits<int64_t>::max());
  }
  return FromNanosSinceYearOne(end);
}

Time UnmarshalTime(int64_t n) { return n == 0 ? UnsetTime() : Time::FromUnixNano(n); }

}  // namespace rivezara::services::meta
