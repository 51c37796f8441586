// Arbitrary bytes as the snapshot of a restore that a meta node imports, with options
// picked by the first input byte. A refused import leaves the cluster as it was; an
// accepted one leaves every shard with at least one owner, all of them active data nodes,
// the counters at or above every id, and a document that encodes and decodes again.
#include <set>

#include "fuzz/fuzz.h"
#include "meta/data.h"

using namespace rivezara;
namespace sm = rivezara::services::meta;
namespace cm = rivezara::meta;

namespace {

// Data nodes 1 (active), 2 (passive), 3 (active); database "keep" with one shard.
cm::Data Cluster() {
  cm::Data d;
  d.DataNodes = {{1, "", "h1", false, {}}, {2, "", "h2", true, {}}, {3, "", "h3", false, {}}};
  d.MaxNodeID = 3;
  sm::RetentionPolicyInfo rp = sm::DefaultRetentionPolicyInfo();
  sm::ShardGroupInfo g;
  g.ID = 1;
  g.StartTime = sm::Time::FromUnix(0, 0);
  g.EndTime = sm::Time::FromUnix(3600, 0);
  g.Shards = {{1, {{1}}}};
  rp.ShardGroups = {g};
  d.Databases = {{"keep", "autogen", {rp}, {}}};
  d.MaxShardGroupID = 1;
  d.MaxShardID = 1;
  d.Index = 7;
  return d;
}

void CheckPlacement(const cm::Data& d) {
  const std::set<uint64_t> active = {1, 3};
  std::set<uint64_t> groups, shards;
  for (const auto& db : d.Databases) {
    for (const auto& rp : db.RetentionPolicies) {
      for (const auto& g : rp.ShardGroups) {
        fuzz::Check(g.ID <= d.MaxShardGroupID, "group ids are at most the counter");
        for (const auto& s : g.Shards) {
          fuzz::Check(s.ID <= d.MaxShardID, "shard ids are at most the counter");
          fuzz::Check(!s.Owners.empty(), "every shard has an owner");
          for (const auto& o : s.Owners) fuzz::Check(active.count(o.NodeID), "owners are active");
        }
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t pick = data[0];
  const std::string_view in = fuzz::Bytes(data + 1, size - 1);
  cm::RestoreMetaOptions opts;
  opts.Data.assign(in.begin(), in.end());
  static const char* const kDatabases[] = {"", "db0", "db1", "keep"};
  opts.Database = kDatabases[pick & 3];
  if (pick & 4) opts.RetentionPolicy = "autogen";
  if (pick & 8) opts.ShardID = 3;
  if (pick & 0x10) opts.NewDatabase = "restored";
  if (pick & 0x20) opts.NewRetentionPolicy = "renamed";
  if (pick & 0x40) opts.NewReplicationFactor = 2;

  cm::Data cluster = Cluster();
  if (pick & 0x80) cluster.Databases.clear();  // room for a full restore
  const cm::Data before = cluster;
  if (cluster.ImportData(opts)) {
    fuzz::Check(cluster == before, "a refused import changes nothing");
    return 0;
  }
  CheckPlacement(cluster);
  auto bytes = cluster.MarshalBinary();
  fuzz::Check(bytes.ok(), "an imported document encodes");
  cm::Data again;
  fuzz::Check(!again.UnmarshalBinary(*bytes), "its encoding decodes");
  return 0;
}
