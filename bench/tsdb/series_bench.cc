// Series storage: binary series keys, the robin-hood map against absl::flat_hash_map with
// the same keys and the same hash (xxHash-64), and segment appends against write(2) of the
// same bytes. Counters: ns per key or op, bytes per second, allocations per key.
//   rz_tsdb_bench [--benchmark_filter=...]   segment files go to $TMPDIR (default /tmp)
#include <absl/container/flat_hash_map.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <xxhash.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/alloc_counter.h"
#include "models/series_key.h"
#include "pkg/rhh/rhh.h"
#include "tsdb/series_segment.h"

namespace rivezara {
namespace {

using models::Tags;

struct Series {
  std::string name;
  std::vector<std::string> kv;  // key, value, key, value, ...
  Tags tags;                    // views of kv
};

// n series of a typical shape: cpu,host=server-<i>,region=<r>,rack=<k>; keys of ~60 bytes.
std::vector<Series> MakeSeries(size_t n, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<Series> all(n);
  for (size_t i = 0; i < n; ++i) {
    Series& s = all[i];
    s.name = i % 3 == 0 ? "cpu" : i % 3 == 1 ? "mem" : "disk";
    s.kv = {"host",   "server-" + std::to_string(rng() % 1000000),
            "rack",   std::to_string(rng() % 64),
            "region", i % 2 ? "us-west-2" : "eu-central-1"};
    std::vector<models::Tag> tags;
    for (size_t t = 0; t < s.kv.size(); t += 2) tags.emplace_back(s.kv[t], s.kv[t + 1]);
    s.tags = Tags(std::move(tags));
  }
  return all;
}

std::vector<std::string> MakeKeys(size_t n, uint64_t seed) {
  std::vector<std::string> keys;
  keys.reserve(n);
  for (const Series& s : MakeSeries(n, seed))
    keys.push_back(models::AppendSeriesKey(s.name, s.tags));
  return keys;
}

void SetAllocationsPerItem(benchmark::State& state, uint64_t before) {
  state.counters["allocs/key"] =
      benchmark::Counter(static_cast<double>(bench::allocations.load() - before) /
                         static_cast<double>(state.iterations()));
}

void BM_AppendSeriesKey(benchmark::State& state) {
  const std::vector<Series> series = MakeSeries(4096, 1);
  std::string buf;
  buf.reserve(4096);
  size_t i = 0;
  const uint64_t before = bench::allocations.load();
  for (auto _ : state) {
    const Series& s = series[i++ & 4095];
    buf.clear();
    models::AppendSeriesKey(buf, s.name, s.tags);
    benchmark::DoNotOptimize(buf.data());
  }
  SetAllocationsPerItem(state, before);
}
BENCHMARK(BM_AppendSeriesKey);

void BM_ParseSeriesKey(benchmark::State& state) {
  const std::vector<std::string> keys = MakeKeys(4096, 2);
  Tags tags;
  size_t i = 0;
  const uint64_t before = bench::allocations.load();
  for (auto _ : state) {
    std::string_view name = models::ParseSeriesKey(keys[i++ & 4095], tags);
    benchmark::DoNotOptimize(name.data());
    benchmark::DoNotOptimize(tags.List().data());
  }
  SetAllocationsPerItem(state, before);
}
BENCHMARK(BM_ParseSeriesKey);

// Maps of 2^17 slots filled to a load factor of arg(0)/100.
constexpr int64_t kSlots = int64_t{1} << 17;

struct XXHasher {
  using is_transparent = void;
  size_t operator()(std::string_view k) const { return XXH64(k.data(), k.size(), 0); }
};
using FlatMap = absl::flat_hash_map<std::string, uint64_t, XXHasher, std::equal_to<>>;

struct MapFixture {
  explicit MapFixture(int load) : present(MakeKeys(kSlots * load / 100, 3)) {
    absent = MakeKeys(present.size(), 4);
    for (std::string& k : absent) k += "x";  // never among the present keys
    std::mt19937_64 rng(5);
    order.resize(present.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<uint32_t>(i);
    std::shuffle(order.begin(), order.end(), rng);
  }
  std::vector<std::string> present, absent;
  std::vector<uint32_t> order;  // a random visiting order
};

pkg::rhh::HashMap<uint64_t> FillRhh(const MapFixture& f) {
  pkg::rhh::HashMap<uint64_t> m = *pkg::rhh::HashMap<uint64_t>::New({kSlots, 100});
  for (size_t i = 0; i < f.present.size(); ++i) m.Put(f.present[i], i + 1);
  return m;
}

FlatMap FillFlat(const MapFixture& f) {
  FlatMap m;
  m.reserve(f.present.size());
  for (size_t i = 0; i < f.present.size(); ++i) m.emplace(f.present[i], i + 1);
  return m;
}

// The two maps side by side: each iteration times a batch of lookups (or a whole fill) in
// one map, then the same in the other, so that the load of the machine falls on both alike.
// Counters: ns per op of each map and their ratio (rhh / absl).
template <class RhhOp, class FlatOp>
void SideBySide(benchmark::State& state, size_t ops, RhhOp rhh, FlatOp flat) {
  using Clock = std::chrono::steady_clock;
  Clock::duration rhh_time{}, flat_time{};
  for (auto _ : state) {
    const auto t0 = Clock::now();
    rhh();
    const auto t1 = Clock::now();
    flat();
    rhh_time += t1 - t0;
    flat_time += Clock::now() - t1;
  }
  const double n = static_cast<double>(state.iterations()) * static_cast<double>(ops);
  const double r = std::chrono::duration<double, std::nano>(rhh_time).count() / n;
  const double f = std::chrono::duration<double, std::nano>(flat_time).count() / n;
  state.counters["rhh_ns"] = r;
  state.counters["absl_ns"] = f;
  state.counters["ratio"] = r / f;
}

constexpr size_t kBatch = 4096;

template <bool kHit>
void BM_Get(benchmark::State& state) {
  const MapFixture f(static_cast<int>(state.range(0)));
  const auto rhh = FillRhh(f);
  const FlatMap flat = FillFlat(f);
  const std::vector<std::string>& keys = kHit ? f.present : f.absent;
  // The maps visit different keys at a time, lest one find the keys the other just loaded.
  size_t ri = 0, fi = f.order.size() / 2;
  SideBySide(
      state, kBatch,
      [&] {
        for (size_t j = 0; j < kBatch; ++j) {
          benchmark::DoNotOptimize(rhh.Get(keys[f.order[ri++ % f.order.size()]]));
        }
      },
      [&] {
        for (size_t j = 0; j < kBatch; ++j) {
          benchmark::DoNotOptimize(
              flat.find(std::string_view(keys[f.order[fi++ % f.order.size()]])));
        }
      });
}
BENCHMARK(BM_Get<true>)->Name("BM_GetHit")->Arg(50)->Arg(90);
BENCHMARK(BM_Get<false>)->Name("BM_GetMiss")->Arg(50)->Arg(90);

// Filling a pre-sized map with the keys up to the load factor, per key.
void BM_Put(benchmark::State& state) {
  const MapFixture f(static_cast<int>(state.range(0)));
  SideBySide(
      state, f.present.size(), [&] { benchmark::DoNotOptimize(FillRhh(f).Len()); },
      [&] { benchmark::DoNotOptimize(FillFlat(f).size()); });
}
BENCHMARK(BM_Put)->Arg(50)->Arg(90)->Unit(benchmark::kMillisecond);

std::string TempPath(const char* name) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir != nullptr ? dir : "/tmp") + "/" + name + "-" + std::to_string(::getpid());
}

// The entries appended: insert entries of the fixture's keys, ~70 bytes each.
std::vector<std::string> MakeEntries() {
  std::vector<std::string> entries;
  uint64_t id = 1;
  for (const std::string& k : MakeKeys(8192, 6)) {
    std::string e;
    tsdb::AppendSeriesEntry(e, tsdb::SeriesEntryInsertFlag, id, k);
    id += 8;
    entries.push_back(std::move(e));
  }
  return entries;
}

// Appending batches of 8192 entries side by side: through a segment (each entry encoded
// into a reused buffer and appended, one Flush per batch) into segment 5 (128 MiB), and the
// same bytes copied into a 32768-byte buffer passed to write(2) when full, into a
// preallocated file of the same size. Both files are recreated, untimed, when full.
// Counters: MB/s of each and their ratio (segment / write(2)), allocations per entry.
class RawFile {
 public:
  explicit RawFile(std::string path) : path_(std::move(path)) { Fresh(); }
  ~RawFile() {
    ::close(fd_);
    std::filesystem::remove(path_);
  }
  bool Fits(size_t n) const { return written_ + used_ + n <= tsdb::SeriesSegmentSize(5); }
  void Fresh() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0 || ::ftruncate(fd_, tsdb::SeriesSegmentSize(5)) != 0) std::abort();
    written_ = used_ = 0;
  }
  void Append(std::string_view e) {
    while (!e.empty()) {
      const size_t n = std::min(e.size(), sizeof chunk_ - used_);
      std::memcpy(chunk_ + used_, e.data(), n);
      used_ += n;
      e.remove_prefix(n);
      if (used_ == sizeof chunk_) Flush();
    }
  }
  void Flush() {
    if (used_ > 0 && ::write(fd_, chunk_, used_) != static_cast<ssize_t>(used_)) std::abort();
    written_ += used_;
    used_ = 0;
  }

 private:
  std::string path_;
  int fd_ = -1;
  char chunk_[32768];
  size_t used_ = 0, written_ = 0;
};

