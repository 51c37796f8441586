// Query text through the scanner alone, through ParseExpr and String, and through a memchr
// pass over the same bytes (the floor: reading every byte once). Counters: bytes per second
// of query text, and heap allocations per token for the scanner (operator new is counted).
// Long regex tag filters through RewriteRegexConditions and through the reading of their
// syntax alone, next to RE2's own compile of the same pattern.
#include <benchmark/benchmark.h>
#include <re2/re2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/alloc_counter.h"
#include "rorozeze/parser.h"
#include "rorozeze/regex_match.h"
#include "rorozeze/regex_syntax.h"
#include "rorozeze/scanner.h"
// After the headers above: its namespace would hide the fmt library from theirs.
#include "platform/fmt/utf8.h"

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

// Statements as dashboards, administrators and continuous queries send them, one query.
const std::string& Statements() {
  static const std::string kText =
      "SELECT mean(usage_idle) FROM telegraf.autogen.cpu WHERE cpu = 'cpu-total' AND host =~ "
      "/^(web|db)-[0-9]+$/ AND time > now() - 6h GROUP BY time(1m), host fill(null);\n"
      "SELECT max(used_percent) FROM mem WHERE time >= now() - 24h GROUP BY time(5m) fill(none);\n"
      "SELECT derivative(mean(bytes_recv), 1s) AS rx FROM net WHERE interface !~ /^lo/ AND "
      "time > now() - 1h GROUP BY time(30s), interface;\n"
      "SELECT percentile(latency_ms, 99) FROM http WHERE service = 'checkout' AND time > now() "
      "- 3h GROUP BY time(1m) fill(0) LIMIT 500;\n"
      "SELECT count(status) FROM requests WHERE status >= 500 AND time > '2024-01-02T00:00:00Z' "
      "AND time < '2024-01-03T00:00:00Z' GROUP BY time(1h), region tz('Europe/Paris');\n"
      "SELECT last(value) FROM sensors WHERE site = 'plant-4' AND sensor_id =~ /^t[0-9]+$/ "
      "GROUP BY sensor_id;\n"
      "SELECT mean(value) * 100 / max(total) FROM disk WHERE mount = '/var/lib/data' AND time > "
      "now() - 7d GROUP BY time(1h);\n"
      "SELECT top(elapsed, host, 10) FROM slow_queries WHERE time > now() - 15m;\n"
      "SELECT max(m) FROM (SELECT mean(v) AS m FROM cpu WHERE time > now() - 1h GROUP BY "
      "time(1m), host) GROUP BY time(10m);\n"
      "SELECT * FROM events WHERE type = 'deploy' AND time > now() - 30d ORDER BY time DESC "
      "LIMIT 20;\n"
      "SELECT mean(load1), mean(load5), mean(load15) FROM system WHERE host = 'db-primary' AND "
      "time > now() - 12h GROUP BY time(2m);\n"
      "SELECT sum(bytes) FROM traffic WHERE (src = '10.0.0.1' OR dst = '10.0.0.1') AND time > "
      "now() - 1d GROUP BY time(1h) fill(0);\n"
      "SELECT non_negative_derivative(max(counter), 10s) FROM kafka WHERE topic =~ "
      "/^orders\\./ AND time > now() - 2h GROUP BY time(10s), partition;\n"
      "SELECT mean(temp) INTO weather.\"one_year\".daily FROM weather.autogen.readings GROUP "
      "BY time(1d), station;\n"
      "SHOW TAG VALUES ON telegraf FROM cpu WITH KEY = host WHERE time > now() - 1h;\n"
      "SHOW TAG VALUES FROM disk WITH KEY IN (device, mount, fstype);\n"
      "SHOW TAG KEYS ON telegraf FROM mem LIMIT 100;\n"
      "SHOW MEASUREMENTS ON telegraf WITH MEASUREMENT =~ /^cpu|mem$/ LIMIT 50;\n"
      "SHOW SERIES ON telegraf FROM cpu WHERE host = 'web-1';\n"
      "SHOW FIELD KEYS FROM telegraf.autogen.net;\n"
      "SHOW SERIES EXACT CARDINALITY ON telegraf WHERE region = 'eu-west';\n"
      "SHOW RETENTION POLICIES ON telegraf;\n"
      "CREATE CONTINUOUS QUERY cq_5m ON telegraf RESAMPLE EVERY 5m FOR 30m BEGIN SELECT "
      "mean(usage_idle) INTO telegraf.\"one_year\".cpu_5m FROM cpu GROUP BY time(5m), * END;\n"
      "CREATE CONTINUOUS QUERY cq_1h ON metrics BEGIN SELECT max(v) INTO rp.:MEASUREMENT FROM "
      "/.*/ GROUP BY time(1h) END;\n"
      "CREATE RETENTION POLICY one_year ON telegraf DURATION 52w REPLICATION 2 SHARD DURATION 7d;\n"
      "ALTER RETENTION POLICY autogen ON telegraf DURATION 30d DEFAULT;\n"
      "CREATE DATABASE metrics WITH DURATION 90d REPLICATION 1 NAME ninety;\n"
      "GRANT READ ON telegraf TO grafana;\n"
      "GRANT ALL PRIVILEGES TO admin;\n"
      "REVOKE WRITE ON metrics FROM collector;\n"
      "DELETE FROM cpu WHERE host = 'decommissioned' AND time < '2023-01-01T00:00:00Z';\n";
  return kText;
}

