// Encode and decode of a typical iterator options message (a call, two auxiliary fields, one
// source, a GROUP BY interval and tag, a zone and a five-term condition), side by side with
// the runtime's generated class parsing the same bytes and with ParseExpr of the same
// condition: decode minus those two is the cost of building the record. Counters: heap
// allocations per operation (operator new is counted).
#include <benchmark/benchmark.h>

#include <string>

#include "bench/alloc_counter.h"
#include "query/internal/internal.pb.h"
#include "query/iterator_options.h"
#include "rorozeze/measurement.h"
#include "rorozeze/parser.h"

namespace rivezara::query {
namespace {

const char* const kCondition =
    "host = 'server07.eu-west-1.compute.internal' AND region =~ /^eu-/ AND value > 10.5 AND "
    "time >= 1704067200000000000 AND time < 1704153600000000000";

std::shared_ptr<const rorozeze::Expr> Expr(std::string_view text) {
  return std::shared_ptr<const rorozeze::Expr>(*rorozeze::ParseExpr(text));
}

IteratorOptions Typical() {
  IteratorOptions o;
  o.expr = Expr("mean(value)");
  o.aux = {rorozeze::VarRef("value", rorozeze::DataType::Float),
           rorozeze::VarRef("host", rorozeze::DataType::Tag)};
  auto m = std::make_shared<rorozeze::Measurement>();
  m->database = "telegraf";
  m->retention_policy = "autogen";
  m->name = "cpu";
  o.sources = {m};
  o.interval = Interval{60'000'000'000, 0};
  o.dimensions = {"host"};
  o.location = *time::LoadZone("Europe/Paris");
  o.fill = rorozeze::FillOption::NullFill;
  o.condition = Expr(kCondition);
  o.start_time = 1704067200000000000;
  o.end_time = 1704153600000000000;
  o.ascending = true;
  o.limit = 1000;
  o.max_series_n = 100000;
  o.ordered = true;
  return o;
}

const std::string& TypicalBytes() {
  static const std::string bytes = *Typical().MarshalBinary();
  return bytes;
}

template <class F>
void Run(benchmark::State& state, F&& op) {
  const uint64_t before = bench::allocations;
  for (auto _ : state) op();
  state.counters["allocs/op"] = benchmark::Counter(static_cast<double>(bench::allocations - before),
                                                   benchmark::Counter::kAvgIterations);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * TypicalBytes().size()));
}

void BM_Encode(benchmark::State& state) {
  const IteratorOptions o = Typical();
  Run(state, [&] { benchmark::DoNotOptimize(o.MarshalBinary()); });
}

void BM_Decode(benchmark::State& state) {
  Run(state, [&] {
    IteratorOptions o;
    benchmark::DoNotOptimize(o.UnmarshalBinary(TypicalBytes()));
  });
}

void BM_GeneratedParse(benchmark::State& state) {
  Run(state, [&] {
    ::query::IteratorOptions pb;
    benchmark::DoNotOptimize(pb.ParseFromString(TypicalBytes()));
  });
}

void BM_ParseExprOfCondition(benchmark::State& state) {
  Run(state, [&] { benchmark::DoNotOptimize(rorozeze::ParseExpr(kCondition)); });
}

// The reference the decode is held to: the generated parse plus the condition's ParseExpr.
void BM_GeneratedParsePlusParseExpr(benchmark::State& state) {
  Run(state, [&] {
    ::query::IteratorOptions pb;
    benchmark::DoNotOptimize(pb.ParseFromString(TypicalBytes()));
    benchmark::DoNotOptimize(rorozeze::ParseExpr(pb.condition()));
  });
}

BENCHMARK(BM_Encode);
BENCHMARK(BM_Decode);
BENCHMARK(BM_GeneratedParse);
BENCHMARK(BM_ParseExprOfCondition);
BENCHMARK(BM_GeneratedParsePlusParseExpr);

}  // namespace
}  // namespace rivezara::query

BENCHMARK_MAIN();
