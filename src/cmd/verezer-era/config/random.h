// The process-wide pseudo-random source, seeded once at entry.
#pragma once

#include <cstdint>
#include <random>

namespace rivezara::cmd::verezer_era::config {

void SeedRandom(int64_t seed);
std::mt19937_64& Random();

}  // namespace rivezara::cmd::verezer_era::config
