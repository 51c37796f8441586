// The Open of a series partition over a sound index of 1,000,000 keys, with no tail and
// with the longest tail the default compaction threshold leaves in the log (131,071
// inserts after the index). Uses only the partition's public interface, so that run.sh can
// build the same program against an earlier commit and time both side by side.
//
// The partitions are built once under $RZ_OPEN_BENCH_DIR (default $TMPDIR or /tmp, then
// rz-open-bench) and reused by later runs, of this build or another: the file formats are
// the same. Delete the directory to build them again.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fmt/format.h"
#include "models/series_key.h"
#include "pkg/limiter/fixed.h"
#include "tsdb/series_compactor.h"
#include "tsdb/series_partition.h"

namespace rivezara::tsdb {
namespace {

constexpr uint64_t kIndexed = 1'000'000;
constexpr uint64_t kLongestTail = DefaultSeriesPartitionCompactThreshold - 1;

std::string dataDir() {
  if (const char* dir = std::getenv("RZ_OPEN_BENCH_DIR")) return dir;
  const char* tmp = std::getenv("TMPDIR");
  return std::string(tmp != nullptr ? tmp : "/tmp") + "/rz-open-bench";
}

// Creates keys [from, to) in batches.
void create(SeriesPartition& p, uint64_t from, uint64_t to) {
  constexpr uint64_t kBatch = 10'000;
  for (uint64_t start = from; start < to; start += kBatch) {
    std::vector<std::string> keys;
    for (uint64_t i = start; i < std::min(to, start + kBatch); ++i) {
      const std::string host = fmt::format("server-{:08}", i);
      const std::string region = fmt::format("region-{}", i % 13);
      keys.push_back(models::AppendSeriesKey(
          "cpu_usage", models::Tags({{"host", host}, {"region", region}, {"zone", "a"}})));
    }
    const std::vector<std::string_view> views(keys.begin(), keys.end());
    const std::vector<int> pids(keys.size(), p.ID());
    std::vector<uint64_t> ids(keys.size(), 0);
    if (Error err = p.CreateSeriesListIfNotExists(views, pids, ids)) {
      fmt::print(stderr, "create: {}\n", err.Text());
      std::exit(1);
    }
  }
}

// The partition of `tail` inserts after the index, built when it is not there yet.
std::string partition(uint64_t tail) {
  const std::string path = fmt::format("{}/tail-{}", dataDir(), tail);
  if (std::filesystem::exists(path + "/ready")) return path;
  std::filesystem::remove_all(path);
  SeriesPartition p(0, path, pkg::limiter::Fixed());
  Error err = p.Open();
  if (!err) {
    create(p, 0, kIndexed);
    err = SeriesPartitionCompactor().Compact(p);
  }
  if (!err) {
    create(p, kIndexed, kIndexed + tail);
    err = p.Close();
  }
  if (err) {
    fmt::print(stderr, "build {}: {}\n", path, err.Text());
    std::exit(1);
  }
  std::FILE* ready = std::fopen((path + "/ready").c_str(), "w");
  if (ready != nullptr) std::fclose(ready);
  return path;
}

void BM_PartitionOpen(benchmark::State& state) {
  const auto tail = static_cast<uint64_t>(state.range(0));
  const std::string path = partition(tail);
  for (auto _ : state) {
    SeriesPartition p(0, path, pkg::limiter::Fixed());
    if (Error err = p.Open()) {
      state.SkipWithError(err.Text().c_str());
      return;
    }
    benchmark::DoNotOptimize(p.SeriesCount());
    state.PauseTiming();
    if (p.SeriesCount() != kIndexed + tail) state.SkipWithError("wrong series count");
    (void)p.Close();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_PartitionOpen)
    ->ArgName("tail")
    ->Arg(0)
    ->Arg(kLongestTail)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

}  // namespace
}  // namespace rivezara::tsdb

BENCHMARK_MAIN();
