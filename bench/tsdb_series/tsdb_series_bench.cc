// The series file against an absl::flat_hash_map holding the same keys and ids, in the same
// run: batches of existing keys (known in memory or from the index file) and of new keys
// (100, 1k, 10k per batch), against the map given the keys or building them from the same
// names and tags as the file, a batch of 40k new keys made to share one abseil hash beside 40k
// plain ones, SeriesID hits answered from memory and from the index file, misses, SeriesKey by
// id, lookups on 1 to 8 threads, index compaction per series (n = 2^14 .. 2^21, the fsync timed
// apart), and the Merge of 16 series-id sets of 100k ids. Counters: keys (or ids) per second;
// the compaction gives ns per series for the build and the write, and the fsync in ms.
//
// Files go to a directory under $TMPDIR (default /tmp), removed at the end.
#include <absl/container/flat_hash_map.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "fmt/format.h"
#include "models/series_key.h"
#include "platform/hash/test_colliding_keys.h"
#include "platform/os/file.h"
#include "tsdb/series_compactor.h"
#include "tsdb/series_file.h"
#include "tsdb/series_id_set.h"

namespace rivezara::tsdb {
namespace {

// Names and tags of series number n, and their keys.
struct Series {
  std::vector<std::string> hosts, regions;
  std::vector<std::string_view> names;
  std::vector<models::Tags> tags;
  std::vector<std::string> keys;

  Series(uint64_t from, uint64_t n) {
    hosts.reserve(n);
    regions.reserve(n);
    for (uint64_t i = from; i < from + n; ++i) {
      hosts.push_back(fmt::format("server-{:08}", i));
      regions.push_back(fmt::format("region-{}", i % 13));
    }
    for (uint64_t i = 0; i < n; ++i) {
      names.push_back("cpu_usage");
      tags.emplace_back(
          std::vector<models::Tag>{{"host", hosts[i]}, {"region", regions[i]}, {"zone", "a"}});
      keys.push_back(models::AppendSeriesKey(names[i], tags[i]));
    }
  }
};

std::string tempDir(std::string_view name) {
  const char* tmp = std::getenv("TMPDIR");
  auto dir = std::filesystem::path(tmp != nullptr ? tmp : "/tmp") /
             fmt::format("rz-series-bench-{}-{}", ::getpid(), name);
  std::filesystem::remove_all(dir);
  return dir.string();
}

// Keys per second, over real time where the work runs on several threads.
void perKey(benchmark::State& state, uint64_t keysPerIteration) {
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * keysPerIteration));
}

// An open series file holding `n` series, compactions off unless asked for.
struct File {
  std::string dir;
  std::unique_ptr<SeriesFile> f;
  explicit File(std::string_view name) : dir(tempDir(name)), f(std::make_unique<SeriesFile>(dir)) {
    f->WithMaxCompactionConcurrency(1);
    if (f->Open()) std::abort();
    f->DisableCompactions();
  }
  ~File() {
    f.reset();
    std::filesystem::remove_all(dir);
  }
  void Create(const Series& s) {
    if (!f->CreateSeriesListIfNotExists(s.names, s.tags).ok()) std::abort();
  }
  // Moves every partition's in-memory part into its index file.
  void Compact() {
    for (const auto& p : f->Partitions()) {
      if (SeriesPartitionCompactor().Compact(*p)) std::abort();
    }
  }
};

// Keys known in memory, or (second argument 1) from the index file after a compaction.
void BM_CreateExisting(benchmark::State& state) {
  const auto n = static_cast<uint64_t>(state.range(0));
  File file("existing");
  const Series s(0, n);
  file.Create(s);
  if (state.range(1) != 0) file.Compact();
  for (auto _ : state)
    benchmark::DoNotOptimize(file.f->CreateSeriesListIfNotExists(s.names, s.tags));
  perKey(state, n);
}

// The map handed the keys ready-made: the strictest baseline, as a batch gets names and
// tags and builds its keys.
void BM_MapLookup(benchmark::State& state) {
  const auto n = static_cast<uint64_t>(state.range(0));
  const Series s(0, n);
  absl::flat_hash_map<std::string, uint64_t> m;
  for (uint64_t i = 0; i < n; ++i) m.emplace(s.keys[i], i + 1);
  for (auto _ : state) {
    for (const std::string& k : s.keys) benchmark::DoNotOptimize(m.find(k));
  }
  perKey(state, n);
}

// The map given what the batch is given, names and tags: each key built, then found.
void BM_MapLookupFromTags(benchmark::State& state) {
  const auto n = static_cast<uint64_t>(state.range(0));
  const Series s(0, n);
  absl::flat_hash_map<std::string, uint64_t> m;
  for (uint64_t i = 0; i < n; ++i) m.emplace(s.keys[i], i + 1);
  std::string buf;
  for (auto _ : state) {
    for (uint64_t i = 0; i < n; ++i) {
      buf.clear();
      models::AppendSeriesKey(buf, s.names[i], s.tags[i]);
      benchmark::DoNotOptimize(m.find(buf));
    }
  }
  perKey(state, n);
}

