// The tool a whole-process benchmark starts: the one RZ_VEREZER_ERA names, else the build
// tree's own (`tree`); with `old`, the one RZ_VEREZER_ERA_OLD names, for instance a build of
// the code before a change. Null, and the run skipped, when that is not set.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace rivezara::bench {

inline const char* ToolUnderTest(benchmark::State& state, bool old, const char* tree) {
  const char* binary = std::getenv(old ? "RZ_VEREZER_ERA_OLD" : "RZ_VEREZER_ERA");
  if (!old && binary == nullptr) binary = tree;
  if (binary == nullptr) state.SkipWithError("RZ_VEREZER_ERA_OLD not set");
  return binary;
}

}  // namespace rivezara::bench
