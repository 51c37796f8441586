// Start-up state of the tracing package.
#pragma once

#include <cstdint>
#include <random>

namespace rivezara::pkg::tracing {

// The identifier generator, seeded once at start with the current time in nanoseconds since
// 1970-01-01T00:00:00Z. Nothing draws from it yet.
struct IDGenerator {
  int64_t seed;
  std::mt19937_64 source;
};
extern IDGenerator seededIDGen;

}  // namespace rivezara::pkg::tracing
