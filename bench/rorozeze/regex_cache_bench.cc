// Matching with RE2's default budget (what the cache gave its patterns before) beside the
// budget the cache gives them now, over 4 MiB texts: a tag pattern, which needs few DFA
// states; a medium one, whose states fit the default budget only; and a hard one, whose DFA
// would gain a state for almost every byte and so fills any budget, after which RE2 falls
// back to its slower matchers. BM_Held: the heap
// that 256 such hard patterns keep once each has been matched over 1 MiB.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "rorozeze/regex_cache.h"

namespace rivezara::rorozeze {
namespace {

constexpr int64_t kDefault = re2::RE2::Options::kDefaultMaxMem;
constexpr int64_t kCached = RegexCache::kPatternMemory;

const char kTag[] = "server[0-9]+\\.(east|west)\\.example";
const char kHard[] = "[a-p]*a[a-p]{30}z";
// About 4,000 DFA states: they fit RE2's default budget but not the cache's.
const char kMedium[] = "[a-p]*a[a-p]{11}z";

// Host names of other regions, one per line: the tag pattern never matches.
const std::string& Hosts() {
  static const std::string kText = [] {
    std::string s;
    std::mt19937 rng(1);
    const char* regions[] = {"north", "south", "central", "eu", "ap"};
    while (s.size() < (4 << 20)) {
      s += "server" + std::to_string(rng() % 10000) + "." + regions[rng() % 5] + ".example\n";
    }
    return s;
  }();
  return kText;
}

// Random letters a to p: the hard pattern never matches.
std::string Letters(size_t size) {
  std::string s(size, 'a');
  std::mt19937 rng(7);
  for (char& c : s) c = static_cast<char>('a' + rng() % 16);
  return s;
}

const std::string& LongLetters() {
  static const std::string kText = Letters(4 << 20);
  return kText;
}

size_t HeapInUse() {
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

void BM_Match(benchmark::State& state, const char* pattern, const std::string& (*text)(),
              int64_t max_mem) {
  auto re = Regex::Compile(pattern, max_mem);
  if (!re.ok()) {
    state.SkipWithError(re.error().Text().c_str());
    return;
  }
  const std::string& s = text();
  for (auto _ : state) benchmark::DoNotOptimize((*re)->Match(s));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.size()));
}
BENCHMARK_CAPTURE(BM_Match, tag_default_budget, kTag, &Hosts, kDefault)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Match, tag_cached_budget, kTag, &Hosts, kCached)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Match, medium_default_budget, kMedium, &LongLetters, kDefault)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Match, medium_cached_budget, kMedium, &LongLetters, kCached)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Match, hard_default_budget, kHard, &LongLetters, kDefault)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Match, hard_cached_budget, kHard, &LongLetters, kCached)
    ->Unit(benchmark::kMillisecond);

void BM_Held(benchmark::State& state, int64_t max_mem) {
  constexpr int kPatterns = 256;
  const std::string text = Letters(1 << 20);
  for (auto _ : state) {
    const size_t before = HeapInUse();
    std::vector<RegexPtr> held;
    for (int i = 0; i < kPatterns; ++i) {
      auto re = Regex::Compile(kHard + std::to_string(i), max_mem);
      if (!re.ok()) {
        state.SkipWithError(re.error().Text().c_str());
        return;
      }
      benchmark::DoNotOptimize((*re)->Match(text));
      held.push_back(std::move(*re));
    }
    const double bytes = static_cast<double>(HeapInUse() - before);
    state.counters["held_MiB"] = bytes / (1 << 20);
    state.counters["KiB_per_pattern"] = bytes / 1024 / kPatterns;
  }
}
BENCHMARK_CAPTURE(BM_Held, default_budget, kDefault)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Held, cached_budget, kCached)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace rivezara::rorozeze

BENCHMARK_MAIN();
