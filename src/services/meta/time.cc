#include "services/meta/time.h"

#include <limits>

namespace rivezara::services::meta {

int64_t MarshalTime(const Time& t) {
  if (!IsSet(t)) return 0;
  constexpr int64_t kNanosPerSecond = 1'000'000'000;
  int64_t sec = t.Unix();
  int64_t nsec = t.Nanosecond();
  // Borrow a second for negative times so that the product reaches down to INT64_MIN.
  if (sec < 0 && nsec > 0) {
    sec += 1;
    nsec -= kNanosPerSecond;
  }
  int64_t ns = 0;
  if (__builtin_mul_overflow(sec, kNanosPerSecond, &ns) || __builtin_add_overflow(ns, nsec, &ns)) {
    return sec < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  }
  return ns;
}

Time UnmarshalTime(int64_t n) { return n == 0 ? UnsetTime() : Time::FromUnixNano(n); }

}  // namespace rivezara::services::meta
