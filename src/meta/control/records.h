// Records of the control interface's JSON answers and requests.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "meta/control/permission.h"
#include "meta/restore_options.h"
#include "platform/json/json.h"
#include "platform/time/time.h"

namespace rivezara::meta::control {

using json::kOmitEmpty;
using json::kString;

// The answer to adding or updating a data node, and the element of the cluster's "data" list.
struct DataNode {
  uint64_t ID = 0;
  std::string Version;
  std::string TCPAddr;
  std::string HTTPAddr;
  std::string HTTPScheme;
  std::string Status;
  // Bind ties each member to its JSON key and works with any binder that has a matching Field.
  // Renaming a member is harmless to the format; changing a key is not.
  template <class B>
  void Bind(B& b) {
    b.Field("id", ID);
    b.Field("version", Version);
    b.Field("tcpAddr", TCPAddr);
    b.Field("httpAddr", HTTPAddr);
    b.Field("httpScheme", HTTPScheme);
    // With kOmitEmpty an empty status gets no key when written.
    b.Field("status", Status, kOmitEmpty);
  }
};

// The answer to adding a meta node. It gives "httpAddr" and "raftAddr", where Node has "addr" and
// "tcpAddr" instead, so the two records cannot stand in for each other.
struct MetaNode {
  uint64_t ID = 0;
  std::string Version;
  std::string HTTPAddr;
  std::string HTTPScheme;
  std::string RaftAddr;
  template <class B>
  void Bind(B& b) {
    b.Field("id", ID);
    b.Field("version", Version);
    b.Field("httpAddr", HTTPAddr);
    b.Field("httpScheme", HTTPScheme);
    b.Field("raftAddr", RaftAddr);
  }
};

// A meta node as the cluster listing and the ping answer give it.
struct Node {
  uint64_t ID = 0;
  std::string Addr;
  std::string HTTPScheme;
  std::string TCPAddr;
  std::string Version;
  template <class B>
  void Bind(B& b) {
    b.Field("id", ID);
    b.Field("addr", Addr);
    b.Field("httpScheme", HTTPScheme);
    b.Field("tcpAddr", TCPAddr);
    b.Field("version", Version);
  }
};

struct Cluster {
  // The two lists hold different record types under the short keys "data" and "meta".
  std::vector<DataNode> DataNodes;
  std::vector<Node> MetaNodes;
  template <class B>
  void Bind(B& b) {
    b.Field("data", DataNodes);
    b.Field("meta", MetaNodes);
  }
};

// Read from /status on a meta node. DataNodeStatus comes from the same path on a data node and
// shares the keys "nodeType" and "httpAddr", so "nodeType" is what tells the answers apart.
struct MetaNodeStatus {
  std::string NodeType;
  std::string Leader;
  std::string HTTPAddr;
  std::string RaftAddr;
  std::vector<std::string> Peers;
  template <class B>
  void Bind(B& b) {
    b.Field("nodeType", NodeType);
    b.Field("leader", Leader);
    b.Field("httpAddr", HTTPAddr);
    b.Field("raftAddr", RaftAddr);
    b.Field("peers", Peers);
  }
};

struct DataNodeStatus {
  std::string NodeType;
  std::string Hostname;
  std::string HTTPAddr;
  std::string TCPAddr;
  std::string TCPBind;
  std::string Status;
  std::vector<std::string> MetaHTTPAddrs;
  template <class B>
  void Bind(B& b) {
    b.Field("nodeType", NodeType);
    b.Field("hostname", Hostname);
    b.Field("httpAddr", HTTPAddr);
    b.Field("tcpAddr", TCPAddr);
    b.Field("tcpBind", TCPBind);
    // The keys of the last two members differ from their names: Status is "nodeStatus", and
    // MetaHTTPAddrs is "metaAddrs".
    b.Field("nodeStatus", Status);
    b.Field("metaAddrs", MetaHTTPAddrs);
  }
};

struct Lease {
  std::string Name;
  time::Time Expiration;
  // Unsigned and a bare JSON number, while Client::Lease takes a signed node id; a negative owner
  // cannot be held here.
  uint64_t Owner = 0;
  template <class B>
  void Bind(B& b) {
    b.Field("name", Name);
    b.Field("expiration", Expiration);
    b.Field("owner", Owner);
  }
};

struct ShardOwner {
  uint64_t ID = 0;
  std::string TCPAddr;
  template <class B>
  void Bind(B& b) {
    // Written as a quoted decimal such as "12". Ids above 2^53 would lose digits in readers that
    // hold JSON numbers as doubles.
    b.Field("id", ID, kString);
    b.Field("tcpAddr", TCPAddr);
  }
};

// Both ids are quoted, but replica-n is a bare number. The keys use dashes, unlike the underscores
// of EntropyShardStatus, so the two formats cannot share a Bind.
struct Shard {
  uint64_t ID = 0;
  std::string Database;
  std::string RetentionPolicy;
  int64_t ReplicaN = 0;
  uint64_t ShardGroupID = 0;
  time::Time StartTime;
  time::Time EndTime;
  time::Time ExpireTime;
  time::Time TruncatedAt;
  std::vector<ShardOwner> Owners;
  template <class B>
  void Bind(B& b) {
    b.Field("id", ID, kString);
    b.Field("database", Database);
    b.Field("retention-policy", RetentionPolicy);
    b.Field("replica-n", ReplicaN);
    b.Field("shard-group-id", ShardGroupID, kString);
    b.Field("start-time", StartTime);
    b.Field("end-time", EndTime);
    b.Field("expire-time", ExpireTime);
    b.Field("truncated-at", TruncatedAt);
    b.Field("owners", Owners);
  }
};

// One running shard copy; its keys are the field names.
struct CopyShardStatus {
  std::string Source;
  std::string Dest;
  std::string Database;
  std::string Policy;
  // A bare number under "ShardID", whereas Shard writes the same kind of id as a string.
  uint64_t ShardID = 0;
  uint64_t TotalSize = 0;
  uint64_t CurrentSize = 0;
  time::Time StartedAt;
  template <class B>
  void Bind(B& b) {
    b.Field("Source", Source);
    b.Field("Dest", Dest);
    b.Field("Database", Database);
    b.Field("Policy", Policy);
    b.Field("ShardID", ShardID);
    b.Field("TotalSize", TotalSize);
    b.Field("CurrentSize", CurrentSize);
    b.Field("StartedAt", StartedAt);
  }
};

// A shard's status as a data node reports it.
struct ShardStatus {
  uint64_t ID = 0;
  time::Time LastModified;
  uint64_t Size = 0;
  template <class B>
  void Bind(B& b) {
    // This key is in capitals and its number unquoted, while the other two keys are in lower case.
    b.Field("ID", ID);
    b.Field("last-modified", LastModified);
    b.Field("size", Size);
  }
};

// The options of a metadata restore, shared with the meta node's import.
using ::rivezara::meta::RestoreMetaOptions;

// Times are Unix nanoseconds written as decimal strings.
struct EntropyShardStatus {
  uint64_t ID = 0;
  std::string Database;
  std::string RetentionPolicy;
  // Signed, so times before 1970 are valid: "-5" is five nanoseconds before the epoch. A bare 5
  // without quotes fails to decode.
  int64_t StartTime = 0;
  int64_t EndTime = 0;
  int64_t Expires = 0;
  std::string Status;
  template <class B>
  void Bind(B& b) {
    b.Field("id", ID, kString);
    b.Field("database", Database);
    b.Field("retention_policy", RetentionPolicy);
    b.Field("start_time", StartTime, kString);
    b.Field("end_time", EndTime, kString);
    b.Field("expires", Expires, kString);
    b.Field("status", Status);
  }
};

// Has no Bind of its own. In the answer the two id lists are arrays of strings, and entries that
// are not unsigned numbers are left out, so ["5","x","7","-1",""] gives 5 and 7.
struct EntropyStatus {
  std::vector<EntropyShardStatus> Shards;
  std::vector<uint64_t> QueuedShards;
  std::vector<uint64_t> ProcessingShards;
};

struct User {
  std::string Name;
  std::string Hash;
  // The permissions travel as their texts, and an unknown text makes decoding the whole user fail.
  std::map<std::string, std::vector<Permission>> Permissions;
  template <class B>
  void Bind(B& b) {
    b.Field("name", Name);
    b.Field("hash", Hash);
    b.Field("permissions", Permissions, kOmitEmpty);
  }
};

struct Match {
  // The member may bear the struct's name only as long as the struct declares no constructor;
  // adding one would not compile.
  std::string Match;
  std::string Value;
  template <class B>
  void Bind(B& b) {
    b.Field("match", this->Match, kOmitEmpty);
    b.Field("value", Value, kOmitEmpty);
  }
};

struct Tag {
  std::string Key;
  // Here Match is a plain string that hides the struct Match within this type.
  std::string Match;
  std::string Value;
  template <class B>
  void Bind(B& b) {
    b.Field("key", Key, kOmitEmpty);
    b.Field("match", this->Match, kOmitEmpty);
    b.Field("value", Value, kOmitEmpty);
  }
};

// Embedded in restrictions and grants: its keys stand at their level.
struct Selector {
  control::Match Database;
  control::Match Measurement;
  std::vector<Tag> Tags;
  template <class B>
  void Bind(B& b) {
    b.Field("database", Database);
    b.Field("measurement", Measurement);
    b.Field("tags", Tags);
  }
};

struct Restriction {
  int64_t ID = 0;
  // Plain strings, not Permission values: a name missing from the permission table passes through
  // here, although it would fail in User.
  std::vector<std::string> Permissions;
  // The type is qualified because the member takes over the name Selector inside this struct.
  control::Selector Selector;
  template <class B>
  void Bind(B& b) {
    b.Field("id", ID);
    b.Field("permissions", Permissions);
    // Calling Bind directly, instead of Field, adds the keys "database", "measurement" and "tags"
    // beside "id" and "permissions" with no object around them.
    Selector.Bind(b);
  }
};

struct Role {
  std::string Name;
  template <class B>
  void Bind(B& b) {
    b.Field("name", Name);
  }
};

struct Grant {
  int64_t ID = 0;
  std::vector<std::string> Permissions;
  control::Selector Selector;
  // Full user records, so each entry also has the "hash" key, which is bound without kOmitEmpty.
  std::vector<User> Users;
  std::vector<Role> Roles;
  template <class B>
  void Bind(B& b) {
    b.Field("id", ID);
    b.Field("permissions", Permissions);
    // The selector's keys come between "permissions" and "users"; none of them may repeat a key
    // bound here.
    Selector.Bind(b);
    b.Field("users", Users);
    b.Field("roles", Roles);
  }
};

struct ACL {
  std::vector<Restriction> Restrictions;
  std::vector<Grant> Grants;
  template <class B>
  void Bind(B& b) {
    b.Field("restrictions", Restrictions);
    b.Field("grants", Grants);
  }
};

}  // namespace rivezara::meta::control
