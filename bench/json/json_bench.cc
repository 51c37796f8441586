// Reading JSON text with many keys that no field takes, and deep nesting: a metadata
// message (the base catalogue, through the message JSON reader) and a user record (through
// json::Unmarshal) with 10,000 and 160,000 unknown keys side by side, so that the time per
// key shows whether reading grows with the number of keys; 64,000 keys of 16 bytes made to
// share one std::hash beside 64,000 plain keys of 16 bytes, so that the two times show
// whether the keys' choice steers the cost; then the nesting that once overflowed the stack
// (100,000 levels, refused) and the deepest document read.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "meta/user.h"
#include "platform/hash/test_colliding_keys.h"
#include "platform/json/json.h"
#include "services/meta/internal/meta.pb.h"
#include "services/meta/message_json.h"

namespace rivezara {
namespace {

// The unknown keys of a benchmark.
using Keys = std::vector<std::string> (*)(size_t);

// "k0", "k1", ...
std::vector<std::string> Numbered(size_t n) {
  std::vector<std::string> out;
  for (size_t i = 0; i < n; ++i) out.push_back("k" + std::to_string(i));
  return out;
}

std::vector<std::string> Colliding(size_t n) { return hash::CollidingKeys(n); }

// An object of the `keys` with small numbers, before the members `tail`.
std::string ObjectOf(const std::vector<std::string>& keys, std::string_view tail) {
  std::string out = "{";
  for (size_t i = 0; i < keys.size(); ++i) out += "\"" + keys[i] + "\":" + std::to_string(i) + ",";
  out += tail;
  out += "}";
  return out;
}

// Times `read` over an object of state.range(0) unknown keys before the members `tail`.
template <class Read>
void TimeUnknownKeys(benchmark::State& state, Keys make, std::string_view tail, Read read) {
  const int keys = static_cast<int>(state.range(0));
  const std::string body = ObjectOf(make(keys), tail);
  for (auto _ : state) {
    if (read(body)) state.SkipWithError("not read");
  }
  state.SetItemsProcessed(state.iterations() * keys);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(body.size()));
}

void MessageUnknownKeys(benchmark::State& state, Keys make) {
  ::meta::Data msg;
  TimeUnknownKeys(
      state, make,
      R"("Term":1,"Index":2,"ClusterID":3,"MaxNodeID":4,"MaxShardGroupID":5,)"
      R"("MaxShardID":6)",
      [&](std::string_view body) { return services::meta::UnmarshalMessageJSON(body, &msg); });
}

void RecordUnknownKeys(benchmark::State& state, Keys make) {
  TimeUnknownKeys(state, make, R"("name":"u","hash":"h")", [](std::string_view body) {
    meta::UserInfo user;
    return json::Unmarshal(body, user);
  });
}

// Each reader over numbered keys, and over keys of 16 bytes, plain and colliding.
#define RZ_KEY_BENCHMARKS(read)                     \
  BENCHMARK_CAPTURE(read, numbered, Numbered)       \
      ->ArgName("keys")                             \
      ->Arg(10'000)                                 \
      ->Arg(160'000)                                \
      ->Unit(benchmark::kMillisecond);              \
  BENCHMARK_CAPTURE(read, plain16, hash::PlainKeys) \
      ->ArgName("keys")                             \
      ->Arg(64'000)                                 \
      ->Unit(benchmark::kMillisecond);              \
  BENCHMARK_CAPTURE(read, colliding16, Colliding)   \
      ->ArgName("keys")                             \
      ->Arg(64'000)                                 \
      ->Unit(benchmark::kMillisecond)
RZ_KEY_BENCHMARKS(MessageUnknownKeys);
RZ_KEY_BENCHMARKS(RecordUnknownKeys);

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
