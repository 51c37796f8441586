/*
 * Checks that the generator's recorded seed is a recent clock reading and really seeded its
 * engine.
 */
#include "pkg/tracing/tracing.h"

#include <gtest/gtest.h>

#include <chrono>

namespace rivezara::pkg::tracing {
namespace {

TEST(SeededIDGen, SeededWithTheClockAtStart) {
  const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  EXPECT_LE(seededIDGen.seed, now);
  // int64_t keeps the product, 60,000,000,000, from overflowing a 32-bit int.
  EXPECT_GT(seededIDGen.seed, now - int64_t{60} * 1'000'000'000);
  // Drawing from a copy leaves the shared generator unadvanced.
  std::mt19937_64 copy = seededIDGen.source;
  std::mt19937_64 expected(static_cast<uint64_t>(seededIDGen.seed));
  EXPECT_EQ(copy(), expected());
}

}  // namespace
}  // namespace rivezara::pkg::tracing
