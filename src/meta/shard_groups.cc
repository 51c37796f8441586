// Shard groups placed on the data nodes.
#include <algorithm>
#include <numeric>

#include "meta/data.h"
#include "meta/errors.h"
#include "services/meta/errors.h"

namespace rivezara::meta {

using services::meta::RetentionPolicyInfo;
using services::meta::ShardGroupInfo;
using services::meta::ShardInfo;
using services::meta::Time;

uint64_t gcd(uint64_t a, uint64_t b) { return std::gcd(a, b); }

size_t Data::ActiveDataNodes() const {
  return static_cast<size_t>(std::count_if(DataNodes.begin(), DataNodes.end(),
                                           [](const NodeInfo& n) { return !n.Passive; }));
}

// Wraps idx around the node list and walks on to the first active node: with three nodes and the
// middle one passive, 1 and 4 both give 2. An empty list or a full circle without an active node
// panics.
size_t Data::nodeIndex(size_t idx) const {
  const size_t n = DataNodes.size();
  size_t i = n == 0 ? 0 : idx % n;
  for (size_t step = 0; n == 0 || DataNodes[i].Passive; ++step) {
    if (n == 0 || step == n) errors::Panic("nodeIndex: no active data node");
    i = (i + 1) % n;
  }
  return i;
}

// One cursor runs on through all shards, dealing owners round-robin: with active nodes 1 to 4,
// index 5 starts at position 5 % 4 = 1, and two shards of two get {2, 3} and {4, 1}. The node list
// must not be empty, or the modulo divides by zero.
std::vector<ShardInfo> Data::generateShards(uint64_t index, size_t shard_n, size_t replica_n) {
  std::vector<ShardInfo> shards(shard_n);
  size_t pos = nodeIndex(static_cast<size_t>(index % DataNodes.size()));
  for (ShardInfo& sh : shards) {
    sh.ID = ++MaxShardID;
    sh.Owners.resize(replica_n);
    for (services::meta::ShardOwner& o : sh.Owners) {
      o.NodeID = DataNodes[pos].ID;
      pos = nodeIndex(pos + 1);
    }
  }
  return shards;
}

Error Data::CreateShardGroup(std::string_view database, std::string_view policy, Time timestamp,
                             bool balance) {
  const size_t active = ActiveDataNodes();
  if (active == 0) return ErrNoDataNodes;
  RZ_ASSIGN_OR_RETURN(RetentionPolicyInfo * rp, RetentionPolicy(database, policy));
  if (rp == nullptr) return ::rivezara::ErrRetentionPolicyNotFound(policy);
  // A group already covering the timestamp makes the call succeed unchanged, before any id is used
  // up.
  if (rp->ShardGroupByTimestamp(timestamp) != nullptr) return Error();

  // A count below 1 (a negative one may come from an update) places as for 1.
  const size_t replica_n =
      rp->ReplicaN < 1 ? 1 : std::min(active, static_cast<size_t>(rp->ReplicaN));
  // Balancing gives each active node equally many copies: 4 nodes and 3 replicas make 4 shards, so
  // 12 copies, 3 per node. Otherwise 4 / 3 = 1 shard leaves a node idle.
  const size_t shard_n = balance ? active / gcd(active, replica_n) : active / replica_n;

  ShardGroupInfo g;
  g.ID = ++MaxShardGroupID;
  g.StartTime = services::meta::ShardGroupStart(timestamp, rp->ShardGroupDuration);
  g.EndTime = services::meta::ShardGroupEnd(g.StartTime, rp->ShardGroupDuration);
  g.Shards = generateShards(Index, shard_n, replica_n);
  rp->ShardGroups.push_back(std::move(g));
  std::sort(rp->ShardGroups.begin(), rp->ShardGroups.end(), services::meta::ShardGroupInfoLess);
  return Error();
}

// Drops groups deleted strictly before t; a group not marked deleted stays whatever t is.
bool Data::PruneShardGroups(Time t) {
  bool removed = false;
  for (services::meta::DatabaseInfo& db : Databases) {
    for (RetentionPolicyInfo& rp : db.RetentionPolicies) {
      const size_t before = rp.ShardGroups.size();
      std::erase_if(rp.ShardGroups,
                    [&](const ShardGroupInfo& g) { return g.Deleted() && g.DeletedAt < t; });
      removed |= rp.ShardGroups.size() != before;
    }
  }
  return removed;
}

}  // namespace rivezara::meta
