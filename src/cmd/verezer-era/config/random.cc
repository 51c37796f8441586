/*
 * Keeps one generator for the whole process.
 */
#include "cmd/verezer-era/config/random.h"

namespace rivezara::cmd::verezer_era::config {

// Until it is seeded, it yields the same sequence in each run.
std::mt19937_64& Random() {
  static std::mt19937_64 source;
  return source;
}

void SeedRandom(int64_t seed) { Random().seed(static_cast<uint64_t>(seed)); }

}  // namespace rivezara::cmd::verezer_era::config
