// The cluster metadata document: meta and data nodes, the cluster's users and roles, grants
// and restrictions, the LDAP configuration text and counters, around the base catalogue,
// whose fields and lookups it offers as its own (Databases, Database, RetentionPolicy, ...).
//
// Its encoded form, the cluster metadata snapshot, is one zorevovedi.ClusterData message
// (meta/internal/meta.proto) whose field 1 holds the base catalogue's own encoding. That is
// what a meta node serves, a backup stores and a restore sends back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "meta/acl/acl.h"
#include "meta/grant.h"
#include "meta/permission.h"
#include "meta/restore_options.h"
#include "meta/user.h"
#include "platform/errors/errors.h"
#include "platform/errors/result.h"
#include "platform/hash/hash.h"
#include "services/meta/data.h"

namespace zorevovedi {
class ClusterData;
class NodeInfo;
}  // namespace zorevovedi

namespace rivezara::meta {

using errors::Error;
using errors::Result;

struct NodeInfo {
  uint64_t ID = 0;
  std::string Host;                          // HTTP address; empty for data nodes made without one
  std::string TCPHost;                       // the address of data-node connections
  bool Passive = false;                      // takes no new shards
  std::vector<uint64_t> PendingShardOwners;  // ascending, no duplicates

  void marshal(::zorevovedi::NodeInfo* pb) const;
  void unmarshal(const ::zorevovedi::NodeInfo& pb);

  bool operator==(const NodeInfo&) const = default;
};

// Nodes ascending by ID.
class NodeInfos : public std::vector<NodeInfo> {
 public:
  using std::vector<NodeInfo>::vector;

  size_t Len() const { return size(); }
  bool Less(size_t i, size_t j) const { return (*this)[i].ID < (*this)[j].ID; }
  void Swap(size_t i, size_t j) { std::swap((*this)[i], (*this)[j]); }
};

// Shard owners ascending by NodeID.
class ShardOwners : public std::vector<services::meta::ShardOwner> {
 public:
  using std::vector<services::meta::ShardOwner>::vector;

  size_t Len() const { return size(); }
  bool Less(size_t i, size_t j) const { return (*this)[i].NodeID < (*this)[j].NodeID; }
  void Swap(size_t i, size_t j) { std::swap((*this)[i], (*this)[j]); }
};

// Numbers ascending (the order of a data node's PendingShardOwners).
class uint64arr : public std::vector<uint64_t> {
 public:
  using std::vector<uint64_t>::vector;

  size_t Len() const { return size(); }
  bool Less(size_t i, size_t j) const { return (*this)[i] < (*this)[j]; }
  void Swap(size_t i, size_t j) { std::swap((*this)[i], (*this)[j]); }
};

// Copies of the records that hold one shard.
struct ShardLocationInfo {
  services::meta::DatabaseInfo Database;
  services::meta::RetentionPolicyInfo RetentionPolicy;
  services::meta::ShardGroupInfo ShardGroup;
  services::meta::ShardInfo Shard;
};

// The records that hold one shard, as pointers into the document that was searched rather
// than copies (a copy of the database holds every group and shard of it). They stay valid
// while that document is alive and unchanged; any change to it may leave them dangling.
struct ShardRef {
  const services::meta::DatabaseInfo* Database = nullptr;
  const services::meta::RetentionPolicyInfo* RetentionPolicy = nullptr;
  const services::meta::ShardGroupInfo* ShardGroup = nullptr;
  const services::meta::ShardInfo* Shard = nullptr;  // within ShardGroup->Shards

  // Copies of the four records.
  ShardLocationInfo Copy() const { return {*Database, *RetentionPolicy, *ShardGroup, *Shard}; }
};

// A view of a document's grants and restrictions: the document's own lists, not copies.
// Not the series access list acl::ACL.
struct ACL {
  const std::vector<meta::Grant>* Grants = nullptr;
  const std::vector<meta::Restriction>* Restrictions = nullptr;

