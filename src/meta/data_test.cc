/*
 * Checks permission lookups, administrator detection, cloning, error identity and the pattern for
 * paged group names. The permission tests write Users and Roles directly instead of going through
 * the calls that change them. The stored admin flag is therefore not kept up to date, and the
 * tests ask adminUserExists, which works the answer out from the lists.
 */
#include "meta/data.h"

#include <gtest/gtest.h>

#include "meta/errors.h"
#include "meta/fixture_testing.h"
#include "re2/re2.h"
#include "services/meta/errors.h"

namespace rivezara::meta {
namespace {

using testing::SnapshotFixture;

Data WithRole(RoleInfo role) {
  Data d;
  d.Users = {UserInfo("u", "h")};
  d.Roles = {std::move(role)};
  return d;
}

TEST(DocumentPermissionsTest, ThroughRoles) {
  RoleInfo cluster = NewRoleInfo("R");
  // The empty resource stands for the whole cluster, so this one entry answers for "db1" as well
  // as for "".
  cluster.Permissions.Add("", {ReadDataPermission});
  cluster.AddUsers({"u"});
  Data d = WithRole(cluster);
  const UserInfo& u = d.Users[0];
  EXPECT_TRUE(d.hasPermission(u, "db1", ReadDataPermission));
  EXPECT_TRUE(d.hasPermission(u, "", ReadDataPermission));
  EXPECT_TRUE(d.hasPermission(u, "db1", NoPermissions));

  RoleInfo one_db = NewRoleInfo("R");
  one_db.Permissions.Add("db1", {ReadDataPermission});
  one_db.AddUsers({"u"});
  // The assignment may replace the storage of Users, so the checks below index d.Users again
  // instead of using u.
  d = WithRole(one_db);
  EXPECT_TRUE(d.hasPermission(d.Users[0], "db1", ReadDataPermission));
  EXPECT_FALSE(d.hasPermission(d.Users[0], "db2", ReadDataPermission));
  EXPECT_FALSE(d.hasPermission(d.Users[0], "", ReadDataPermission));

  // An unknown user is refused even when nothing is asked for; a known one then passes.
  EXPECT_FALSE(d.Authorized("ghost", ScopedPermissions()));
  EXPECT_TRUE(d.Authorized("u", ScopedPermissions()));
  ScopedPermissions want;
  want.Add("db1", {ReadDataPermission});
  EXPECT_TRUE(d.Authorized("u", want));
  // Everything in want must be held: the role gives read on db1 but not write.
  want.Add("db1", {WriteDataPermission});
  EXPECT_FALSE(d.Authorized("u", want));
}

TEST(DocumentPermissionsTest, AdministratorsFromSeveralSources) {
  Data d = SnapshotFixture();  // alice: six directly, seven through "ops"
  EXPECT_TRUE(d.isAdminUser("alice"));
  EXPECT_FALSE(d.isAdminUser("bob"));
  EXPECT_TRUE(d.adminUserExists());
  // Split the seven over two roles: still an administrator.
  RoleInfo monitor = NewRoleInfo("monitor");
  monitor.Permissions.Add("", {MonitorPermission});
  monitor.AddUsers({"alice"});
  d.Roles[0].Permissions.Delete("", {MonitorPermission});
  EXPECT_FALSE(d.isAdminUser("alice"));
  // Inserting at the front keeps the roles in name order, "monitor" before "ops".
  d.Roles.insert(d.Roles.begin(), monitor);
  EXPECT_TRUE(d.isAdminUser("alice"));
  EXPECT_TRUE(d.adminUserExists());
  // A role that does not list alice gives her nothing.
  d.Roles[0].Users = {"bob"};
  EXPECT_FALSE(d.adminUserExists());
  d.Roles[0].Users = {"alice"};
  // Permissions held on a database do not count for the cluster.
  d.Roles.erase(d.Roles.begin());
  d.Users[0].Permissions.Add("db0", {MonitorPermission});
  EXPECT_FALSE(d.isAdminUser("alice"));
  EXPECT_FALSE(d.adminUserExists());

  // A miss gives the place where the name would go: "b" sorts after "alice" and before "bob",
  // hence 1. CreateUser inserts at that index.
  auto [i, u] = d.user("b");
  EXPECT_EQ(i, 1u);
  EXPECT_EQ(u, nullptr);
  EXPECT_EQ(d.user("bob").second, &d.Users[1]);
}

TEST(DocumentCloneTest, SharesNothing) {
  Data d = SnapshotFixture();
  // The state belongs to the cached access list, not to the content: equality ignores it, and
  // copies start again at 0.
  d.Users[0].aclState = 2;
  Data copy = d.Clone();
  EXPECT_EQ(copy, d);
  EXPECT_EQ(copy.Users[0].aclState.load(), 0u);
  EXPECT_EQ(d.CloneUsers()[0].aclState.load(), 0u);

  // Changes lists at several depths of the copy; one shared with d would make the last comparison
  // fail.
  copy.DataNodes[0].PendingShardOwners.push_back(11);
  copy.MetaNodes.clear();
  copy.Users[1].Permissions.Add("db0", {ReadDataPermission});
  copy.Roles[1].AddUsers({"dave"});
  copy.Grants[0].Users.push_back({"eve"});
  copy.Restrictions[0].Tags.push_back({"k", "exact", "v"});
  copy.Databases[0].RetentionPolicies[0].ShardGroups[0].Shards[0].Owners.clear();
  copy.Databases.pop_back();
  // The base class has a Users list of its own, hidden by the derived one, so the cast is needed
  // to reach it.
  static_cast<services::meta::Data&>(copy).Users.clear();
  d.Users[0].aclState = 0;
  EXPECT_EQ(d, SnapshotFixture());
}

TEST(ErrorsTest, ValuesAndGroupPaging) {
  EXPECT_EQ(ErrLDAPDisabled.Text(), "meta server has not configured meta.ldap-allowed = true");
  EXPECT_TRUE(errors::Error::Wrap("x", ErrNodeIDRequired).Is(ErrNodeIDRequired));
  EXPECT_FALSE(ErrUserNotFound.Is(services::meta::ErrUserNotFound));  // same text, not the same

  std::string name, first, last;
  EXPECT_TRUE(RE2::FullMatch("grp;range=0-1499", reADGroupPaging, &name, &first, &last));
  EXPECT_EQ(name + "|" + first + "|" + last, "grp|0|1499");
  // The end of a range may be "*" instead of a number; other text, such as "abc", does not match.
  EXPECT_TRUE(RE2::FullMatch("grp;range=1500-*", reADGroupPaging, &name, &first, &last));
  EXPECT_EQ(name + "|" + first + "|" + last, "grp|1500|*");
  EXPECT_FALSE(RE2::PartialMatch("grp", reADGroupPaging));
  EXPECT_FALSE(RE2::PartialMatch("grp;range=1-abc", reADGroupPaging));
}

}  // namespace
}  // namespace rivezara::meta
