/*
 * Reads the system clock once during static initialisation; that one value is both the recorded
 * seed and the seed of the engine.
 */
#include "pkg/tracing/tracing.h"

#include <chrono>

namespace rivezara::pkg::tracing {

namespace {

IDGenerator Seeded() {
  const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  return {now, std::mt19937_64(static_cast<uint64_t>(now))};
}

}  // namespace

IDGenerator seededIDGen = Seeded();

}  // namespace rivezara::pkg::tracing