  // The entry with the id, in the document, or null.
  const meta::Grant* Grant(uint64_t id) const;
  const meta::Restriction* Restriction(uint64_t id) const;
};

// JSON: {"grants": [...], "restrictions": [...]}, each left out when empty.
void Encode(json::Encoder& e, const ACL& view, unsigned options);

// The document's roles, grants and restrictions, shared as in ACL.
struct LDAPACL {
  const RoleInfos* Roles = nullptr;
  const std::vector<Grant>* Grants = nullptr;
  const std::vector<Restriction>* Restrictions = nullptr;
};

// The operations below change the document in place and take no lock: the caller holds
// the document exclusively while it changes it. A failure leaves the document unchanged
// unless documented otherwise. Pointers returned into the lists stay valid until the next
// change of the document.
class Data : public services::meta::Data {
 public:
  NodeInfos MetaNodes;          // ascending by ID
  NodeInfos DataNodes;          // ascending by ID
  RoleInfos Roles;              // ascending by name, unique
  std::vector<UserInfo> Users;  // ascending by name, unique (not the base catalogue's users)
  std::vector<Grant> Grants;    // ascending by ID
  uint64_t MaxGrantID = 0;      // the last grant id issued
  std::vector<Restriction> Restrictions;  // ascending by ID
  uint64_t MaxRestrictionID = 0;          // the last restriction id issued
  std::string LDAPConfigTOML;             // verbatim; empty when none is set
  uint64_t Version = 0;
  uint64_t MaxNodeID = 0;  // the last node id issued, meta and data nodes alike

  // A deep copy; its users start with their series access lists unbuilt.
  Data Clone() const { return *this; }
  RoleInfos CloneRoles() const { return Roles; }
  std::vector<UserInfo> CloneUsers() const { return Users; }
  std::vector<Grant> CloneGrants() const { return Grants; }
  std::vector<Restriction> CloneRestrictions() const { return Restrictions; }

  // Whether an administrator user exists, as last computed.
  bool AdminUserExists() const { return adminExists; }

  // Whether the user exists and holds every permission of `perms` (directly or through a
  // role; a database's permission also through the cluster resource).
  bool Authorized(std::string_view user, const ScopedPermissions& perms) const;

  // The database, policy, group and shard that hold shard `id`: the first shard with the
  // id when walking databases, policies, groups (deleted ones included) and shards, each in
  // list order; "shard not found for id: %d" otherwise. One walk of the document per
  // call: for many lookups, ShardIndex. FindShard points into this document (see
  // ShardRef); ShardLocation answers copies.
  Result<ShardRef> FindShard(uint64_t id) const;
  Result<ShardLocationInfo> ShardLocation(uint64_t id) const;

  // Meta and data nodes. Node ids come from MaxNodeID, shared by both kinds.
  //
  // The first node with that id, or null.
  NodeInfo* MetaNode(uint64_t id);
  NodeInfo* DataNode(uint64_t id);
  // An existing meta node at `http_addr` is kept as it is.
  Error CreateMetaNode(std::string_view http_addr, std::string_view tcp_addr);
  // Sets the addresses of the one meta node (creates it when there is none).
  Error SetMetaNode(std::string_view http_addr, std::string_view tcp_addr);
  Error DeleteMetaNode(uint64_t id);
  // An existing data node at `tcp_host` only takes the passive flag (CreateDataNode makes it
  // active again).
  Error CreateDataNode(std::string_view tcp_host) {
    return CreateDataNodeWithPassive(tcp_host, false);
  }
  Error CreateDataNodeWithPassive(std::string_view tcp_host, bool passive);
  Error UpdateDataNode(uint64_t id, std::string_view tcp_host);
  Error UpdateDataNodeWithPassive(uint64_t id, std::string_view tcp_host, bool passive);
  // Removes the data node; a shard left without owners gets one among the data nodes that
  // own shards of its group (the least loaded in the group), or, when none of them is a
  // data node any more, among all remaining data nodes as DeleteDataNodeV2 chooses. A
  // group with no owned shard left is stamped deleted. Fails only when a shard needs an
  // owner and no data node remains; the document is then unchanged.
  Error DeleteDataNode(uint64_t id);
  // Removes the data node; every shard that loses it gets a new owner among the remaining
  // data nodes (active ones first, then the least loaded, then the smallest id), as long as
  // at least the policy's replica count of them remain. The "_internal" policies take the
  // remaining node count as their replica count. Changes made before a shard that cannot
  // be reassigned stay.
  Error DeleteDataNodeV2(uint64_t id);
  // Pending shard owners: the shards a data node is about to take over, ascending.
  Error AddPendingShardOwner(uint64_t node_id, uint64_t shard_id);
  bool RemovePendingShardOwner(uint64_t node_id, uint64_t shard_id);
  // Replaces the first shard (in walk order, deleted groups included) with `shard`'s id.
  Error UpdateShard(const services::meta::ShardInfo& shard);
  Error AddShardOwner(uint64_t shard_id, uint64_t node_id);
  // Removing the last owner removes the shard (PruneShard).
  Error RemoveShardOwner(uint64_t shard_id, uint64_t node_id);
  // Removes the first ownerless shard with this id, and its group when it was the last.
  void PruneShard(uint64_t shard_id);
  // Drops the database from the catalogue and its entry from every cluster user's and
  // role's permissions (also when no database had the name).
  Error DropDatabase(std::string_view name);

