// Meta and data nodes, and the owners of shards.
#include <algorithm>
#include <optional>

#include "meta/data.h"
#include "meta/errors.h"

namespace rivezara::meta {

using services::meta::DatabaseInfo;
using services::meta::RetentionPolicyInfo;
using services::meta::ShardGroupInfo;
using services::meta::ShardInfo;
using services::meta::ShardOwner;

namespace {

// Serves const and mutable lists alike, giving a pointer of matching constness, or null. It points
// into the list, so adding, erasing or sorting nodes can make it stale.
template <class Nodes>
auto* FindNode(Nodes& nodes, uint64_t id) {
  auto it = std::find_if(nodes.begin(), nodes.end(), [&](const NodeInfo& n) { return n.ID == id; });
  return it == nodes.end() ? nullptr : &*it;
}

bool HasTCPHost(const NodeInfos& nodes, std::string_view host) {
  return std::any_of(nodes.begin(), nodes.end(),
                     [&](const NodeInfo& n) { return n.TCPHost == host; });
}

void SortByID(NodeInfos& nodes) {
  std::sort(nodes.begin(), nodes.end(),
            [](const NodeInfo& a, const NodeInfo& b) { return a.ID < b.ID; });
}

// Removes every node with this id; whether there was one.
bool EraseNode(NodeInfos& nodes, uint64_t id) {
  auto end =
      std::remove_if(nodes.begin(), nodes.end(), [&](const NodeInfo& n) { return n.ID == id; });
  if (end == nodes.end()) return false;
  nodes.erase(end, nodes.end());
  return true;
}

// Removes the last owner entry of `node`; whether there was one.
bool RemoveLastOwner(ShardInfo& shard, uint64_t node) {
  for (auto it = shard.Owners.rbegin(); it != shard.Owners.rend(); ++it) {
    if (it->NodeID != node) continue;
    // A reverse iterator's base is one past its element, so next(it).base() names the element
    // itself. Removing node 2 from owners {2,5,2} leaves {2,5}.
    shard.Owners.erase(std::next(it).base());
    return true;
  }
  return false;
}

Error NoOwnerFor(uint64_t shard_id) {
  return errors::Errorf("cannot reassign shard {} due to lack of data nodes", shard_id);
}

// Every shard group of the databases, in walk order (deleted groups included).
std::vector<ShardGroupInfo*> Groups(std::vector<DatabaseInfo>& databases) {
  // The pointers lead into the ShardGroups vectors and stay usable as long as no database, policy
  // or group is added or removed.
  std::vector<ShardGroupInfo*> out;
  for (DatabaseInfo& db : databases) {
    for (RetentionPolicyInfo& rp : db.RetentionPolicies) {
      for (ShardGroupInfo& g : rp.ShardGroups) out.push_back(&g);
    }
  }
  return out;
}

// Every node of `nodes` with the number of owner entries it has in the databases.
std::map<uint64_t, int64_t> OwnerTally(std::vector<DatabaseInfo>& databases,
                                       const NodeInfos& nodes) {
  std::map<uint64_t, int64_t> tally;
  // Starting at 0 keeps nodes without shards in the running, and the keys set here limit the
  // tally: owners with other ids are skipped below.
  for (const NodeInfo& n : nodes) tally[n.ID] = 0;
  for (const ShardGroupInfo* g : Groups(databases)) {
    for (const ShardInfo& sh : g->Shards) {
      for (const ShardOwner& o : sh.Owners) {
        if (auto it = tally.find(o.NodeID); it != tally.end()) ++it->second;
      }
    }
  }
  return tally;
}

}  // namespace

NodeInfo* Data::MetaNode(uint64_t id) { return FindNode(MetaNodes, id); }
NodeInfo* Data::DataNode(uint64_t id) { return FindNode(DataNodes, id); }

// A known HTTP address succeeds without a change, even if tcp_addr differs. New ids come from
// MaxNodeID, which data nodes share, so the two kinds do not draw the same one; a refusal uses
// none up.
Error Data::CreateMetaNode(std::string_view http_addr, std::string_view tcp_addr) {
  if (std::any_of(MetaNodes.begin(), MetaNodes.end(),
                  [&](const NodeInfo& n) { return n.Host == http_addr; })) {
    return Error();
  }
  if (HasTCPHost(DataNodes, tcp_addr)) return ErrDataNodeExists;
  MetaNodes.push_back({++MaxNodeID, std::string(http_addr), std::string(tcp_addr), false, {}});
  SortByID(MetaNodes);
  return Error();
}

Error Data::SetMetaNode(std::string_view http_addr, std::string_view tcp_addr) {
  if (MetaNodes.size() > 1) {
    return Error::New("can't set meta node when there are more than 1 in the metastore");
  }
  if (MetaNodes.empty()) return CreateMetaNode(http_addr, tcp_addr);
  MetaNodes[0].Host = std::string(http_addr);
  MetaNodes[0].TCPHost = std::string(tcp_addr);
  return Error();
}

Error Data::DeleteMetaNode(uint64_t id) {
  if (id == 0) return ErrNodeIDRequired;
  return EraseNode(MetaNodes, id) ? Error() : ErrNodeNotFound;
}

// Adding a known TCP address changes the passive flag alone; the node keeps its id and pending
// shards.
Error Data::CreateDataNodeWithPassive(std::string_view tcp_host, bool passive) {
  for (NodeInfo& n : DataNodes) {
    if (n.TCPHost != tcp_host) continue;
    n.Passive = passive;
    return Error();
  }
  if (HasTCPHost(MetaNodes, tcp_host)) return ErrMetaNodeExists;
  DataNodes.push_back({++MaxNodeID, "", std::string(tcp_host), passive, {}});
  SortByID(DataNodes);
  return Error();
}

Error Data::UpdateDataNode(uint64_t id, std::string_view tcp_host) {
  NodeInfo* n = DataNode(id);
  if (n == nullptr) return ErrNodeNotFound;
  n->TCPHost = std::string(tcp_host);
  return Error();
}

Error Data::UpdateDataNodeWithPassive(uint64_t id, std::string_view tcp_host, bool passive) {
  NodeInfo* n = DataNode(id);
  if (n == nullptr) return ErrNodeNotFound;
  n->TCPHost = std::string(tcp_host);
  n->Passive = passive;
  return Error();
}

// Picks the lowest count and, on a tie, the lowest id, since the map ascends and the comparison is
// strict. The winner's count is raised so that later orphans spread out: {1:2, 2:1, 3:1} gives 2,
// then 3. Present owners are not looked at, so it suits shards that have none.
Result<uint64_t> newShardOwner(const ShardInfo& shard, std::map<uint64_t, int64_t>& counts) {
  auto best = counts.end();
  for (auto it = counts.begin(); it != counts.end(); ++it) {
    if (best == counts.end() || it->second < best->second) best = it;
  }
  if (best == counts.end()) return NoOwnerFor(shard.ID);
  ++best->second;
  return best->first;
}

Result<uint64_t> newShardOwner2(const ShardInfo& shard, const std::map<uint64_t, int64_t>& counts,
                                const NodeInfos& nodes) {
  bool found = false;
  uint64_t best = 0;
  // Pairs compare the flag first, so an active node with 9 shards beats a passive one with 0;
  // among equals the count decides, then the lowest id.
  std::pair<bool, int64_t> best_key;  // (passive, count)
  for (const auto& [id, count] : counts) {
    if (shard.OwnedBy(id)) continue;
    const NodeInfo* node = FindNode(nodes, id);
    if (node == nullptr) continue;
    const std::pair<bool, int64_t> key{node->Passive, count};
    if (!found || key < best_key) {
      found = true;
      best = id;
      best_key = key;
    }
  }
  if (!found) return NoOwnerFor(shard.ID);
  return best;
}

// A shard gets a new owner here if it has lost its last one; with another owner left it gets no
// replacement, unlike in DeleteDataNodeV2. Take nodes 1 to 3, remove 3, and a group of shards {3},
// {1} and {1,2}: the counts are 1:2, 2:1 and 3:1, node 3 drops out, and the first shard goes to
// node 2.
Error Data::DeleteDataNode(uint64_t id) {
  const NodeInfos nodes_before = DataNodes;
  if (!EraseNode(DataNodes, id)) return ErrNodeNotFound;
  // While a data node remains every orphan finds an owner. Without one a shard may find
  // none, and then the document goes back to how it was.
  std::optional<std::vector<DatabaseInfo>> undo;
  if (DataNodes.empty()) undo = Databases;
  // Shards held per remaining data node across the document, for groups whose counts hold
  // no data node: they fall back to the choice DeleteDataNodeV2 makes.
  std::map<uint64_t, int64_t> tally = OwnerTally(Databases, DataNodes);
  for (ShardGroupInfo* g : Groups(Databases)) {
    std::map<uint64_t, int64_t> counts;
    std::vector<ShardInfo*> orphans;
    for (ShardInfo& sh : g->Shards) {
      for (const ShardOwner& o : sh.Owners) ++counts[o.NodeID];
      RemoveLastOwner(sh, id);
      if (sh.Owners.empty()) orphans.push_back(&sh);
    }
    // No shard of the group has an owner left, so the group is marked deleted instead of being
    // handed to other nodes.
    if (g->Shards.empty() || orphans.size() == g->Shards.size()) {
      g->DeletedAt = time::Now().UTC();
      continue;
    }
    // Only data nodes can take a shard over: not the removed one, nor one gone before.
    std::erase_if(counts, [&](const auto& c) { return DataNode(c.first) == nullptr; });
    for (ShardInfo* sh : orphans) {
      // When 3 is removed from a group of shards {3} and {9}, and 9 is not a data node, no count
      // is left, so the tally of the whole document decides.
      Result<uint64_t> owner =
          counts.empty() ? newShardOwner2(*sh, tally, DataNodes) : newShardOwner(*sh, counts);
      if (!owner.ok()) {
        // Putting the saved databases back makes the pointers of this loop stale, so the return
        // must follow at once.
        DataNodes = nodes_before;
        if (undo) Databases = std::move(*undo);
        return owner.error();
      }
      sh->Owners.push_back({*owner});
      ++tally[*owner];
    }
  }
  return Error();
}

Error Data::DeleteDataNodeV2(uint64_t id) {
  if (!EraseNode(DataNodes, id)) return ErrNodeNotFound;
  const int64_t remaining = static_cast<int64_t>(DataNodes.size());
  // Only remaining data nodes are counted, so only they can be chosen.
  std::map<uint64_t, int64_t> tally = OwnerTally(Databases, DataNodes);

  for (DatabaseInfo& db : Databases) {
    for (RetentionPolicyInfo& rp : db.RetentionPolicies) {
      // Read before the override below. With _internal at 3 replicas and 2 nodes remaining, 2 >= 3
      // fails and {1,2,3} simply shrinks to {1,2}. The new value 2 would ask for a replacement,
      // and newShardOwner2 would find no node that does not own the shard already.
      const int64_t replica_n = rp.ReplicaN;
      if (db.Name == "_internal") rp.ReplicaN = remaining;
      for (ShardGroupInfo& g : rp.ShardGroups) {
        std::vector<ShardInfo*> noted;
        size_t orphans = 0;
        for (ShardInfo& sh : g.Shards) {
          // The removal must stand first in this condition, as it has to happen even when too few
          // nodes remain for a replacement.
          if (RemoveLastOwner(sh, id) && remaining >= replica_n) noted.push_back(&sh);
          if (sh.Owners.empty()) ++orphans;
        }
        if (g.Shards.empty() || orphans == g.Shards.size()) {
          g.DeletedAt = time::Now().UTC();
          continue;
        }
        // The choices within a group share the load as it stood at the group's start. From {1:4,
        // 2:5}, two shards that could go to either active node both take node 1; the next group
        // sees 1:6 and prefers node 2.
        const std::map<uint64_t, int64_t> counts = tally;
        for (ShardInfo* sh : noted) {
          RZ_ASSIGN_OR_RETURN(uint64_t owner, newShardOwner2(*sh, counts, DataNodes));
          sh->Owners.push_back({owner});
          ++tally[owner];
        }
      }
    }
  }
  return Error();
}

Error Data::AddPendingShardOwner(uint64_t node_id, uint64_t shard_id) {
  NodeInfo* n = DataNode(node_id);
  if (n == nullptr) return errors::Errorf("node {} not found", node_id);
  std::vector<uint64_t>& pending = n->PendingShardOwners;
  if (std::find(pending.begin(), pending.end(), shard_id) != pending.end()) return Error();
  pending.push_back(shard_id);
  std::sort(pending.begin(), pending.end());
  return Error();
}

bool Data::RemovePendingShardOwner(uint64_t node_id, uint64_t shard_id) {
  NodeInfo* n = DataNode(node_id);
  if (n == nullptr) return false;
  std::vector<uint64_t>& pending = n->PendingShardOwners;
  auto it = std::find(pending.begin(), pending.end(), shard_id);
  if (it == pending.end()) return false;
  pending.erase(it);
  return true;
}

Result<ShardInfo*> Data::findShard(uint64_t id) {
  RZ_ASSIGN_OR_RETURN(ShardRef ref, FindShard(id));
  // The document is this one, held here without const.
  return const_cast<ShardInfo*>(ref.Shard);
}

// The stored record is replaced whole, owners included, so the caller must pass a complete shard,
// not just the changed fields.
Error Data::UpdateShard(const ShardInfo& shard) {
  RZ_ASSIGN_OR_RETURN(ShardInfo * sh, findShard(shard.ID));
  *sh = shard;
  return Error();
}

Error Data::AddShardOwner(uint64_t shard_id, uint64_t node_id) {
  RZ_ASSIGN_OR_RETURN(ShardInfo * sh, findShard(shard_id));
  if (sh->OwnedBy(node_id)) return Error();
  sh->Owners.push_back({node_id});
  std::sort(sh->Owners.begin(), sh->Owners.end(),
            [](const ShardOwner& a, const ShardOwner& b) { return a.NodeID < b.NodeID; });
  return Error();
}

Error Data::RemoveShardOwner(uint64_t shard_id, uint64_t node_id) {
  RZ_ASSIGN_OR_RETURN(ShardInfo * sh, findShard(shard_id));
  auto it = std::find_if(sh->Owners.begin(), sh->Owners.end(),
                         [&](const ShardOwner& o) { return o.NodeID == node_id; });
  if (it == sh->Owners.end()) return Error();
  sh->Owners.erase(it);
  // This may erase the shard itself once its last owner is gone, so sh must not be used
  // afterwards.
  PruneShard(shard_id);
  return Error();
}

// Removes at most one shard, and only if it has no owners; a group left empty is erased, not
// marked deleted as in the node removals.
void Data::PruneShard(uint64_t shard_id) {
  for (DatabaseInfo& db : Databases) {
    for (RetentionPolicyInfo& rp : db.RetentionPolicies) {
      for (auto g = rp.ShardGroups.begin(); g != rp.ShardGroups.end(); ++g) {
        auto sh = std::find_if(g->Shards.begin(), g->Shards.end(), [&](const ShardInfo& s) {
          return s.ID == shard_id && s.Owners.empty();
        });
        if (sh == g->Shards.end()) continue;
        g->Shards.erase(sh);
        // Erasing the group invalidates g, and the return below keeps the loop from advancing it.
        if (g->Shards.empty()) rp.ShardGroups.erase(g);
        return;
      }
    }
  }
}

Error Data::DropDatabase(std::string_view name) {
  services::meta::Data::DropDatabase(name);
  // The resource "" is the whole cluster, not a database: its permissions stay.
  if (name.empty()) return Error();
  // Left in place, these permissions would apply to a later database of the same name.
  for (UserInfo& u : Users) {
    if (auto it = u.Permissions.find(name); it != u.Permissions.end()) u.Permissions.erase(it);
  }
  for (RoleInfo& r : Roles) {
    if (auto it = r.Permissions.find(name); it != r.Permissions.end()) r.Permissions.erase(it);
  }
  return Error();
}

}  // namespace rivezara::meta
