// Query text through the scanner alone, through ParseExpr and String, and through a memchr
// pass over the same bytes (the floor: reading every byte once). Counters: bytes per second
// of query text, and heap allocations per token for the scanner (operator new is counted).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "rorozeze/parser.h"
#include "rorozeze/scanner.h"

namespace {

// Single-threaded: a plain counter keeps the count from costing more than the allocation.
uint64_t allocations = 0;

}  // namespace

void* operator new(size_t n) {
  ++allocations;
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace rivezara::rorozeze {
namespace {

// Conditions as dashboards and retention jobs write them: tag equality and regex chains,
// time ranges, arithmetic over fields.
const std::vector<std::string>& Conditions() {
  static const std::vector<std::string> kConditions = {
      "host = 'server01' AND region = 'us-west'",
      "host =~ /^server0[1-9]$/ AND dc = 'ams3' AND (env = 'prod' OR env = 'staging')",
      "time >= now() - 1h AND time < now()",
      "time >= '2024-01-02T00:00:00Z' AND time < '2024-01-03T00:00:00Z'",
      "\"service-name\" = 'checkout' AND status_code >= 500 AND status_code < 600",
      "cpu_usage * 100 / cpu_total > 85.5",
      "(bytes_in + bytes_out) / 1024 / 1024 > 512 AND interface !~ /^lo/",
      "mean(value) > 10 OR max(latency_ms) >= 250",
      "app = 'api' AND path =~ /^\\/v2\\/orders\\/[0-9]+$/ AND method != 'OPTIONS'",
      "time > now() - 7d AND time <= now() - 1d AND host = 'db-primary'",
      "temperature::float - 273.15 > 30 AND sensor_id = 'a17'",
      "region =~ /eu-(west|central)-[12]/ AND cluster = 'main' AND shard_id <> 3",
      "(errors / requests) * 100 >= 1.5 AND service = 'payments'",
      "time >= 1704067200000000000 AND time < 1704153600000000000",
      "pod =~ /^web-[a-z0-9]{5}$/ AND namespace = 'default' AND container != 'istio-proxy'",
      "disk_free / disk_total < 0.1 AND mount = '/var/lib/data'",
      "value > 0 AND value < 100 AND quality = 'good' AND site = 'plant-4'",
      "percentile(response_time, 95) > 1.2 AND endpoint = '/checkout'",
      "load1 > 4 OR load5 > 3 OR load15 > 2",
      "time >= now() - 30m AND (status = 'error' OR status = 'timeout') AND retries > 2",
  };
  return kConditions;
}

// All conditions as one text, one per line.
const std::string& Joined() {
  static const std::string kText = [] {
    std::string s;
    for (const std::string& c : Conditions()) s += c + "\n";
    return s;
  }();
  return kText;
}

void BM_Memchr(benchmark::State& state) {
  const std::string& text = Joined();
  for (auto _ : state) {
    const void* p = std::memchr(text.data(), '\x01', text.size());
    benchmark::DoNotOptimize(p);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Memchr);

void BM_Scan(benchmark::State& state) {
  const std::string& text = Joined();
  std::string scratch;
  uint64_t tokens = 0;
  const uint64_t before = allocations;
  for (auto _ : state) {
    Scanner s(text);
    for (;;) {
      const Lexeme l = s.Scan(scratch);
      benchmark::DoNotOptimize(l);
      ++tokens;
      if (l.tok == Token::kEOF) break;
    }
  }
  const uint64_t allocs = allocations - before;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["tokens"] = static_cast<double>(tokens) / static_cast<double>(state.iterations());
  state.counters["allocs_per_token"] = static_cast<double>(allocs) / static_cast<double>(tokens);
}
BENCHMARK(BM_Scan);

void BM_ParseExpr(benchmark::State& state) {
  const std::string& text = Joined();
  for (auto _ : state) {
    for (const std::string& c : Conditions()) {
      auto e = ParseExpr(c);
      benchmark::DoNotOptimize(e);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseExpr);

void BM_ParseExprString(benchmark::State& state) {
  const std::string& text = Joined();
  std::string out;
  for (auto _ : state) {
    for (const std::string& c : Conditions()) {
      auto e = ParseExpr(c);
      out.clear();
      (*e)->Write(out);
      benchmark::DoNotOptimize(out);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["ns_per_expr"] =
      benchmark::Counter(static_cast<double>(state.iterations() * Conditions().size()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ParseExprString);

}  // namespace
}  // namespace rivezara::rorozeze

BENCHMARK_MAIN();
