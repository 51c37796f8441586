/*
 * Exercises role membership, role-based permission checks, user copying and the JSON form of users
 * and roles. Roles are built in memory with NewRoleInfo, and the checks read back user lists,
 * lookup positions and marshalled text.
 */
#include "meta/user.h"

#include <gtest/gtest.h>

namespace rivezara::meta {
namespace {

using Names = std::vector<std::string>;

TEST(RoleInfoTest, Members) {
  RoleInfo r = NewRoleInfo("r");
  // Repeated names collapse to one entry, within a single call as here and across calls as with
  // "c" below.
  r.AddUsers({"x", "y", "x", "y"});
  EXPECT_EQ(r.Users, (Names{"x", "y"}));
  RoleInfo c = NewRoleInfo("c");
  c.AddUsers({"c"});
  c.AddUsers({"a", "c"});
  EXPECT_EQ(c.Users, (Names{"a", "c"}));
  c.RemoveUsers({"b"});
  EXPECT_EQ(c.Users, (Names{"a", "c"}));
  c.RemoveUsers({"c", "a", "c"});
  EXPECT_TRUE(c.Users.empty());
  EXPECT_TRUE(r.HasUser("y"));
  EXPECT_FALSE(r.HasUser("z"));
}

TEST(RoleInfoTest, Authorized) {
  RoleInfos roles;
  // The roles go in by ascending name (a, readers, w), so the positions checked below are also
  // insertion points.
  roles.push_back(NewRoleInfo("a"));
  RoleInfo readers = NewRoleInfo("readers");
  readers.Permissions.Add("", {ReadDataPermission});
  readers.AddUsers({"u"});
  roles.push_back(readers);
  RoleInfo db1 = NewRoleInfo("w");
  db1.Permissions.Add("db1", {WriteDataPermission});
  db1.AddUsers({"u"});
  roles.push_back(db1);

  EXPECT_TRUE(roles.Authorized("u", "db1", ReadDataPermission));
  // The grant under the empty database name covers "db1" and the empty name alike; the write grant
  // on "db1" does not extend to either "db2" or the empty name.
  EXPECT_TRUE(roles.Authorized("u", "", ReadDataPermission));
  EXPECT_FALSE(roles.Authorized("other", "db1", ReadDataPermission));
  EXPECT_TRUE(roles.Authorized("u", "db1", WriteDataPermission));
  EXPECT_FALSE(roles.Authorized("u", "db2", WriteDataPermission));
  EXPECT_FALSE(roles.Authorized("u", "", WriteDataPermission));

  auto [i, found] = roles.role("readers");
  EXPECT_EQ(i, 1u);
  EXPECT_EQ(found, &roles[1]);
  auto [j, missing] = roles.role("b");
  EXPECT_EQ(j, 1u);  // where "b" would be inserted
  EXPECT_EQ(missing, nullptr);
  EXPECT_EQ(roles.role("zz").first, 3u);
}

TEST(UserInfoTest, CopyStartsWithoutAccessList) {
  UserInfo u("u", "h");
  u.Permissions.Add("db", {ReadDataPermission});
  // 2 is the built state; setting it directly needs no access list.
  u.aclState = 2;
  UserInfo copy = u.clone();
  EXPECT_EQ(copy.aclState.load(), 0u);
  // Equality ignores aclState: it is 0 in the copy and 2 in the source.
  EXPECT_EQ(copy, u);
  copy.Permissions.Add("db", {WriteDataPermission});
  EXPECT_FALSE(u.Permissions.Contains("db", WriteDataPermission));
  EXPECT_EQ(u.ID(), "u");
}

}  // namespace
}  // namespace rivezara::meta

namespace rivezara::meta {
namespace {

TEST(UserJSONTest, Keys) {
  ScopedPermissions sp;
  sp.Add("", {ReadDataPermission});
  const UserInfo u("alice", "h", sp);
  EXPECT_EQ(*json::Marshal(u), R"({"name":"alice","hash":"h","permissions":{"":["ReadData"]}})");
  UserInfo back;
  // The capitalised "Name" key still fills the name.
  ASSERT_FALSE(
      json::Unmarshal(R"({"Name":"alice","hash":"h","permissions":{"":["ReadData"]}})", back));
  EXPECT_EQ(back, u);
  RoleInfo r{"ops", {}, {"a", "b"}};
  // Empty permissions are left out of the text altogether.
  EXPECT_EQ(*json::Marshal(r), R"({"name":"ops","users":["a","b"]})");
}

}  // namespace
}  // namespace rivezara::meta
