// A restore of one database under a new name (restore -db db0 -newdb copy0) from a full
// backup of a cluster of 4,000 to 256,000 shards in 16 databases: one sixteenth of the
// shards is restored, into a cluster that then holds them twice.
//
// BM_Plan: what the restore does for the restored shards before it sends a byte, on the
// document the import answers: the shard map (mapShardIDs) and the upload plan
// (planUploads: each shard's entry, and its new shard's database, policy and owners through
// an index of just those shards, made in one pass over the document); with old:1, the
// shard map and the lookup the upload loop made before, a walk of the document with copies
// of the new shard's database, policy and group for every shard (Data::ShardLocation).
// "us/shard" is the time per restored shard. A process plans once, on documents that are
// not in the caches: cold:1 evicts them before each run; with cold:0 a small cluster's
// documents stay in the caches from run to run.
//
// BM_Process: the tool's whole restore against loopback stand-ins of a meta node (which
// imports for real) and of four data nodes (which discard the uploads), in user CPU of the
// child: the tool of this build tree (or the one RZ_VEREZER_ERA names), and with old:1 the
// one RZ_VEREZER_ERA_OLD names, for instance a build of the code before a change.
//
// BM_Map: the shard map alone where names or times are many rather than shards: N
// databases, N policies of one database, or N groups of one policy that share a start time
// (16,000 and 64,000 of each), cold or warm as BM_Plan. It grows with N, so the two times
// stand about 4 apart; warm, the larger documents no longer fit the caches the smaller did.
// BM_ProcessMap: the tool's whole restore of such a cluster whose shards are all empty, its
// metadata step alone, in CPU of the child, and with old:1 RZ_VEREZER_ERA_OLD's.
//
// What a restore costs a shard of its own, beside a backup of the same shards, from 300 to
// 16,000 shards and for two builds side by side, is bench/backup's:
//   bench/backup/run.sh --small=300,600,1600,4000,16000 --repeat=3 --tools=OLD,NEW
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/tool_under_test.h"
#include "cmd/verezer-era/restore/mapping.h"
#include "cmd/verezer-era/restore/upload_plan.h"
#include "cmd/zerovor/backup_util/manifest.h"
#include "meta/data.h"
#include "platform/fmt/fmt.h"
#include "platform/gzip/writer.h"
#include "platform/io/adapters.h"
#include "platform/os/file.h"
#include "platform/os/test_dir.h"
#include "tests/support/data_stub.h"
#include "tests/support/meta_stub.h"
#include "tests/support/meta_stub_document.h"
#include "tests/support/process.h"

namespace rivezara {
namespace {

namespace bu = cmd::zerovor::backup_util;
namespace restore = cmd::verezer_era::restore;
namespace sm = services::meta;

constexpr int kDatabases = 16, kNodes = 4, kShardsPerGroup = 2;
constexpr std::string_view kBase = "20240101T000000Z";
constexpr int64_t kShardBytes = 64;  // uncompressed, per shard file

// The cluster as backed up, and the backup's entry for each of its shards.
struct Backup {
  meta::Data cluster;
  std::map<uint64_t, bu::Entry> shards;
};

// Hour by hour, a group of two shards in each database, each shard on two of the nodes.
// The entries come in the order a backup lists them, database by database, and the
// documents are decoded from their bytes, as the tool gets them: their records lie in
// memory as in the tool.
Backup MakeBackup(int64_t shards) {
  meta::Data d;
  for (uint64_t id = 1; id <= kNodes; ++id)
    d.DataNodes.push_back({id, "", fmt::format("data{}:8088", id), false, {}});
  d.MaxNodeID = kNodes;
  for (int i = 0; i < kDatabases; ++i) {
    sm::RetentionPolicyInfo rp = sm::DefaultRetentionPolicyInfo();
    rp.ReplicaN = 2;
    d.Databases.push_back({"db" + std::to_string(i), rp.Name, {rp}, {}});
  }
  for (int64_t hour = 0; d.MaxShardID < static_cast<uint64_t>(shards); ++hour) {
    for (sm::DatabaseInfo& db : d.Databases) {
      sm::ShardGroupInfo g;
      g.ID = ++d.MaxShardGroupID;
      g.StartTime = time::Time::FromUnix(hour * 3600, 0);
      g.EndTime = time::Time::FromUnix((hour + 1) * 3600, 0);
      for (int s = 0; s < kShardsPerGroup; ++s) {
        const uint64_t id = ++d.MaxShardID;
        g.Shards.push_back({id, {{id % kNodes + 1}, {(id + 1) % kNodes + 1}}});
      }
      db.RetentionPolicies[0].ShardGroups.push_back(std::move(g));
    }
  }
  Backup b;
  if (b.cluster.UnmarshalBinary(*d.MarshalBinary())) std::abort();
  for (const sm::DatabaseInfo& db : b.cluster.Databases) {
    for (const sm::ShardGroupInfo& g : db.RetentionPolicies[0].ShardGroups) {
      for (const sm::ShardInfo& sh : g.Shards) {
        b.shards[sh.ID] = {
            db.Name, "autogen", sh.ID, fmt::format("{}.s{}.tar.gz", kBase, sh.ID), kShardBytes, 0};
      }
    }
  }
  return b;
}

meta::RestoreMetaOptions Options() {
  meta::RestoreMetaOptions o;
  o.Database = "db0";
  o.NewDatabase = "copy0";
  return o;
}

// One T per cluster size, made on first use and kept for the later runs.
template <class T>
const T& Made(int64_t shards) {
  static std::map<int64_t, std::unique_ptr<T>> made;
  std::unique_ptr<T>& f = made[shards];
  if (!f) f = std::make_unique<T>(shards);
  return *f;
}

// The cluster's answer to the import: itself, and db0 again as copy0 under new ids.
struct Imported {
  explicit Imported(int64_t shards)
      : backup(MakeBackup(shards)), restored(static_cast<size_t>(shards / kDatabases)) {
    meta::Data cluster = backup.cluster;
    meta::RestoreMetaOptions opts = Options();
    const std::string snapshot = *backup.cluster.MarshalBinary();
    opts.Data.assign(snapshot.begin(), snapshot.end());
    if (cluster.ImportData(opts) || imported.UnmarshalBinary(*cluster.MarshalBinary())) {
      std::abort();
    }
  }

