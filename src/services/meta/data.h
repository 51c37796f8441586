// The base catalogue: databases with their retention policies, shard groups, shards and
// owners, subscriptions and continuous queries, users with per-database privileges, and the
// counters from which shard-group and shard ids are issued.
//
// Records are plain values: copying one copies all of it (a deep copy sharing nothing with
// the source). Names are byte strings compared byte for byte; lists keep their order and a
// record found by name is the first in list order that bears it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "models/tags.h"
#include "platform/errors/errors.h"
#include "platform/errors/result.h"
#include "platform/hash/hash.h"
#include "rorozeze/privilege.h"
#include "services/meta/time.h"

namespace rivezara::rorozeze {
class Query;
}

// Generated messages of services/meta/internal/meta.proto (header: meta.pb.h there).
namespace meta {
class Data;
class DatabaseInfo;
class RetentionPolicySpec;
class RetentionPolicyInfo;
class ShardGroupInfo;
class ShardInfo;
class SubscriptionInfo;
class ContinuousQueryInfo;
class UserInfo;
}  // namespace meta

namespace rivezara::services::meta {

using errors::Error;
using errors::Result;

// Longest database or retention-policy name, in bytes.
inline constexpr size_t MaxNameLen = 255;
// Shortest non-zero retention an update accepts, and the smallest shard-group duration.
inline constexpr int64_t MinRetentionPolicyDuration = kHour;
inline constexpr int64_t DefaultRetentionPolicyReplicaN = 1;
// Retained for ever.
inline constexpr int64_t DefaultRetentionPolicyDuration = 0;

struct ShardOwner {
  uint64_t NodeID = 0;  // a data node holding a copy of the shard

  bool operator==(const ShardOwner&) const = default;
};

struct ShardInfo {
  uint64_t ID = 0;
  std::vector<ShardOwner> Owners;

  bool OwnedBy(uint64_t node_id) const;

  // Decodes one shard message; on an error the shard is left as it was.
  Error UnmarshalBinary(std::string_view data);
  void marshal(::meta::ShardInfo* pb) const;
  void unmarshal(const ::meta::ShardInfo& pb);

  bool operator==(const ShardInfo&) const = default;
};

// A shard group covers the half-open range [StartTime, EndTime).
struct ShardGroupInfo {
  uint64_t ID = 0;
  Time StartTime = UnsetTime();
  Time EndTime = UnsetTime();
  Time DeletedAt = UnsetTime();
  std::vector<ShardInfo> Shards;
  // Data at or after a set TruncatedAt no longer goes to the group.
  Time TruncatedAt = UnsetTime();

  bool Contains(Time t) const;
  // Whether [min, max], both included, meets the group's range.
  bool Overlaps(Time min, Time max) const;
  bool Deleted() const { return IsSet(DeletedAt); }
  bool Truncated() const { return IsSet(TruncatedAt); }
  // A copy of the shard at hash modulo the shard count; none for a group without shards.
  std::optional<ShardInfo> ShardFor(uint64_t hash) const;

  void marshal(::meta::ShardGroupInfo* pb) const;
  void unmarshal(const ::meta::ShardGroupInfo& pb);

  bool operator==(const ShardGroupInfo&) const = default;
};

// Shard groups ordered by their effective end (TruncatedAt when set, otherwise EndTime),
// then by start: std::sort(groups.begin(), groups.end(), ShardGroupInfoLess).
bool ShardGroupInfoLess(const ShardGroupInfo& a, const ShardGroupInfo& b);

class ShardGroupInfos : public std::vector<ShardGroupInfo> {
 public:
  using std::vector<ShardGroupInfo>::vector;

  size_t Len() const { return size(); }
  bool Less(size_t i, size_t j) const { return ShardGroupInfoLess((*this)[i], (*this)[j]); }
  void Swap(size_t i, size_t j) { std::swap((*this)[i], (*this)[j]); }
};

struct SubscriptionInfo {
  std::string Name;
  std::string Mode;
  std::vector<std::string> Destinations;

  void marshal(::meta::SubscriptionInfo* pb) const;
  void unmarshal(const ::meta::SubscriptionInfo& pb);

  bool operator==(const SubscriptionInfo&) const = default;
};

struct ContinuousQueryInfo {
  std::string Name;
  std::string Query;

  void marshal(::meta::ContinuousQueryInfo* pb) const;
  void unmarshal(const ::meta::ContinuousQueryInfo& pb);

