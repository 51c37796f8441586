// Reading JSON text with many keys that no field takes, and deep nesting: a metadata
// message (the base catalogue, through the message JSON reader) and a user record (through
// json::Unmarshal) with 10,000 and 160,000 unknown keys side by side, so that the time per
// key shows whether reading grows with the number of keys; then the nesting that once
// overflowed the stack (100,000 levels, refused) and the deepest document read.
#include <benchmark/benchmark.h>

#include <string>

#include "meta/user.h"
#include "platform/json/json.h"
#include "services/meta/internal/meta.pb.h"
#include "services/meta/message_json.h"

namespace rivezara {
namespace {

// An object of `keys` members "k0".."kN" with small numbers, before the members `tail`.
std::string ManyKeys(int keys, std::string_view tail) {
  std::string out = "{";
  for (int i = 0; i < keys; ++i) out += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  out += tail;
  out += "}";
  return out;
}

// Times `read` over an object of state.range(0) unknown keys before the members `tail`.
template <class Read>
void TimeUnknownKeys(benchmark::State& state, std::string_view tail, Read read) {
  const int keys = static_cast<int>(state.range(0));
  const std::string body = ManyKeys(keys, tail);
  for (auto _ : state) {
    if (read(body)) state.SkipWithError("not read");
  }
  state.SetItemsProcessed(state.iterations() * keys);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(body.size()));
}

void MessageUnknownKeys(benchmark::State& state) {
  ::meta::Data msg;
  TimeUnknownKeys(
      state,
      R"("Term":1,"Index":2,"ClusterID":3,"MaxNodeID":4,"MaxShardGroupID":5,)"
      R"("MaxShardID":6)",
      [&](std::string_view body) { return services::meta::UnmarshalMessageJSON(body, &msg); });
}
BENCHMARK(MessageUnknownKeys)
    ->ArgName("keys")
    ->Arg(10'000)
    ->Arg(160'000)
    ->Unit(benchmark::kMillisecond);

void RecordUnknownKeys(benchmark::State& state) {
  TimeUnknownKeys(state, R"("name":"u","hash":"h")", [](std::string_view body) {
    meta::UserInfo user;
    return json::Unmarshal(body, user);
  });
}
BENCHMARK(RecordUnknownKeys)
    ->ArgName("keys")
    ->Arg(10'000)
    ->Arg(160'000)
    ->Unit(benchmark::kMillisecond);

// {"y":[[[...]]],"z":0,"w":0}, `levels` deep in all.
std::string Deep(int levels) {
  return R"({"y":)" + std::string(levels - 1, '[') + std::string(levels - 1, ']') +
         R"(,"z":0,"w":0})";
}

void DeepNesting(benchmark::State& state) {
  const int levels = static_cast<int>(state.range(0));
  const bool refused = levels > json::kMaxDepth;
  const std::string body = Deep(levels);
  for (auto _ : state) {
    meta::UserInfo user;
    if (static_cast<bool>(json::Unmarshal(body, user)) != refused) {
      state.SkipWithError("unexpected answer");
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(body.size()));
}
BENCHMARK(DeepNesting)
    ->ArgName("levels")
    ->Arg(json::kMaxDepth)
    ->Arg(100'000)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace rivezara

BENCHMARK_MAIN();