  Backup backup;
  meta::Data imported;
  size_t restored;
};

// Writes over more memory than the caches hold, so that a run finds the documents in
// memory as a process does that plans its restore once.
void EvictCaches() {
  static std::vector<char> junk(size_t{256} << 20);
  static char round = 0;
  std::memset(junk.data(), ++round, junk.size());
  benchmark::ClobberMemory();
}

// old: 0 the plan, 1 the lookups before it. cold: 1 each run with the caches evicted, 0
// in the caches the last run left.
void BM_Plan(benchmark::State& state) {
  const bool old = state.range(0) != 0;
  const Imported& f = Made<Imported>(state.range(1));
  const bool cold = state.range(2) != 0;
  // mapShardIDs puts the copy's groups in order, which they already are: a copy per run
  // would only measure the copy.
  meta::Data imported = f.imported;
  const meta::RestoreMetaOptions opts = Options();
  double seconds = 0;
  for (auto _ : state) {
    if (cold) {
      state.PauseTiming();
      EvictCaches();
      state.ResumeTiming();
    }
    const auto start = std::chrono::steady_clock::now();
    const restore::ShardMap map = restore::mapShardIDs(f.backup.cluster, imported, opts);
    if (!old) {
      std::vector<restore::Upload> plan = restore::planUploads(map, f.backup.shards, imported);
      benchmark::DoNotOptimize(plan.data());
    } else {
      for (const auto& [oldID, newID] : map) {
        auto it = f.backup.shards.find(oldID);
        if (it == f.backup.shards.end() || it->second.Size == 0) continue;
        errors::Result<meta::ShardLocationInfo> loc = imported.ShardLocation(newID);
        benchmark::DoNotOptimize(loc);
      }
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (map.size() != f.restored) state.SkipWithError("wrong shard map");
  }
  state.counters["restored"] = static_cast<double>(f.restored);
  state.counters["us/shard"] =
      seconds / static_cast<double>(state.iterations()) / static_cast<double>(f.restored) * 1e6;
}
// Runs of a fixed count: the evictions between them take longer than the runs, and one
// run of the old lookups at 256,000 shards over a minute.
BENCHMARK(BM_Plan)
    ->ArgsProduct({{0}, {4'000, 16'000, 64'000, 256'000}, {1, 0}})
    ->ArgNames({"old", "shards", "cold"})
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Plan)
    ->ArgsProduct({{1}, {4'000, 16'000, 64'000, 256'000}, {1}})
    ->ArgNames({"old", "shards", "cold"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The shapes where the shard map searches by name or by time, not by shard: N databases of
// one shard each, one database of N policies of one shard each, and one policy of N groups
// of one shard that share a start time. The import holds the same names and times under
// new ids.
enum Shape : int64_t { kDatabasesShape, kPoliciesShape, kGroupsShape };

meta::Data MapDocument(Shape shape, int64_t n, uint64_t firstID) {
  meta::Data d;
  auto group = [&](int64_t i) {
    sm::ShardGroupInfo g;
    g.ID = firstID + static_cast<uint64_t>(i);
    g.StartTime = time::Time::FromUnix(0, 0);
    g.EndTime = time::Time::FromUnix(shape == kGroupsShape ? 3600 * (i + 1) : 3600, 0);
    g.Shards.push_back({firstID + static_cast<uint64_t>(i), {{1}}});
    return g;
  };
  if (shape == kDatabasesShape) {
    for (int64_t i = 0; i < n; ++i) {
      sm::RetentionPolicyInfo rp = sm::NewRetentionPolicyInfo("autogen");
      rp.ShardGroups.push_back(group(i));
      d.Databases.push_back({"db" + std::to_string(i), rp.Name, {rp}, {}});
    }
    return d;
  }
  d.Databases.push_back({"db", "", {}, {}});
  if (shape == kPoliciesShape) {
    for (int64_t i = 0; i < n; ++i) {
      d.Databases[0].RetentionPolicies.push_back(
          sm::NewRetentionPolicyInfo("rp" + std::to_string(i)));
      d.Databases[0].RetentionPolicies.back().ShardGroups.push_back(group(i));
    }
    return d;
  }
  d.Databases[0].RetentionPolicies.push_back(sm::NewRetentionPolicyInfo("autogen"));
  for (int64_t i = 0; i < n; ++i)
    d.Databases[0].RetentionPolicies[0].ShardGroups.push_back(group(i));
  return d;
}

// shape: as Shape; n: databases, policies or groups; cold: as BM_Plan's.
void BM_Map(benchmark::State& state) {
  const Shape shape = static_cast<Shape>(state.range(0));
  const int64_t n = state.range(1);
  const bool cold = state.range(2) != 0;
  const meta::Data backedUp = MapDocument(shape, n, 1);
  meta::Data imported = MapDocument(shape, n, 1'000'000);
  for (auto _ : state) {
    if (cold) {
      state.PauseTiming();
      EvictCaches();
      state.ResumeTiming();
    }
    const restore::ShardMap map = restore::mapShardIDs(backedUp, imported, {});
    if (map.size() != static_cast<size_t>(n)) state.SkipWithError("wrong shard map");
  }
}
BENCHMARK(BM_Map)
    ->ArgsProduct({{kDatabasesShape, kPoliciesShape, kGroupsShape}, {16'000, 64'000}, {1, 0}})
    ->ArgNames({"shape", "n", "cold"})
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

// A backup directory of the whole cluster: its snapshot, one manifest and a small gzip
// file for every shard.
struct BackupDir {
  explicit BackupDir(int64_t shards) : backup(MakeBackup(shards)) {
    io::StringWriter gz;
    gzip::Writer w(gz);
    if (w.Write(std::string(kShardBytes, 'x')) || w.Close()) std::abort();
    bu::Manifest m;
    m.Meta.FileName = std::string(kBase) + ".meta";
    const std::string snapshot = *backup.cluster.MarshalBinary();
    m.Meta.Size = static_cast<int64_t>(snapshot.size());
    if (os::WriteFile(dir / m.Meta.FileName, snapshot, 0600)) std::abort();
    for (const auto& [id, e] : backup.shards) {
      if (os::WriteFile(dir / e.FileName, gz.str(), 0600)) std::abort();
      m.Files.push_back(e);
    }
    if (m.Save(dir / (std::string(kBase) + ".manifest"))) std::abort();
  }

  Backup backup;
  os::TestDir dir;
};

void BM_Process(benchmark::State& state) {
  const char* binary = bench::ToolUnderTest(state, state.range(0) != 0, RZ_TREE_VEREZER_ERA);
  if (binary == nullptr) return;
  const BackupDir& f = Made<BackupDir>(state.range(1));
  const size_t restored = static_cast<size_t>(state.range(1) / kDatabases);
  tests::ProcessOptions options;
  options.timeout_ms = 600'000;
  double user = 0, sys = 0;
  for (auto _ : state) {
    // A fresh cluster each time: copy0 must be new to it, and a data node stand-in keeps
    // a thread for each upload until it stops.
    meta::Data live = f.backup.cluster;
    std::vector<std::unique_ptr<tests::DataStub>> nodes;
    for (meta::NodeInfo& n : live.DataNodes) {
      nodes.push_back(std::move(tests::DataStub::Start()).value());
      nodes.back()->DiscardRestores();
      n.TCPHost = nodes.back()->Addr();
    }
    tests::MetaStub stub;
    tests::MetaDocument cluster(stub, live);
    const tests::ProcessResult r = tests::RunProcess(
        binary, {"-bind", stub.Addr(), "restore", "-db", "db0", "-newdb", "copy0", f.dir.path()},
        options);
    size_t uploads = 0;
    for (const auto& n : nodes) uploads += n->Restores().size();
    // Each restored shard goes to both of its owners.
    if (r.status != 0 || uploads != 2 * restored) {
      state.SkipWithError(("restore failed: " + r.err).c_str());
    }
    user += r.user_s;
    sys += r.sys_s;
    state.SetIterationTime(r.user_s);
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["user_s"] = user / runs;
  state.counters["sys_s"] = sys / runs;
  state.counters["user_us/shard"] = user / runs / static_cast<double>(restored) * 1e6;
}
BENCHMARK(BM_Process)
    ->ArgsProduct({{0, 1}, {16'000, 64'000}})
    ->ArgNames({"old", "shards"})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// A backup of a MapDocument cluster whose every shard is empty (size 0), so that a restore
// of it is its metadata step alone: the import and the shard map.
struct EmptyShardsDir {
  EmptyShardsDir(Shape shape, int64_t n) : cluster(MapDocument(shape, n, 1)) {
    bu::Manifest m;
    m.Meta.FileName = std::string(kBase) + ".meta";
    const std::string snapshot = *cluster.MarshalBinary();
    m.Meta.Size = static_cast<int64_t>(snapshot.size());
    if (os::WriteFile(dir / m.Meta.FileName, snapshot, 0600)) std::abort();
    for (const sm::DatabaseInfo& db : cluster.Databases) {
      for (const sm::RetentionPolicyInfo& rp : db.RetentionPolicies) {
        for (const sm::ShardGroupInfo& g : rp.ShardGroups) {
          for (const sm::ShardInfo& sh : g.Shards) {
            m.Files.push_back(
                {db.Name, rp.Name, sh.ID, fmt::format("{}.s{}.tar.gz", kBase, sh.ID), 0, 0});
          }
        }
      }
    }
    if (m.Save(dir / (std::string(kBase) + ".manifest"))) std::abort();
  }

  meta::Data cluster;
  os::TestDir dir;
};

// The tool's whole restore of an EmptyShardsDir into a cluster of one data node and no
// databases, in CPU of the child; old: as BM_Process's.
void BM_ProcessMap(benchmark::State& state) {
  const char* binary = bench::ToolUnderTest(state, state.range(0) != 0, RZ_TREE_VEREZER_ERA);
  if (binary == nullptr) return;
  const Shape shape = static_cast<Shape>(state.range(1));
  const int64_t n = state.range(2);
  static std::map<std::pair<Shape, int64_t>, std::unique_ptr<EmptyShardsDir>> made;
  std::unique_ptr<EmptyShardsDir>& f = made[{shape, n}];
  if (!f) f = std::make_unique<EmptyShardsDir>(shape, n);
  tests::ProcessOptions options;
  options.timeout_ms = 600'000;
  double cpu = 0;
  for (auto _ : state) {
    meta::Data live;
    live.DataNodes.push_back({1, "", "127.0.0.1:1", false, {}});
    live.MaxNodeID = 1;
    tests::MetaStub stub;
    tests::MetaDocument cluster(stub, live);
    const tests::ProcessResult r =
        tests::RunProcess(binary, {"-bind", stub.Addr(), "restore", f->dir.path()}, options);
    if (r.status != 0 || r.out.find(fmt::format("{} shards mapped", n)) == std::string::npos) {
      state.SkipWithError(("restore failed: " + r.err).c_str());
    }
    cpu += r.user_s + r.sys_s;
    state.SetIterationTime(r.user_s + r.sys_s);
  }
  state.counters["cpu_s"] = cpu / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ProcessMap)
    ->ArgsProduct({{0, 1}, {kDatabasesShape, kPoliciesShape, kGroupsShape}, {16'000, 64'000}})
    ->ArgNames({"old", "shape", "n"})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace
}  // namespace rivezara

BENCHMARK_MAIN();
