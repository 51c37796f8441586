// EvalBool of WHERE conditions of three, five and ten terms over a MapValuer, side by side
// with the same predicates written by hand in C++ over the same map: the ratio is the cost
// of walking the tree. Then folding of a condition with now(). Counters: heap allocations
// per evaluation (operator new is counted).
#include <benchmark/benchmark.h>

#include <string>

#include "bench/alloc_counter.h"
#include "rorozeze/eval.h"
#include "rorozeze/parser.h"
#include "rorozeze/reduce.h"
#include "rorozeze/regex.h"

namespace rivezara::rorozeze {
namespace {

constexpr int64_t kStart = 1704067200000000000;  // 2024-01-01
constexpr int64_t kEnd = 1704153600000000000;    // a day later

// One point: tags (two of them longer than the short-string buffer), fields and its time.
const MapValuer& Point() {
  static const MapValuer v(MapValuer::Map{
      {"host", std::string("server07.eu-west-1.compute.internal")},
      {"region", std::string("eu-west-1")},
      {"env", std::string("production-cluster-a")},
      {"dc", std::string("ams3")},
      {"service", std::string("checkout")},
      {"value", 42.5},
      {"status_code", int64_t{503}},
      {"retries", int64_t{3}},
      {"time", kStart + 3600'000'000'000},
  });
  return v;
}

const char* const kCondition3 =
    "host = 'server07.eu-west-1.compute.internal' AND time >= 1704067200000000000 AND "
    "time < 1704153600000000000";
const char* const kCondition5 =
    "host = 'server07.eu-west-1.compute.internal' AND region =~ /^eu-/ AND value > 10.5 AND "
    "time >= 1704067200000000000 AND time < 1704153600000000000";
const char* const kCondition10 =
    "host = 'server07.eu-west-1.compute.internal' AND region =~ /^eu-/ AND value > 10.5 AND "
    "time >= 1704067200000000000 AND time < 1704153600000000000 AND "
    "(env = 'production-cluster-a' OR env = 'staging') AND dc != 'fra1' AND "
    "status_code >= 500 AND status_code < 600 AND retries * 2 > 4";

// Heap allocations per iteration since `before`.
void CountAllocations(benchmark::State& state, uint64_t before) {
  state.counters["allocs/iter"] = benchmark::Counter(
      static_cast<double>(bench::allocations - before) / static_cast<double>(state.iterations()));
}

void Eval(benchmark::State& state, const char* text) {
  auto cond = ParseExpr(text);
  if (!cond.ok()) {
    state.SkipWithError(cond.error().Text().c_str());
    return;
  }
  const ValuerEval eval{&Point()};
  if (!eval.EvalBool(cond->get())) state.SkipWithError("condition does not hold");
  const uint64_t before = bench::allocations;
  for (auto _ : state) benchmark::DoNotOptimize(eval.EvalBool(cond->get()));
  CountAllocations(state, before);
}

// The same predicates by hand: one map lookup per term, as the tree walk does.
template <class T>
const T* Get(const MapValuer& m, std::string_view name) {
  auto it = m.values.find(name);
  return it == m.values.end() ? nullptr : std::get_if<T>(&it->second);
}

bool HostAndTime(const MapValuer& m) {
  const auto* host = Get<std::string>(m, "host");
  const auto* t1 = Get<int64_t>(m, "time");
  const auto* t2 = Get<int64_t>(m, "time");
  return host != nullptr && *host == "server07.eu-west-1.compute.internal" && t1 != nullptr &&
         *t1 >= kStart && t2 != nullptr && *t2 < kEnd;
}

bool Five(const MapValuer& m, const Regex& eu) {
  const auto* region = Get<std::string>(m, "region");
  const auto* value = Get<double>(m, "value");
  return HostAndTime(m) && region != nullptr && eu.Match(*region) && value != nullptr &&
         *value > 10.5;
}

bool Ten(const MapValuer& m, const Regex& eu) {
  const auto* env = Get<std::string>(m, "env");
  const auto* env2 = Get<std::string>(m, "env");
  const auto* dc = Get<std::string>(m, "dc");
  const auto* s1 = Get<int64_t>(m, "status_code");
  const auto* s2 = Get<int64_t>(m, "status_code");
  const auto* retries = Get<int64_t>(m, "retries");
  return Five(m, eu) && env != nullptr &&
         (*env == "production-cluster-a" || (env2 != nullptr && *env2 == "staging")) &&
         dc != nullptr && *dc != "fra1" && s1 != nullptr && *s1 >= 500 && s2 != nullptr &&
         *s2 < 600 && retries != nullptr && *retries * 2 > 4;
}

void BM_EvalBool3(benchmark::State& s) { Eval(s, kCondition3); }
void BM_EvalBool5(benchmark::State& s) { Eval(s, kCondition5); }
void BM_EvalBool10(benchmark::State& s) { Eval(s, kCondition10); }

void BM_HandWritten3(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(HostAndTime(Point()));
}
void BM_HandWritten5(benchmark::State& state) {
  const RegexPtr eu = *Regex::Compile("^eu-");
  for (auto _ : state) benchmark::DoNotOptimize(Five(Point(), *eu));
}
void BM_HandWritten10(benchmark::State& state) {
  const RegexPtr eu = *Regex::Compile("^eu-");
  for (auto _ : state) benchmark::DoNotOptimize(Ten(Point(), *eu));
}

// Folding a dashboard condition with now() answered by the valuer.
void BM_ReduceNow(benchmark::State& state) {
  auto cond = ParseExpr(
      "time >= now() - 6h AND time < now() AND (host = 'web-01' OR host = 'web-02') AND "
      "region =~ /^eu-/ AND value * 100 / 1024 > 0.5 + 1");
  const NowValuer now(time::Time::FromUnixNano(kEnd));
  const uint64_t before = bench::allocations;
  for (auto _ : state) benchmark::DoNotOptimize(Reduce(cond->get(), &now));
  CountAllocations(state, before);
}

BENCHMARK(BM_EvalBool3);
BENCHMARK(BM_HandWritten3);
BENCHMARK(BM_EvalBool5);
BENCHMARK(BM_HandWritten5);
BENCHMARK(BM_EvalBool10);
BENCHMARK(BM_HandWritten10);
BENCHMARK(BM_ReduceNow);

}  // namespace
}  // namespace rivezara::rorozeze

BENCHMARK_MAIN();
