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
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "meta/grant.h"
#include "meta/permission.h"
#include "meta/user.h"
#include "platform/errors/errors.h"
#include "platform/errors/result.h"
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

// Copies of the records that hold one shard.
struct ShardLocationInfo {
  services::meta::DatabaseInfo Database;
  services::meta::RetentionPolicyInfo RetentionPolicy;
  services::meta::ShardGroupInfo ShardGroup;
  services::meta::ShardInfo Shard;
};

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

  // Copies of the database, policy, group and shard that hold shard `id`, the first in
  // walk order (deleted groups included); "shard not found for id: %d" otherwise.
  Result<ShardLocationInfo> ShardLocation(uint64_t id) const;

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
};

// A copy of `data` cut down to one database, optionally one of its policies, and
// optionally one shard (0: all). `data` is never changed.
Result<Data> Restrict(const Data* data, std::string_view database, std::string_view policy,
                      uint64_t shard_id);

}  // namespace rivezara::meta