  // Shard groups placed on the data nodes.
  //
  // A group for the span that holds `timestamp`, unless a live one covers it, with shards
  // whose owners go round-robin over the active data nodes from the catalogue's Index.
  // A replica count below 1 counts as 1; it is capped at the active node count. The shard
  // count is the active count divided by the replica count, or with `balance` by their
  // greatest common divisor.
  Error CreateShardGroup(std::string_view database, std::string_view policy,
                         services::meta::Time timestamp, bool balance);
  size_t ActiveDataNodes() const;
  // The position of the first active data node at or after idx (mod the node count),
  // wrapping around. Requires an active data node.
  size_t nodeIndex(size_t idx) const;
  // shard_n new shards (ids from MaxShardID), each with replica_n owners taken round-robin
  // over the active nodes from position `index` on. Requires an active data node.
  std::vector<services::meta::ShardInfo> generateShards(uint64_t index, size_t shard_n,
                                                        size_t replica_n);
  // Removes every group deleted before t; whether any was.
  bool PruneShardGroups(services::meta::Time t);

  // A meta node's side of a restore: without a database or shard, a full restore into an
  // empty cluster (resetData); otherwise one database of the snapshot, cut down by the
  // options, under fresh group and shard ids with owners round-robin over the active
  // data nodes. Every failure is reported before anything changes.
  Error ImportData(const RestoreMetaOptions& opts);
  // Takes the snapshot's roles, users and databases (keeping this cluster's own
  // "_internal", emptied of groups) and spreads every shard over the active data nodes.
  Error resetData(Data imported);

  // The snapshot bytes.
  Result<std::string> MarshalBinary() const;
  // Fills the document from snapshot bytes; on an error the document is unchanged.
  Error UnmarshalBinary(std::string_view data);
  // Fails only when the base catalogue cannot be encoded.
  Error marshal(::zorevovedi::ClusterData* pb) const;
  // Fills the document from a decoded snapshot message; on an error (the base catalogue
  // does not decode) the document is unchanged.
  Error unmarshal(const ::zorevovedi::ClusterData& pb);

  // The lower-bound index of `name` in Users and the user there when its name is `name`.
  std::pair<size_t, const UserInfo*> user(std::string_view name) const;
  bool hasPermission(const UserInfo& user, std::string_view resource, Permission p) const;
  bool isAdminUser(std::string_view name) const;
  bool adminUserExists() const;

  bool operator==(const Data&) const = default;

 private:
  bool adminExists = false;

  // The first shard with this id in walk order, as a pointer into the document.
  Result<services::meta::ShardInfo*> findShard(uint64_t id);

  // ---- Users and roles (data_users.cc, data_roles.cc), grants and restrictions
  // (data_grants.cc), series access lists (acl_build.cc) ----
  //
  // None of these takes a lock: a change must not run while any other operation uses the
  // document. Every successful change to users' permissions, roles, role membership,
  // grants or restrictions resets every user's series access list, so the next lookup
  // builds it again from the changed document.
 public:
  // The user, its series access list built if it was not; null when there is none.
  const UserInfo* User(std::string_view name) const;
  // Checks name, hash and existence, in that order; keeps Users sorted.
  Error CreateUser(std::string name, std::string hash, ScopedPermissions permissions = {});
  // Also removes the user from every role. Grants that name the user stay.
  void DropUser(std::string_view name);
  Error SetUserPassword(std::string_view name, std::string hash);
  Error AddUserPermissions(std::string_view name, const ScopedPermissions& permissions);
  Error RemoveUserPermissions(std::string_view name, const ScopedPermissions& permissions);
  // The union, per resource, of the user's own permissions and those of its roles.
  Result<ScopedPermissions> UserPermissions(std::string_view name) const;
  Result<std::map<std::string, rorozeze::Privilege>> UserPrivileges(std::string_view name) const;
  Result<rorozeze::Privilege> UserPrivilege(std::string_view name, std::string_view database) const;
  // The user presented as a base-catalogue user, with per-database privileges.
  Result<services::meta::UserInfo> DadavUser(std::string_view name) const;

