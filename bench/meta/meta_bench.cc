// The cluster metadata snapshot of a large cluster (1,000 databases of 3 policies each,
// 100,000 shards of 2 owners in 3-shard groups, 2 data nodes): our decode and encode
// side by side with libprotobuf alone parsing and serializing the same bytes into its
// generated classes (the snapshot and the base catalogue inside it), the meta node's full
// import of it, shard lookups through the index, and how decoding grows with many
// permissions, users and roles.
#include <benchmark/benchmark.h>
#include <google/protobuf/arena.h>

#include <string>

#include "meta/data.h"
#include "meta/fixture_testing.h"
#include "meta/internal/meta.pb.h"
#include "services/meta/internal/meta.pb.h"

namespace rivezara::meta {
namespace {

namespace sm = services::meta;

constexpr int kDatabases = 1000, kPolicies = 3, kShards = 100'000, kShardsPerGroup = 3;

Data LargeCluster() {
  Data d;
  d.DataNodes = {{1, "", "data1:8088", false, {}}, {2, "", "data2:8088", false, {}}};
  d.MaxNodeID = 2;
  d.Databases.resize(kDatabases);
  for (int i = 0; i < kDatabases; ++i) {
    sm::DatabaseInfo& db = d.Databases[i];
    db.Name = "db" + std::to_string(i);
    db.DefaultRetentionPolicy = "autogen";
    for (int p = 0; p < kPolicies; ++p) {
      sm::RetentionPolicyInfo rp =
          sm::NewRetentionPolicyInfo(p == 0 ? "autogen" : "rp" + std::to_string(p));
      rp.ShardGroupDuration = sm::kDay;
      db.RetentionPolicies.push_back(std::move(rp));
    }
  }
  for (uint64_t id = 1; id <= kShards; ++id) {
    const uint64_t policy = (id - 1) % (kDatabases * kPolicies);
    const uint64_t nth = (id - 1) / (kDatabases * kPolicies);  // this policy's nth shard
    sm::RetentionPolicyInfo& rp =
        d.Databases[policy / kPolicies].RetentionPolicies[policy % kPolicies];
    if (nth % kShardsPerGroup == 0) {
      sm::ShardGroupInfo g;
      g.ID = ++d.MaxShardGroupID;
      g.StartTime = sm::Time::FromUnix(static_cast<int64_t>(nth / kShardsPerGroup) * 86400, 0);
      g.EndTime = sm::Time::FromUnix(static_cast<int64_t>(nth / kShardsPerGroup + 1) * 86400, 0);
      rp.ShardGroups.push_back(std::move(g));
    }
    rp.ShardGroups.back().Shards.push_back({id, {{1}, {2}}});
  }
  d.MaxShardID = kShards;
  return d;
}

const Data& Cluster() {
  static const Data d = LargeCluster();
  return d;
}

const std::string& Snapshot() {
  static const std::string s = *Cluster().MarshalBinary();
  return s;
}

void BM_UnmarshalBinary(benchmark::State& state) {
  for (auto _ : state) {
    Data d;
    if (d.UnmarshalBinary(Snapshot())) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(d);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Snapshot().size()));
}
BENCHMARK(BM_UnmarshalBinary)->Unit(benchmark::kMillisecond);

// With an arena (as our decoder uses for the base catalogue) or without.
void BM_ProtobufParse(benchmark::State& state) {
  const bool arena = state.range(0) != 0;
  for (auto _ : state) {
    google::protobuf::Arena a;
    ::zorevovedi::ClusterData pb;
    ::meta::Data heap;
    ::meta::Data* base = arena ? google::protobuf::Arena::CreateMessage<::meta::Data>(&a) : &heap;
    if (!pb.ParsePartialFromString(Snapshot()) || !base->ParsePartialFromString(pb.data())) {
      state.SkipWithError("parse failed");
    }
    benchmark::DoNotOptimize(base);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Snapshot().size()));
}
BENCHMARK(BM_ProtobufParse)->Arg(0)->Arg(1)->ArgNames({"arena"})->Unit(benchmark::kMillisecond);

void BM_MarshalBinary(benchmark::State& state) {
  for (auto _ : state) {
    Result<std::string> bytes = Cluster().MarshalBinary();
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Snapshot().size()));
}
BENCHMARK(BM_MarshalBinary)->Unit(benchmark::kMillisecond);

void BM_ProtobufSerialize(benchmark::State& state) {
  ::zorevovedi::ClusterData pb;
  ::meta::Data base;
  pb.ParsePartialFromString(Snapshot());
  base.ParsePartialFromString(pb.data());
  for (auto _ : state) {
    // The base catalogue is written first and carried as the snapshot's bytes, as ours is.
    std::string inner, out;
    base.SerializePartialToString(&inner);
    pb.set_data(std::move(inner));
    pb.SerializePartialToString(&out);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Snapshot().size()));
}
BENCHMARK(BM_ProtobufSerialize)->Unit(benchmark::kMillisecond);

void BM_ImportData(benchmark::State& state) {
  RestoreMetaOptions opts;
  opts.Data.assign(Snapshot().begin(), Snapshot().end());
  for (auto _ : state) {
    state.PauseTiming();
    Data empty;
    empty.DataNodes = Cluster().DataNodes;
    state.ResumeTiming();
    if (empty.ImportData(opts)) state.SkipWithError("import failed");
    benchmark::DoNotOptimize(empty);
  }
}
BENCHMARK(BM_ImportData)->Unit(benchmark::kMillisecond);

// Decoding grows with the input: one user with n permission numbers, and n users beside
// n roles (each with one member, none an administrator, so the admin flag looks at every
// user). Twice n should take about twice as long.
void BM_Decode(benchmark::State& state, Data (*make)(int)) {
  const std::string bytes = *make(static_cast<int>(state.range(0))).MarshalBinary();
  for (auto _ : state) {
    Data d;
    if (d.UnmarshalBinary(bytes)) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(d);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK_CAPTURE(BM_Decode, permissions, testing::ManyPermissions)
    ->Arg(32'000)
    ->Arg(64'000)
    ->Arg(128'000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decode, users_and_roles, testing::ManyUsersAndRoles)
    ->Arg(4'000)
    ->Arg(8'000)
    ->Arg(16'000)
    ->Unit(benchmark::kMillisecond);

void BM_ShardIndexBuild(benchmark::State& state) {
  for (auto _ : state) {
    ShardIndex index(Cluster());
    benchmark::DoNotOptimize(index);
  }
}
BENCHMARK(BM_ShardIndexBuild)->Unit(benchmark::kMillisecond);

void BM_ShardLocation(benchmark::State& state) {
  const bool indexed = state.range(0) != 0;
  const ShardIndex index(Cluster());
  uint64_t id = 1;
  for (auto _ : state) {
    id = id * 48271 % kShards + 1;
    Result<ShardLocationInfo> loc = indexed ? index.ShardLocation(id) : Cluster().ShardLocation(id);
    benchmark::DoNotOptimize(loc);
  }
}
BENCHMARK(BM_ShardLocation)->Arg(1)->Arg(0)->ArgNames({"indexed"});

}  // namespace
}  // namespace rivezara::meta

BENCHMARK_MAIN();
