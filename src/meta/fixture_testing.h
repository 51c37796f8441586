// Test helper: a cluster document with every kind of record the snapshot carries.
#pragma once

#include "meta/data.h"

namespace rivezara::meta::testing {

namespace sm = ::rivezara::services::meta;

inline sm::ShardGroupInfo Group(uint64_t id, int64_t start_s, int64_t end_s,
                                std::vector<sm::ShardInfo> shards) {
  sm::ShardGroupInfo g;
  g.ID = id;
  g.StartTime = sm::Time::FromUnix(start_s, 0);
  g.EndTime = sm::Time::FromUnix(end_s, 0);
  g.Shards = std::move(shards);
  return g;
}

inline sm::DatabaseInfo Database(std::string name, std::string default_rp,
                                 std::vector<sm::RetentionPolicyInfo> rps) {
  sm::DatabaseInfo db;
  db.Name = std::move(name);
  db.DefaultRetentionPolicy = std::move(default_rp);
  db.RetentionPolicies = std::move(rps);
  return db;
}

// Databases "db0" (policies "autogen" with groups 1 (deleted, shards 1, 2), 2 (truncated,
// shard 3) and 3 (shard 4), and "short" with group 4 (shard 5)) and "db1" (policy "autogen",
// group 5, shard 6); data nodes 4 and 5, meta node 1; users "alice" (administrator through
// her own permissions and role "ops") and "bob"; roles "ops" and "readers"; grants 2 and 5,
// restrictions 1 and 4; LDAP text.
inline Data SnapshotFixture() {
  Data d;
  d.Term = 3;
  d.Index = 41;
  d.ClusterID = 777;
  d.MaxShardGroupID = 5;
  d.MaxShardID = 6;
  d.MaxNodeID = 5;
  d.Version = 9;

  sm::RetentionPolicyInfo autogen = sm::DefaultRetentionPolicyInfo();
  autogen.ReplicaN = 2;
  autogen.ShardGroupDuration = 7 * sm::kDay;
  sm::ShardGroupInfo deleted = Group(1, 0, 604800, {{1, {{4}, {5}}}, {2, {{5}}}});
  deleted.DeletedAt = sm::Time::FromUnix(1'700'000'000, 0);
  sm::ShardGroupInfo truncated = Group(2, 604800, 1209600, {{3, {{4}}}});
  truncated.TruncatedAt = sm::Time::FromUnix(700000, 0);
  autogen.ShardGroups = {deleted, truncated, Group(3, 1209600, 1814400, {{4, {{4}, {5}}}})};
  autogen.Subscriptions = {{"sub0", "ALL", {"udp://h:9"}}};
  sm::RetentionPolicyInfo brief = sm::NewRetentionPolicyInfo("short");
  brief.Duration = sm::kDay;
  brief.ShardGroupDuration = sm::kHour;
  brief.ShardGroups = {Group(4, 3600, 7200, {{5, {{5}}}})};
  sm::DatabaseInfo db0 = Database("db0", "autogen", {autogen, brief});
  db0.ContinuousQueries = {{"cq0", "SELECT count(v) INTO c FROM m GROUP BY time(1h)"}};
  sm::RetentionPolicyInfo autogen1 = sm::DefaultRetentionPolicyInfo();
  autogen1.ShardGroups = {Group(5, 0, 3600, {{6, {{4}}}})};
  d.Databases = {db0, Database("db1", "autogen", {autogen1})};
  // The base catalogue's own users travel inside field 1.
  static_cast<sm::Data&>(d).Users = {{"legacy", "h0", true, {{"db0", rorozeze::AllPrivileges}}}};

  d.MetaNodes = {{1, "meta1:8091", "meta1:8089", false, {}}};
  d.DataNodes = {{4, "", "data4:8088", false, {7, 9}}, {5, "data5:8086", "data5:8088", true, {}}};

  ScopedPermissions alice;
  alice.Add("", {ViewAdminPermission, ViewVedovororPermission, CreateDatabasePermission,
                 CreateUserAndRolePermission, DropDatabasePermission, DropDataPermission});
  alice.Add("db1", {ReadDataPermission});
  ScopedPermissions ops;
  ops.Add("", {ReadDataPermission, WriteDataPermission, ManageShardPermission,
               ManageContinuousQueryPermission, ManageQueryPermission, ManageSubscriptionPermission,
               MonitorPermission});
  ScopedPermissions readers;
  readers.Add("db0", {ReadDataPermission});
  readers.Add("db1", {});  // adds nothing
  d.Roles = {{"ops", ops, {"alice"}}, {"readers", readers, {"alice", "bob", "carol"}}};
  ScopedPermissions bob;
  bob.Add("db0", {WriteDataPermission, static_cast<Permission>(42)});
  d.Users = {UserInfo("alice", "$2a$alice", alice), UserInfo("bob", "$2a$bob", bob)};

  Grant g2;
  g2.ID = 2;
  g2.Database = {"exact", "db0"};
  g2.Measurement = {"prefix", "cpu"};
  g2.Tags = {{"host", "exact", "a"}, {"dc", "regex", "eu.*"}};
  g2.Permissions = {"read"};
  g2.Roles = {{"readers"}};
  g2.Users = {{"bob"}, {"carol"}};
  Grant g5;
  g5.ID = 5;
  g5.Permissions = {"write", "read"};
  g5.Users = {{"alice"}};
  d.Grants = {g2, g5};
  d.MaxGrantID = 5;
  Restriction r1;
  r1.ID = 1;
  r1.Database = {"exact", "db0"};
  r1.Measurement = {"exact", "secret"};
  r1.Permissions = {"read", "write"};
  Restriction r4;
  r4.ID = 4;
  r4.Measurement = {"dynamic", "x"};
  r4.Tags = {{"k", "exact", ""}};
  d.Restrictions = {r1, r4};
  d.MaxRestrictionID = 4;
  d.LDAPConfigTOML = "enabled = true\n[[servers]]\nhost = \"ldap\"\n";
  return d;
}

// Large documents for decode costs, each with inputs that a quadratic path would show.
//
// One user holding n distinct permission numbers on the cluster, the set filled out of
// order, so that the snapshot lists them scrambled as another writer may.
inline Data ManyPermissions(int n) {
  UserInfo u("u", "h");
  PermissionsSet& set = u.Permissions[""];
  for (int i = 0; i < n; ++i) set.push_back(static_cast<Permission>(19 + (i * 7919LL) % n));
  Data d;
  d.Users.push_back(std::move(u));
  return d;
}

// n users and n roles, each role with one member and no administrator permission: every
// user is examined and none is an administrator.
inline Data ManyUsersAndRoles(int n) {
  Data d;
  for (int i = 0; i < n; ++i) {
    const std::string id = std::to_string(1'000'000 + i);
    d.Users.emplace_back("u" + id, "h");
    RoleInfo r = NewRoleInfo("r" + id);
    r.Permissions[""] = {AddRemoveNodePermission};
    r.Users = {"u" + id};
    d.Roles.push_back(std::move(r));
  }
  return d;
}

}  // namespace rivezara::meta::testing