  bool operator==(const ContinuousQueryInfo&) const = default;
};

struct RetentionPolicySpec;

struct RetentionPolicyInfo {
  std::string Name;
  int64_t ReplicaN = 0;
  int64_t Duration = 0;  // nanoseconds; 0 keeps data for ever
  int64_t ShardGroupDuration = 0;
  ShardGroupInfos ShardGroups;
  std::vector<SubscriptionInfo> Subscriptions;

  // A new policy with this one's name, replica count and duration (no groups, no
  // subscriptions), overridden by what the request gives; its group duration is derived from
  // the requested one and the resulting duration.
  RetentionPolicyInfo Apply(const RetentionPolicySpec& request) const;
  // The first group that holds t, is not deleted and is not truncated at or before t.
  const ShardGroupInfo* ShardGroupByTimestamp(Time t) const;
  // The groups, in list order, that are not deleted and whose end plus the policy's
  // duration lies before t; none when the policy keeps data for ever (Duration 0).
  std::vector<ShardGroupInfo*> ExpiredShardGroups(Time t);
  // The groups whose DeletedAt is set, in list order.
  std::vector<ShardGroupInfo*> DeletedShardGroups();

  Result<std::string> MarshalBinary() const;
  // On an error the policy is left as it was.
  Error UnmarshalBinary(std::string_view data);
  void marshal(::meta::RetentionPolicyInfo* pb) const;
  void unmarshal(const ::meta::RetentionPolicyInfo& pb);

  bool operator==(const RetentionPolicyInfo&) const = default;
};

// A requested policy; every part may be left out.
struct RetentionPolicySpec {
  std::string Name;  // empty: not given
  std::optional<int64_t> ReplicaN;
  std::optional<int64_t> Duration;
  int64_t ShardGroupDuration = 0;  // 0: derived from the duration

  // Apply of this request to the default policy.
  RetentionPolicyInfo NewRetentionPolicyInfo() const;
  // Whether `rp` (may be null) is the policy this request asks for.
  bool Matches(const RetentionPolicyInfo* rp) const;

  Result<std::string> MarshalBinary() const;
  // Parts absent from the message keep their values; on an error nothing changes.
  Error UnmarshalBinary(std::string_view data);
  void marshal(::meta::RetentionPolicySpec* pb) const;
  void unmarshal(const ::meta::RetentionPolicySpec& pb);

  bool operator==(const RetentionPolicySpec&) const = default;
};

// A partial change of a policy: absent parts leave the policy's attribute unchanged.
struct RetentionPolicyUpdate {
  std::optional<std::string> Name;
  std::optional<int64_t> Duration;
  std::optional<int64_t> ReplicaN;
  std::optional<int64_t> ShardGroupDuration;

  void SetName(std::string v) { Name = std::move(v); }
  void SetDuration(int64_t v) { Duration = v; }
  void SetReplicaN(int64_t v) { ReplicaN = v; }
  void SetShardGroupDuration(int64_t v) { ShardGroupDuration = v; }
};

// A policy with this name, ReplicaN 1 and everything else zero.
RetentionPolicyInfo NewRetentionPolicyInfo(std::string name);
// NewRetentionPolicyInfo("autogen").
RetentionPolicyInfo DefaultRetentionPolicyInfo();

// The group duration that suits a retention duration d: 7 days for d 0 or at least 180
// days, 1 hour below 2 days, otherwise 1 day.
int64_t shardGroupDuration(int64_t d);
// sgd when it is at least an hour, 1 hour when it is below, derived from d when it is 0.
int64_t normalisedShardDuration(int64_t sgd, int64_t d);

struct DatabaseInfo {
  std::string Name;
  std::string DefaultRetentionPolicy;  // empty: none; need not name an existing policy
  std::vector<RetentionPolicyInfo> RetentionPolicies;
  std::vector<ContinuousQueryInfo> ContinuousQueries;

  // The first policy named `name` (the empty name stands for the default policy, and gives
  // none when there is no default), as a pointer into the database, or null.
  RetentionPolicyInfo* RetentionPolicy(std::string_view name);
  const RetentionPolicyInfo* RetentionPolicy(std::string_view name) const;
  // Copies of every shard of every group not deleted, one per shard id, in the order in which
  // each id first stands; a later shard of the same id replaces the earlier one in its place.
  std::vector<ShardInfo> ShardInfos() const;