// New keys, 100 batches of each size, so the log stays small.
void BM_CreateNew(benchmark::State& state) {
  const auto n = static_cast<uint64_t>(state.range(0));
  File file("new");
  uint64_t next = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const Series s(next, n);
    next += n;
    state.ResumeTiming();
    file.Create(s);
  }
  perKey(state, n);
}

// A batch of 40,000 new keys of 32 bytes (measurement "mmmmmmm", one tag k whose 16-byte value
// ends the key) into an empty file: plain values (argument 0), or values that give the keys one
// abseil hash whatever its seed (1), which would pile up in one place of a table under it.
void BM_CreateNewMade(benchmark::State& state) {
  constexpr size_t kKeys = 40000;
  std::vector<std::string> values;
  if (state.range(0) == 0) {
    values = hash::PlainKeys(kKeys);
  } else {
    values = hash::AbseilCollidingKeys(kKeys, std::string(16, 'm'));
    for (std::string& v : values) v.erase(0, 16);
  }
  const std::vector<std::string_view> names(kKeys, "mmmmmmm");
  std::vector<models::Tags> tags;
  for (const std::string& v : values) tags.emplace_back(std::vector<models::Tag>{{"k", v}});
  if (models::AppendSeriesKey(names[0], tags[0]).size() != 32) std::abort();
  std::unique_ptr<File> file;
  int run = 0;
  for (auto _ : state) {
    state.PauseTiming();
    file.reset();
    file = std::make_unique<File>(fmt::format("made-{}", run++));
    state.ResumeTiming();
    if (!file->f->CreateSeriesListIfNotExists(names, tags).ok()) std::abort();
  }
  perKey(state, kKeys);
}

void BM_MapInsert(benchmark::State& state) {
  const auto n = static_cast<uint64_t>(state.range(0));
  absl::flat_hash_map<std::string, uint64_t> m;
  uint64_t next = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const Series s(next, n);
    state.ResumeTiming();
    for (const std::string& k : s.keys) m.emplace(k, ++next);
  }
  perKey(state, n);
}

constexpr uint64_t kLookupN = 1 << 18;

// One file of kLookupN series for the lookups, compacted or not.
File& lookupFile(bool compacted) {
  static std::unique_ptr<File> files[2];  // removed at exit
  std::unique_ptr<File>& f = files[compacted];
  if (f == nullptr) {
    f = std::make_unique<File>(compacted ? "lookup-file" : "lookup-mem");
    f->Create(Series(0, kLookupN));
    if (compacted) f->Compact();
  }
  return *f;
}
const Series& lookupSeries() {
  static const Series s(0, kLookupN);
  return s;
}

void seriesID(benchmark::State& state, bool compacted, uint64_t from) {
  File& file = lookupFile(compacted);
  const Series& s = lookupSeries();
  const Series misses(kLookupN, 4096);
  const Series& probe = from == 0 ? s : misses;
  std::string buf;
  std::mt19937_64 rng(state.thread_index());
  for (auto _ : state) {
    const size_t i = rng() % probe.names.size();
    benchmark::DoNotOptimize(file.f->SeriesID(probe.names[i], probe.tags[i], buf));
  }
  perKey(state, 1);
}
void BM_SeriesIDFromMemory(benchmark::State& state) { seriesID(state, false, 0); }
void BM_SeriesIDFromFile(benchmark::State& state) { seriesID(state, true, 0); }
void BM_SeriesIDMiss(benchmark::State& state) { seriesID(state, true, kLookupN); }

// The ids the lookup files gave their series (the same in both files), key i's at i.
const std::vector<uint64_t>& lookupIDs() {
  static const std::vector<uint64_t> ids =
      *lookupFile(false).f->CreateSeriesListIfNotExists(lookupSeries().names, lookupSeries().tags);
  return ids;
}

// The same pairs and the same probes as SeriesID: the key is built from the series' name
// and tags into a reused buffer, then found.
void BM_MapLookupRandom(benchmark::State& state) {
  static const absl::flat_hash_map<std::string, uint64_t> m = [] {
    absl::flat_hash_map<std::string, uint64_t> m;
    for (uint64_t i = 0; i < kLookupN; ++i) m.emplace(lookupSeries().keys[i], lookupIDs()[i]);
    return m;
  }();
  const Series& s = lookupSeries();
  std::string buf;
  std::mt19937_64 rng(state.thread_index());
  for (auto _ : state) {
    const size_t i = rng() % kLookupN;
    buf.clear();
    models::AppendSeriesKey(buf, s.names[i], s.tags[i]);
    benchmark::DoNotOptimize(m.find(buf));
  }
  perKey(state, 1);
}

void BM_SeriesKeyByID(benchmark::State& state) {
  File& file = lookupFile(state.range(0) != 0);
  const std::vector<uint64_t>& ids = lookupIDs();
  std::mt19937_64 rng(state.thread_index());
  for (auto _ : state) benchmark::DoNotOptimize(file.f->SeriesKey(ids[rng() % ids.size()]));
  perKey(state, 1);
}