  // An existing name changes nothing.
  Error CreateRole(std::string name);
  // Grants that name the role stay.
  void DropRole(std::string_view name);
  const RoleInfo* Role(std::string_view name) const;
  Error AddRoleUsers(std::string_view role, const std::vector<std::string>& users);
  Error RemoveRoleUsers(std::string_view role, const std::vector<std::string>& users);
  Error AddRolePermissions(std::string_view role, const ScopedPermissions& permissions);
  Error RemoveRolePermissions(std::string_view role, const ScopedPermissions& permissions);
  // Refuses an empty new name and one another role has. Grants naming the old name stay.
  Error ChangeRoleName(std::string_view old_name, std::string new_name);

  // A new id from the counter; refuses a selector equal to an existing entry's, an
  // invalid record and repeated tag keys. The id passed in is ignored.
  Error CreateGrant(Grant g);
  Error CreateRestriction(Restriction r);
  // Replaces the entry with the record's id after the same validation.
  Error UpdateGrant(Grant g);
  Error UpdateRestriction(Restriction r);
  // An absent id changes nothing.
  void DeleteGrant(uint64_t id);
  void DeleteRestriction(uint64_t id);
  // Views of the document's own lists; they serve until the lists next change.
  meta::ACL ACL() const;
  meta::LDAPACL LDAPACL() const;

  // The series access list of user `name` as the document stands now. Every restriction
  // takes part; a grant whose tag conditions repeat a key takes none.
  std::shared_ptr<const acl::ACL> UserACL(std::string_view name) const;

 private:
  UserInfo* mutableUser(std::string_view name);
  // After a change to who may see which series.
  void accessChanged();
  void rolesChanged();
  // Finds the role (ErrRoleNotFound when absent), changes it, then rolesChanged.
  Error changeRole(std::string_view role, const std::function<void(RoleInfo&)>& change);
};

// The node to take over `shard` from `counts` (node id to shards held): the smallest
// count, the smallest id among equals; its count goes up by one.
Result<uint64_t> newShardOwner(const services::meta::ShardInfo& shard,
                               std::map<uint64_t, int64_t>& counts);
// The node to take over `shard` among those of `counts` that do not own it yet: active
// data nodes of `nodes` before passive ones, then the smallest count, then the smallest id.
// Ids that are not in `nodes` are never chosen.
Result<uint64_t> newShardOwner2(const services::meta::ShardInfo& shard,
                                const std::map<uint64_t, int64_t>& counts, const NodeInfos& nodes);
uint64_t gcd(uint64_t a, uint64_t b);

// An index of a document's shards by id, for many lookups in one unchanged document: each
// lookup costs one hash probe and gives the document's own answer (the first shard with
// the id in walk order). The document must outlive the index and must not change while it
// is used.
class ShardIndex {
 public:
  // Every shard of the document.
  explicit ShardIndex(const Data& data);
  // Only the shards whose id is one of `ids`: still one walk of the document, but an index
  // no larger than `ids`, for a caller that knows which of a large document's shards it
  // will look up. Any other id is not found.
  ShardIndex(const Data& data, std::span<const uint64_t> ids);
  // What Data::FindShard gives: pointers into the indexed document, which outlive the
  // index as long as the document is alive and unchanged.
  Result<ShardRef> Find(uint64_t id) const;
  // What Data::ShardLocation gives.
  Result<ShardLocationInfo> ShardLocation(uint64_t id) const;

 private:
  struct Place {
    uint32_t db, rp, group, shard;
  };
  const Data& data_;
  hash::IntegerMap<uint64_t, Place> places_;
};

// A copy of `data` cut down to one database, optionally one of its policies, and
// optionally one shard (0: all). `data` is never changed.
Result<Data> Restrict(const Data* data, std::string_view database, std::string_view policy,
                      uint64_t shard_id);

}  // namespace rivezara::meta