void BM_Append(benchmark::State& state) {
  std::vector<std::string> entries = MakeEntries();
  std::vector<tsdb::SeriesEntry> decoded;
  size_t batch_bytes = 0;
  for (const std::string& e : entries) {
    decoded.push_back(tsdb::ReadSeriesEntry(e));
    batch_bytes += e.size();
  }
  const std::string path = TempPath("rz-bench-segment");
  auto fresh = [&] {
    std::filesystem::remove(path);
    errors::Result<tsdb::SeriesSegment> s = tsdb::CreateSeriesSegment(5, path);
    if (!s.ok() || s->InitForWrite()) std::abort();
    return std::move(*s);
  };
  tsdb::SeriesSegment seg = fresh();
  auto raw = std::make_unique<RawFile>(TempPath("rz-bench-raw"));
  std::string buf;
  buf.reserve(1024);
  using Clock = std::chrono::steady_clock;
  Clock::duration seg_time{}, raw_time{};
  uint64_t allocs = 0;
  const std::string batch_sized(batch_bytes, '\0');
  for (auto _ : state) {
    if (!seg.CanWrite(batch_sized)) seg = fresh();
    if (!raw->Fits(batch_bytes)) raw->Fresh();
    const uint64_t before = bench::allocations.load();
    const auto t0 = Clock::now();
    for (const tsdb::SeriesEntry& e : decoded) {
      buf.clear();
      tsdb::AppendSeriesEntry(buf, e.flag, e.id, e.key);
      if (!seg.WriteLogEntry(buf).ok()) std::abort();
    }
    if (seg.Flush()) std::abort();
    const auto t1 = Clock::now();
    allocs += bench::allocations.load() - before;
    for (const std::string& e : entries) raw->Append(e);
    raw->Flush();
    seg_time += t1 - t0;
    raw_time += Clock::now() - t1;
  }
  const double bytes = static_cast<double>(batch_bytes) * static_cast<double>(state.iterations());
  const double seg_mbps = bytes / std::chrono::duration<double, std::micro>(seg_time).count();
  const double raw_mbps = bytes / std::chrono::duration<double, std::micro>(raw_time).count();
  state.counters["segment_MBps"] = seg_mbps;
  state.counters["write_MBps"] = raw_mbps;
  state.counters["ratio"] = seg_mbps / raw_mbps;
  state.counters["allocs/key"] =
      static_cast<double>(allocs) / (static_cast<double>(state.iterations()) * decoded.size());
  (void)seg.Close();
  std::filesystem::remove(path);
}
BENCHMARK(BM_Append)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace rivezara

BENCHMARK_MAIN();