  void marshal(::meta::DatabaseInfo* pb) const;
  void unmarshal(const ::meta::DatabaseInfo& pb);

  bool operator==(const DatabaseInfo&) const = default;
};

struct UserInfo {
  std::string Name;
  std::string Hash;  // the password hash, not interpreted here
  bool Admin = false;
  std::map<std::string, rorozeze::Privilege> Privileges;  // by database name

  void marshal(::meta::UserInfo* pb) const;
  void unmarshal(const ::meta::UserInfo& pb);

  bool operator==(const UserInfo&) const = default;

  // ---- Authorization (users.cc) ----
  const std::string& ID() const { return Name; }
  // An administrator may do anything and anyone may ask for NoPrivileges; otherwise the
  // user's entry for the database must be `p` itself or AllPrivileges (WritePrivilege does
  // not give ReadPrivilege, nor the reverse).
  bool AuthorizeDatabase(rorozeze::Privilege p, std::string_view database) const;
  // An administrator passes at once. Otherwise every statement in order states what it
  // needs (its error is returned unchanged) and each need must be met (a privilege without
  // a database is on `database`); the first shortfall is an error with an ErrAuthorize
  // payload (authorize.h). Changes nothing.
  Error AuthorizeQuery(std::string_view database, const rorozeze::Query& query) const;
  // A base user has no per-series restrictions.
  bool AuthorizeSeriesRead(std::string_view, std::string_view, const models::Tags&) const {
    return true;
  }
  bool AuthorizeSeriesWrite(std::string_view, std::string_view, const models::Tags&) const {
    return true;
  }
  bool AuthorizeUnrestricted() const { return Admin; }
};

// What ImportData of the catalogue made: each source shard id with the id it was given,
// and the names of the databases made, in the order they were made.
struct ImportResult {
  hash::IntegerMap<uint64_t, uint64_t> ShardIDs;
  std::vector<std::string> Databases;
};

// Operations change the catalogue in place and expect the caller to hold it exclusively;
// none takes a lock. Every failure but those documented below leaves the catalogue as it
// was. Pointers returned into the catalogue stay valid until its next change.
class Data {
 public:
  // Set by the catalogue's owner; copied and encoded only.
  uint64_t Term = 0;
  uint64_t Index = 0;
  uint64_t ClusterID = 0;
  std::vector<DatabaseInfo> Databases;  // in creation order
  std::vector<UserInfo> Users;          // in creation order
  uint64_t MaxShardGroupID = 0;         // the last shard-group id issued
  uint64_t MaxShardID = 0;              // the last shard id issued

  // Whether some user is an administrator (kept by the user operations, recomputed when
  // decoding).
  bool AdminUserExists() const { return adminUserExists; }

  // The first database named `name`, as a pointer into the catalogue, or null.
  DatabaseInfo* Database(std::string_view name);
  const DatabaseInfo* Database(std::string_view name) const;
  // The first policy named exactly `rp` (empty is not the default) of database `db`, or
  // null; ::rivezara::ErrDatabaseNotFound when there is no such database.
  Result<RetentionPolicyInfo*> RetentionPolicy(std::string_view db, std::string_view rp);
  Result<const RetentionPolicyInfo*> RetentionPolicy(std::string_view db,
                                                     std::string_view rp) const;

  // Databases, retention policies, continuous queries and subscriptions.
  //
  // Names are checked (non-empty, at most MaxNameLen bytes); an existing database is kept.
  Error CreateDatabase(std::string_view name);
  // Removes the first database of that name and every user's privilege on it; nothing
  // when there is none.
  void DropDatabase(std::string_view name);
  // Checks `rp` (required) and normalises its ShardGroupDuration in place, in the
  // caller's record, before anything else can fail; adds a copy of it (with its groups
  // and subscriptions) unless an identical policy exists.
  Error CreateRetentionPolicy(std::string_view database, RetentionPolicyInfo* rp,
                              bool make_default);
  // The empty policy name is the default policy. Every check runs before any change.
  Error UpdateRetentionPolicy(std::string_view database, std::string_view name,
                              const RetentionPolicyUpdate& update, bool make_default);
  // The default policy's name is kept, even when it named the removed policy.
  void DropRetentionPolicy(std::string_view database, std::string_view name);
  // An existing query of that name is accepted when its text equals `query` ignoring
  // letter case.
  Error CreateContinuousQuery(std::string_view database, std::string_view name,
                              std::string_view query);
  void DropContinuousQuery(std::string_view database, std::string_view name);
  // Destinations must be udp, http or https URLs with a host:port; they are checked
  // before the database is looked up.
  Error CreateSubscription(std::string_view database, std::string_view rp, std::string_view name,
                           std::string_view mode, const std::vector<std::string>& destinations);
  Error DropSubscription(std::string_view database, std::string_view rp, std::string_view name);

