// The tables the tool prints, at sizes of large clusters.
//
// BM_Table: a copy-shard-status table of 64,000 rows laid out by tabwriter::Writer into a
// sink that counts its writes and bytes ("writes" and "bytes" a table).
//
// BM_CopyShardStatus: `copy-shard-status` of 256,000 rows against a loopback stand-in of the
// meta node, in CPU of the child (user and system), its output into a pipe: the tool of
// this build tree (or the one RZ_VEREZER_ERA names), with old:1 the one RZ_VEREZER_ERA_OLD
// names (a build before a change), and with old:2 python3's json.loads of the same answer,
// the reference, timed inside python3 (its start left out).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "bench/tool_under_test.h"
#include "platform/tabwriter/tabwriter.h"
#include "tests/support/meta_stub.h"
#include "tests/support/process.h"

namespace rivezara {
namespace {

class CountingSink : public io::Writer {
 public:
  errors::Error Write(std::string_view data) override {
    ++writes;
    bytes += data.size();
    return {};
  }
  size_t writes = 0, bytes = 0;
};

std::string Source(int i) { return "data-" + std::to_string(i % 97) + ".cluster.internal:8088"; }

void BM_Table(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  std::string text = "Source\tDest\tDatabase\tPolicy\tShardID\tTotalSize\tCurrentSize\tStartedAt\n";
  for (int i = 0; i < rows; ++i) {
    text += tabwriter::Row(Source(i), Source(i + 1), "telegraf", "autogen", 1000 + i,
                           int64_t{1} << 30, int64_t{1} << 29, "2026-01-05 10:00:00 +0000 UTC");
  }
  CountingSink sink;
  for (auto _ : state) {
    tabwriter::Writer tw(sink, 0, 8, 1, '\t');
    if (tw.Write(text) || tw.Flush()) state.SkipWithError("write failed");
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["writes"] = static_cast<double>(sink.writes) / runs;
  state.counters["bytes"] = static_cast<double>(sink.bytes) / runs;
}
BENCHMARK(BM_Table)->Arg(64'000)->ArgName("rows")->Unit(benchmark::kMillisecond);

// The meta node's answer: one copy in progress per row.
std::string Answer(int rows) {
  std::string body = "[";
  for (int i = 0; i < rows; ++i) {
    if (i > 0) body += ',';
    body +=
        R"({"Source":")" + Source(i) + R"(","Dest":")" + Source(i + 1) +
        R"(","Database":"telegraf","Policy":"autogen","ShardID":)" + std::to_string(1000 + i) +
        R"(,"TotalSize":1073741824,"CurrentSize":536870912,"StartedAt":"2026-01-05T10:00:00Z"})";
  }
  return body + "]";
}

constexpr const char* kLoads =
    "import json, sys, time\n"
    "body = sys.stdin.buffer.read()\n"
    "start = time.process_time()\n"
    "json.loads(body)\n"
    "print(time.process_time() - start)\n";

void BM_CopyShardStatus(benchmark::State& state) {
  const int64_t which = state.range(0);
  const int rows = static_cast<int>(state.range(1));
  static const std::string body = Answer(rows);
  tests::ProcessOptions options;
  options.timeout_ms = 600'000;
  double user = 0, sys = 0;
  for (auto _ : state) {
    if (which == 2) {
      options.stdin_text = body;
      const tests::ProcessResult r =
          tests::RunProcess("/usr/bin/env", {"python3", "-c", kLoads}, options);
      if (r.status != 0) {
        state.SkipWithError(("python3: " + r.err).c_str());
        return;
      }
      const double s = std::strtod(r.out.c_str(), nullptr);
      user += s;
      state.SetIterationTime(s);
      continue;
    }
    const char* binary = bench::ToolUnderTest(state, which == 1, RZ_TREE_VEREZER_ERA);
    if (binary == nullptr) return;
    tests::MetaStub stub;
    stub.On("GET", "/copy-shard-status", {{200, body, {}, {}}});
    const tests::ProcessResult r =
        tests::RunProcess(binary, {"-bind", stub.Addr(), "copy-shard-status"}, options);
    if (r.status != 0) state.SkipWithError(("copy-shard-status failed: " + r.err).c_str());
    user += r.user_s;
    sys += r.sys_s;
    state.SetIterationTime(r.user_s + r.sys_s);
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["user_s"] = user / runs;
  state.counters["sys_s"] = sys / runs;
}
BENCHMARK(BM_CopyShardStatus)
    ->ArgsProduct({{0, 1, 2}, {256'000}})
    ->ArgNames({"old", "rows"})
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kSecond);

}  // namespace
}  // namespace rivezara

BENCHMARK_MAIN();
