#include "services/meta/time.h"

namespace rivezara::services::meta {

int64_t MarshalTime(Time t) { return IsSet(t) ? absl::ToUnixNanos(t) : 0; }

Time UnmarshalTime(int64_t n) { return n == 0 ? UnsetTime() : absl::FromUnixNanos(n); }

}  // namespace rivezara::services::meta