// A typical dashboard panel query of about 200 bytes: GROUP BY time, a tag regex, a time range.
const std::string& DashboardSelect() {
  static const std::string kText =
      "SELECT mean(usage_user) AS \"user\", max(usage_system) FROM telegraf.autogen.cpu WHERE "
      "host =~ /^web-[0-9]+$/ AND cpu = 'cpu-total' AND time >= now() - 6h AND time < now() "
      "GROUP BY time(1m), host fill(null)";
  return kText;
}

size_t StatementCount(const std::string& text) {
  auto q = ParseQuery(text);
  if (!q.ok()) {
    std::fprintf(stderr, "corpus does not parse: %s\n", q.error().Text().c_str());
    std::abort();
  }
  return (*q)->statements->size();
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

// The scanner alone over a text, to its end.
void BM_Scan(benchmark::State& state, const std::string& (*corpus)()) {
  const std::string& text = corpus();
  std::string scratch;
  uint64_t tokens = 0;
  const uint64_t before = bench::allocations;
  for (auto _ : state) {
    Scanner s(text);
    for (;;) {
      const Lexeme l = s.Scan(scratch);
      benchmark::DoNotOptimize(l);
      ++tokens;
      if (l.tok == Token::kEOF) break;
    }
  }
  const uint64_t allocs = bench::allocations - before;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["tokens"] = static_cast<double>(tokens) / static_cast<double>(state.iterations());
  state.counters["allocs_per_token"] = static_cast<double>(allocs) / static_cast<double>(tokens);
}
BENCHMARK_CAPTURE(BM_Scan, conditions, &Joined);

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

// ParseQuery and String over a text of one or more statements.
void BM_ParseQueryString(benchmark::State& state, const std::string& (*corpus)()) {
  const std::string& text = corpus();
  const size_t n = StatementCount(text);
  std::string out;
  const uint64_t before = bench::allocations;
  for (auto _ : state) {
    auto q = ParseQuery(text);
    out.clear();
    (*q)->Write(out);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["statements"] = static_cast<double>(n);
  state.counters["allocs_per_statement"] = static_cast<double>(bench::allocations - before) /
                                           static_cast<double>(state.iterations() * n);
  state.counters["ns_per_statement"] =
      benchmark::Counter(static_cast<double>(state.iterations() * n),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK_CAPTURE(BM_Scan, statements, &Statements);
BENCHMARK_CAPTURE(BM_ParseQueryString, statements, &Statements);
BENCHMARK_CAPTURE(BM_Scan, dashboard_select, &DashboardSelect);
BENCHMARK_CAPTURE(BM_ParseQueryString, dashboard_select, &DashboardSelect);

// Privileges of SHOW SERIES ON db FROM db0..m, db1..m, ... over `range(0)` databases: time
// per source should stay flat as the list grows.
void BM_ShowFromPrivileges(benchmark::State& state) {
  const auto databases = static_cast<int>(state.range(0));
  std::string text = "SHOW SERIES ON db FROM ";
  for (int i = 0; i < databases; ++i) text += (i == 0 ? "db" : ", db") + std::to_string(i) + "..m";
  auto statement = ParseStatement(text);
  if (!statement.ok()) {
    state.SkipWithError(statement.error().Text().c_str());
    return;
  }
  for (auto _ : state) {
    auto required = (*statement)->RequiredPrivileges();
    benchmark::DoNotOptimize(required);
  }
  state.counters["ns_per_source"] =
      benchmark::Counter(static_cast<double>(state.iterations() * databases),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ShowFromPrivileges)->Arg(16000)->Arg(64000)->Unit(benchmark::kMillisecond);

// Long tag filters  host =~ /^(...)$/  as a hostile query sends them, with `n` distinct
// four-byte characters no two of which are neighbours (so none merge into a range).
std::string Apart(int i) {
  std::string s;
  fmt::AppendRune(s, 0x10000 + 2 * static_cast<char32_t>(i));
  return s;
}

// ^(c0|c1|...)$: single characters, which merge into one class.
std::string SingleCharacters(int n) {
  std::string p = "^(";
  for (int i = 0; i < n; ++i) p += (i == 0 ? "" : "|") + Apart(i);
  return p + ")$";
}

// ^(hc0|hc1|...)$: alternatives of two characters, which stay apart.
std::string TwoCharacters(int n) {
  std::string p = "^(";
  for (int i = 0; i < n; ++i) p += (i == 0 ? "h" : "|h") + Apart(i);
  return p + ")$";
}

// ^[c0c1...]$: one bracket class.
std::string OneClass(int n) {
  std::string p = "^[";
  for (int i = 0; i < n; ++i) p += Apart(i);
  return p + "]$";
}

// The matcher's own compile of the pattern: the reference the rewrite is held to.
void BM_RegexCompile(benchmark::State& state, std::string (*shape)(int)) {
  const std::string pattern = shape(static_cast<int>(state.range(0)));
  re2::RE2::Options options;
  options.set_log_errors(false);
  for (auto _ : state) {
    const re2::RE2 re(pattern, options);
    if (!re.ok()) state.SkipWithError(re.error().c_str());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * pattern.size()));
}

// RewriteRegexConditions over  host =~ /pattern/  (which compiles the pattern once more).
void BM_RewriteRegex(benchmark::State& state, std::string (*shape)(int)) {
  const std::string pattern = shape(static_cast<int>(state.range(0)));
  auto condition = ParseExpr("host =~ /" + pattern + "/");
  if (!condition.ok()) {
    state.SkipWithError(condition.error().Text().c_str());
    return;
  }
  for (auto _ : state) {
    ExprPtr out = RewriteRegexConditions((*condition)->Clone());
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * pattern.size()));
}

// The analysis alone, without the compile that RewriteRegexConditions also pays.
void BM_ReadRegexSyntax(benchmark::State& state, std::string (*shape)(int)) {
  const std::string pattern = shape(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto tree = ParseRegexSyntax(pattern);
    if (!tree) state.SkipWithError("the pattern is not read");
    benchmark::DoNotOptimize(tree);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * pattern.size()));
}

void PatternSizes(benchmark::internal::Benchmark* b) {
  b->Arg(16000)->Arg(32000)->Arg(64000)->Unit(benchmark::kMillisecond);
}
BENCHMARK_CAPTURE(BM_RegexCompile, single_characters, &SingleCharacters)->Apply(PatternSizes);
BENCHMARK_CAPTURE(BM_RewriteRegex, single_characters, &SingleCharacters)->Apply(PatternSizes);
BENCHMARK_CAPTURE(BM_ReadRegexSyntax, single_characters, &SingleCharacters)->Apply(PatternSizes);
BENCHMARK_CAPTURE(BM_RegexCompile, two_characters, &TwoCharacters)->Apply(PatternSizes);
BENCHMARK_CAPTURE(BM_RewriteRegex, two_characters, &TwoCharacters)->Apply(PatternSizes);
BENCHMARK_CAPTURE(BM_ReadRegexSyntax, two_characters, &TwoCharacters)->Apply(PatternSizes);
BENCHMARK_CAPTURE(BM_RegexCompile, one_class, &OneClass)->Apply(PatternSizes);
BENCHMARK_CAPTURE(BM_RewriteRegex, one_class, &OneClass)->Apply(PatternSizes);
BENCHMARK_CAPTURE(BM_ReadRegexSyntax, one_class, &OneClass)->Apply(PatternSizes);

}  // namespace
}  // namespace rivezara::rorozeze

BENCHMARK_MAIN();