  // Shard groups and shards. The policy is named exactly: the empty name is not the
  // default here.
  //
  // A group of one ownerless shard for the span that holds `timestamp`, unless a live
  // group already covers it.
  Error CreateShardGroup(std::string_view database, std::string_view policy, Time timestamp);
  // Stamps the group's DeletedAt with the current time (again, when already deleted).
  Error DeleteShardGroup(std::string_view database, std::string_view policy, uint64_t id);
  // Removes the first shard with this id; its group is marked deleted when it was its
  // only shard.
  void DropShard(uint64_t id);
  // Copies of the live groups, in list order.
  Result<std::vector<ShardGroupInfo>> ShardGroups(std::string_view database,
                                                  std::string_view policy) const;
  // Copies of the live groups that meet [min, max].
  Result<std::vector<ShardGroupInfo>> ShardGroupsByTimeRange(std::string_view database,
                                                             std::string_view policy, Time min,
                                                             Time max) const;
  // The live group that takes `timestamp`, or null.
  Result<const ShardGroupInfo*> ShardGroupByTimestamp(std::string_view database,
                                                      std::string_view policy,
                                                      Time timestamp) const;
  // Every live group still open at t is truncated at t, or at its start when it starts at
  // or after t; a group truncated before t keeps its truncation.
  void TruncateShardGroups(Time t);

  // Copies one database of `src` (empty `backup_db`: every database but "_internal")
  // under fresh group and shard ids with no owners and no continuous queries. An empty
  // `restore_db` or `restore_rp` keeps the source name; an empty `backup_rp` takes every
  // policy. A failure is not rolled back: databases made before it stay.
  Result<ImportResult> ImportData(const Data& src, std::string_view backup_db,
                                  std::string_view restore_db, std::string_view backup_rp,
                                  std::string_view restore_rp);

  Data Clone() const { return *this; }
  std::vector<DatabaseInfo> CloneDatabases() const { return Databases; }
  std::vector<UserInfo> CloneUsers() const { return Users; }

  // The encoded meta.Data message.
  Result<std::string> MarshalBinary() const;
  // Fills the catalogue from an encoded meta.Data message; on an error nothing changes.
  Error UnmarshalBinary(std::string_view data);
  void marshal(::meta::Data* pb) const;
  void unmarshal(const ::meta::Data& pb);

  bool operator==(const Data&) const = default;

 private:
  Result<std::string> importOneDB(const Data& src, std::string_view backup_db,
                                  std::string_view restore_db, std::string_view backup_rp,
                                  std::string_view restore_rp,
                                  hash::IntegerMap<uint64_t, uint64_t>& shard_ids);

  bool adminUserExists = false;

  // ---- Users and their privileges (users.cc) ----
  //
  // Names are compared byte for byte and a user found by name is the first in list order.
  // A failed operation changes nothing.
 public:
  UserInfo* user(std::string_view name);
  const UserInfo* user(std::string_view name) const;
  const UserInfo* User(std::string_view name) const { return user(name); }
  // Appends the user; the name must be new and not empty (the hash is not examined).
  Error CreateUser(std::string name, std::string hash, bool admin);
  Error DropUser(std::string_view name);
  Error UpdateUser(std::string_view name, std::string hash);
  // The user must exist, then the database; NoPrivileges is stored as an entry too.
  Error SetPrivilege(std::string_view name, std::string_view database, rorozeze::Privilege p);
  Error SetAdminPrivilege(std::string_view name, bool admin);
  Result<std::map<std::string, rorozeze::Privilege>> UserPrivileges(std::string_view name) const;
  // NoPrivileges when the user has no entry for the database.
  Result<rorozeze::Privilege> UserPrivilege(std::string_view name, std::string_view database) const;
  // Whether some user is an administrator, by walking the users.
  bool hasAdminUser() const;
};

}  // namespace rivezara::services::meta
