// SELECT preparation: folding a parsed dashboard statement with now(), copying, setting the
// time range of and rewriting a 200-term statement, and expanding max(*) over a measurement
// of 1,000 fields. Counter: heap allocations per call (operator new is counted).
#include <benchmark/benchmark.h>

#include <string>

#include "bench/alloc_counter.h"
#include "rorozeze/measurement.h"
#include "rorozeze/parser.h"
#include "rorozeze/select.h"
#include "rorozeze/type_eval.h"
#include "rorozeze/valuer.h"

namespace rivezara::rorozeze {
namespace {

// The instant that now() is answered with in this file, so the folded time ranges do not depend on
// the clock.
constexpr int64_t kEnd = 1704153600000000000;  // 2024-01-02

// Call it after the timing loop, when state.iterations() holds the number of runs. Take `before`
// after the setup, or parsing would be counted in the average.
void CountAllocations(benchmark::State& state, uint64_t before) {
  state.counters["allocs/iter"] = benchmark::Counter(
      static_cast<double>(bench::allocations - before) / static_cast<double>(state.iterations()));
}

// Aborts on a syntax error or another kind of statement, so the downcast only ever sees a
// SelectStatement. The caller owns the result.
std::unique_ptr<SelectStatement> Parse(const std::string& text) {
  auto s = ParseStatement(text);
  if (!s.ok() || !(*s)->Is<SelectStatement>()) std::abort();
  return Downcast<SelectStatement>(std::move(*s));
}

// 200 tag comparisons and a time range.
std::string LargeStatement() {
  std::string text = "SELECT mean(value), max(value) FROM db.rp.cpu WHERE (";
  for (int i = 0; i < 200; ++i) {
    if (i > 0) text += " OR ";
    text += "host = 'server" + std::to_string(i) + "'";
  }
  // The closing parenthesis matters: AND binds tighter than OR, so without the group the time
  // range would restrict only the last host.
  text += ") AND time >= now() - 6h AND time < now() GROUP BY time(1m), region fill(0)";
  return text;
}

void BM_SelectReduceNow(benchmark::State& state) {
  auto s = Parse(
      "SELECT mean(usage_idle) FROM telegraf.autogen.cpu WHERE time >= now() - 6h AND "
      "time < now() AND (host = 'web-01' OR host = 'web-02') AND region =~ /^eu-/ "
      "GROUP BY time(1m, 30s), host fill(0) LIMIT 100");
  // With now() at kEnd, the lower bound now() - 6h comes to 1704132000000000000.
  const NowValuer now(time::Time::FromUnixNano(kEnd));
  const uint64_t before = bench::allocations;
  for (auto _ : state) benchmark::DoNotOptimize(s->Reduce(&now));
  CountAllocations(state, before);
}

void BM_SelectClone200(benchmark::State& state) {
  auto s = Parse(LargeStatement());
  const uint64_t before = bench::allocations;
  // The returned copy is a temporary that dies within the iteration, so the time includes
  // destroying it.
  for (auto _ : state) benchmark::DoNotOptimize(s->Clone());
  CountAllocations(state, before);
}

void BM_SelectReduce200(benchmark::State& state) {
  auto s = Parse(LargeStatement());
  const NowValuer now(time::Time::FromUnixNano(kEnd));
  const uint64_t before = bench::allocations;
  for (auto _ : state) benchmark::DoNotOptimize(s->Reduce(&now));
  CountAllocations(state, before);
}

// The range of a bounded statement folds away, so every call sees the same condition.
void BM_SetTimeRange200(benchmark::State& state) {
  auto s = Parse(LargeStatement());
  // 3600'000'000'000 ns is one hour, so the range set is the last hour before kEnd.
  const auto start = time::Time::FromUnixNano(kEnd - 3600'000'000'000);
  const auto end = time::Time::FromUnixNano(kEnd);
  const uint64_t before = bench::allocations;
  for (auto _ : state) {
    // Every iteration works on the same statement, and a failure aborts rather than being timed as
    // a run.
    if (!s->SetTimeRange(start, end).ok()) std::abort();
  }
  CountAllocations(state, before);
}

// One measurement of 1,000 float fields and two tags.
class WideMeasurement final : public FieldMapper {
 public:
  WideMeasurement() {
    for (int i = 0; i < 1000; ++i) known_.fields["field" + std::to_string(i)] = DataType::Float;
    known_.tags = {"host", "region"};
  }
  // Fields are looked up before tags, so a name present in both would get the field's type. A name
  // in neither is Unknown.
  DataType MapType(const Measurement&, std::string_view name) const override {
    auto it = known_.fields.find(std::string(name));
    if (it != known_.fields.end()) return it->second;
    return known_.tags.contains(std::string(name)) ? DataType::Tag : DataType::Unknown;
  }
  // Returns a copy of the whole set, so a call made inside a timed loop adds the copying of 1,000
  // entries to the time and the allocations.
  errors::Result<FieldsAndTags> FieldDimensions(const Measurement&) const override {
    return known_;
  }

 private:
  FieldsAndTags known_;
};

void BM_RewriteFields1000(benchmark::State& state) {
  auto s = Parse("SELECT max(*) FROM cpu WHERE host = 'a' GROUP BY time(1m)");
  // Built before the counter is read, which keeps the filling of its field map out of the result.
  const WideMeasurement mapper;
  const uint64_t before = bench::allocations;
  for (auto _ : state) benchmark::DoNotOptimize(s->RewriteFields(mapper));
  CountAllocations(state, before);
}

BENCHMARK(BM_SelectReduceNow);
BENCHMARK(BM_SelectClone200);
BENCHMARK(BM_SelectReduce200);
BENCHMARK(BM_SetTimeRange200);
BENCHMARK(BM_RewriteFields1000);

}  // namespace
}  // namespace rivezara::rorozeze

BENCHMARK_MAIN();