// The file's own ids and keys, probed in the same order as BM_SeriesKeyByID.
void BM_MapKeyByID(benchmark::State& state) {
  static const absl::flat_hash_map<uint64_t, std::string> m = [] {
    absl::flat_hash_map<uint64_t, std::string> m;
    for (uint64_t i = 0; i < kLookupN; ++i) m.emplace(lookupIDs()[i], lookupSeries().keys[i]);
    return m;
  }();
  const std::vector<uint64_t>& ids = lookupIDs();
  std::mt19937_64 rng(state.thread_index());
  // Reads the key's first byte, as SeriesKey does to find the key's length.
  for (auto _ : state) benchmark::DoNotOptimize(m.find(ids[rng() % ids.size()])->second.data()[0]);
  perKey(state, 1);
}

// Builds the index of one partition of n series, then writes it, then syncs it.
void BM_Compact(benchmark::State& state) {
  const auto n = static_cast<uint64_t>(state.range(0));
  const std::string dir = tempDir("compact");
  SeriesPartition p(0, dir, pkg::limiter::Fixed());
  if (p.Open()) std::abort();
  {
    const Series s(0, n);
    std::vector<std::string_view> keys(s.keys.begin(), s.keys.end());
    std::vector<int> pids(n, 0);
    std::vector<uint64_t> ids(n, 0);
    if (p.CreateSeriesListIfNotExists(keys, pids, ids)) std::abort();
  }
  // The build reads the partition's log as a compaction's clone does.
  std::vector<SeriesSegment> segments;
  for (uint16_t id = 0;; ++id) {
    SeriesSegment s(id, fmt::format("{}/{:04x}", dir, id));
    if (s.Open()) break;
    segments.push_back(std::move(s));
  }
  SeriesIndex index(dir + "/index");
  if (index.Open() || index.Recover(segments)) std::abort();
  double build = 0, write = 0, sync = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    Result<SeriesIndexTables> t = BuildSeriesIndexTables(index, index.Count(), segments);
    auto t1 = std::chrono::steady_clock::now();
    os::File f = *os::File::Create(dir + "/index.compacting", 0666);
    if (WriteSeriesIndexTables(f, *t)) std::abort();
    auto t2 = std::chrono::steady_clock::now();
    if (f.Sync()) std::abort();
    auto t3 = std::chrono::steady_clock::now();
    build += std::chrono::duration<double, std::nano>(t1 - t0).count();
    write += std::chrono::duration<double, std::nano>(t2 - t1).count();
    sync += std::chrono::duration<double, std::nano>(t3 - t2).count();
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["build ns/series"] = build / runs / static_cast<double>(n);
  state.counters["write ns/series"] = write / runs / static_cast<double>(n);
  state.counters["fsync ms"] = sync / runs / 1e6;
  (void)p.Close();
  std::filesystem::remove_all(dir);
}

void BM_SeriesIDSetMerge(benchmark::State& state) {
  std::mt19937_64 rng(3);
  std::vector<SeriesIDSet> sets;
  for (int i = 0; i < 16; ++i) {
    std::vector<uint64_t> ids;
    for (int j = 0; j < 100000; ++j) ids.push_back(rng() % (1 << 24));
    sets.emplace_back(ids);
  }
  std::vector<SeriesIDSet*> others;
  for (int i = 1; i < 16; ++i) others.push_back(&sets[i]);
  for (auto _ : state) {
    SeriesIDSet target = sets[0].Clone();
    target.Merge(others);
    benchmark::DoNotOptimize(target.Cardinality());
  }
  perKey(state, 16 * 100000);
}

BENCHMARK(BM_CreateExisting)
    ->ArgsProduct({{100, 1000, 10000}, {0, 1}})
    ->ArgNames({"", "file"})
    ->UseRealTime();
BENCHMARK(BM_MapLookup)->Arg(100)->Arg(1000)->Arg(10000)->UseRealTime();
BENCHMARK(BM_MapLookupFromTags)->Arg(100)->Arg(1000)->Arg(10000)->UseRealTime();
BENCHMARK(BM_CreateNew)->Arg(100)->Arg(1000)->Arg(10000)->Iterations(100)->UseRealTime();
BENCHMARK(BM_CreateNewMade)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapInsert)->Arg(100)->Arg(1000)->Arg(10000)->Iterations(100)->UseRealTime();
BENCHMARK(BM_SeriesIDFromMemory)->ThreadRange(1, 8)->UseRealTime();
BENCHMARK(BM_SeriesIDFromFile)->ThreadRange(1, 8)->UseRealTime();
BENCHMARK(BM_SeriesIDMiss);
BENCHMARK(BM_MapLookupRandom)->ThreadRange(1, 8)->UseRealTime();
BENCHMARK(BM_SeriesKeyByID)->Arg(0)->Arg(1);
BENCHMARK(BM_MapKeyByID);
BENCHMARK(BM_Compact)->RangeMultiplier(2)->Range(1 << 14, 1 << 21)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SeriesIDSetMerge)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace rivezara::tsdb

BENCHMARK_MAIN();
