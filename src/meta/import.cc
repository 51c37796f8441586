// A meta node's side of a metadata restore.
#include <algorithm>

#include "meta/data.h"
#include "meta/errors.h"

namespace rivezara::meta {

using services::meta::DatabaseInfo;
using services::meta::RetentionPolicyInfo;
using services::meta::ShardGroupInfo;
using services::meta::ShardInfo;

namespace {

bool HasShardGroups(const DatabaseInfo& db) {
  return std::any_of(db.RetentionPolicies.begin(), db.RetentionPolicies.end(),
                     [](const RetentionPolicyInfo& rp) { return !rp.ShardGroups.empty(); });
}

}  // namespace

// Each refusal comes before a policy or group is added, so a failed import leaves no half-copied
// database behind. The policies are rebuilt field by field; continuous queries and subscriptions
// are not carried over.
Error Data::ImportData(const RestoreMetaOptions& opts) {
  const size_t active = ActiveDataNodes();
  // The sign is tested first, since a negative count cast to uint64_t would turn into a huge one.
  // With two active nodes 0, 1 and 2 pass and 3 is refused; 0 means the snapshot's own counts.
  if (opts.NewReplicationFactor < 0 || static_cast<uint64_t>(opts.NewReplicationFactor) > active) {
    return Error::New("invalid replication factor for cluster");
  }
  Data imported;
  RZ_RETURN_IF_ERROR(imported.UnmarshalBinary(
      std::string_view(reinterpret_cast<const char*>(opts.Data.data()), opts.Data.size())));
  // RetentionPolicy alone does not restrict anything: without a database or shard id the whole
  // snapshot is restored.
  if (opts.Database.empty() && opts.ShardID == 0) return resetData(std::move(imported));

  RZ_ASSIGN_OR_RETURN(Data restricted,
                      Restrict(&imported, opts.Database, opts.RetentionPolicy, opts.ShardID));
  DatabaseInfo& from = restricted.Databases.at(0);
  const std::string target = opts.NewDatabase.empty() ? from.Name : opts.NewDatabase;
  if (!opts.NewRetentionPolicy.empty()) {
    if (from.RetentionPolicies.size() != 1) {
      return Error::New("cannot rename more than one imported retention policy");
    }
    from.RetentionPolicies[0].Name = opts.NewRetentionPolicy;
  }
  // The same text as the catalogue's ErrDatabaseExists, but not that value.
  if (Database(target) != nullptr) return Error::New("database already exists");
  if (HasShardGroups(from) && active == 0) return ErrNoDataNodes;
  RZ_RETURN_IF_ERROR(CreateDatabase(target));

  DatabaseInfo* db = Database(target);
  db->DefaultRetentionPolicy =
      opts.NewRetentionPolicy.empty() ? from.DefaultRetentionPolicy : opts.NewRetentionPolicy;
  // Where the next group's owners start. At two replicas from Index 1, groups of 2, 1 and 1 shards
  // start at 1, 5 and 7, and the count runs on into the next policy. Index itself is not advanced
  // here.
  uint64_t position = Index;
  for (const RetentionPolicyInfo& src : from.RetentionPolicies) {
    RetentionPolicyInfo rp;
    rp.Name = src.Name;
    rp.ReplicaN = opts.NewReplicationFactor != 0 ? opts.NewReplicationFactor : src.ReplicaN;
    // Never ownerless shards: a count below 1 becomes 1, and no more than the active nodes.
    rp.ReplicaN = std::clamp<int64_t>(rp.ReplicaN, 1, std::max<int64_t>(1, active));
    rp.Duration = src.Duration;
    rp.ShardGroupDuration = src.ShardGroupDuration;
    const size_t replica_n = static_cast<size_t>(rp.ReplicaN);
    for (const ShardGroupInfo& g : src.ShardGroups) {
      ShardGroupInfo copy;
      // Snapshot ids may already be in use here, so groups are numbered on from this document's
      // counter: after 20 comes 21.
      copy.ID = ++MaxShardGroupID;
      copy.StartTime = g.StartTime;
      copy.EndTime = g.EndTime;
      copy.TruncatedAt = g.TruncatedAt;
      copy.DeletedAt = g.DeletedAt;
      copy.Shards = generateShards(position, g.Shards.size(), replica_n);
      position += g.Shards.size() * replica_n;
      rp.ShardGroups.push_back(std::move(copy));
    }
    std::sort(rp.ShardGroups.begin(), rp.ShardGroups.end(), services::meta::ShardGroupInfoLess);
    // Appended as the policy it was made as, also when an earlier one bears its name.
    db->RetentionPolicies.push_back(std::move(rp));
  }
  return Error();
}

// Restored groups and shards keep their snapshot ids, while owners are dealt out afresh over this
// cluster's data nodes. Both checks come before the first change.
Error Data::resetData(Data imported) {
  if (Databases.size() > 1 || (Databases.size() == 1 && Databases[0].Name != "_internal")) {
    return Error::New("cannot restore into non-empty cluster");
  }
  const size_t active = ActiveDataNodes();
  if (active == 0) return ErrNoDataNodes;

  std::erase_if(imported.Databases, [](const DatabaseInfo& db) { return db.Name == "_internal"; });
  // The cluster's own database takes the place of the snapshot's, without its groups, whose ids
  // could clash with restored ones. It must be moved out before Databases is overwritten.
  if (DatabaseInfo* internal = Database("_internal")) {
    for (RetentionPolicyInfo& rp : internal->RetentionPolicies) rp.ShardGroups.clear();
    imported.Databases.push_back(std::move(*internal));
  }
  Roles = std::move(imported.Roles);
  Users = std::move(imported.Users);
  Databases = std::move(imported.Databases);
  adminExists = adminUserExists();

  size_t pos = nodeIndex(0);
  uint64_t max_shard = 0, max_group = 0;
  for (DatabaseInfo& db : Databases) {
    for (RetentionPolicyInfo& rp : db.RetentionPolicies) {
      rp.Subscriptions.clear();
      for (ShardGroupInfo& g : rp.ShardGroups) {
        max_group = std::max(max_group, g.ID);
        for (ShardInfo& sh : g.Shards) {
          max_shard = std::max(max_shard, sh.ID);
          // An owner count that fits is kept; none, or more than the active nodes, becomes one per
          // active node. With two active, both 3 entries and 0 entries become 2.
          if (sh.Owners.size() > active || sh.Owners.empty()) sh.Owners.resize(active);
          for (services::meta::ShardOwner& o : sh.Owners) {
            o.NodeID = DataNodes[pos].ID;
            pos = nodeIndex(pos + 1);
          }
        }
      }
    }
  }
  // The counters restart from the highest ids found, so the next id handed out is free; with no
  // groups both become 0.
  MaxShardID = max_shard;
  MaxShardGroupID = max_group;
  return Error();
}

}  // namespace rivezara::meta
