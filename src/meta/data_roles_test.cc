/*
 * Exercises creating, dropping, renaming and changing roles, each test on a fresh Data document
 * filled through its public calls. Results are read back through Role, the Roles list or
 * AdminUserExists. An Error converts to true when it holds a failure, so ASSERT_FALSE around a
 * call means that the call succeeded.
 */
#include <gtest/gtest.h>

#include "meta/data.h"
#include "meta/errors.h"

namespace rivezara::meta {
namespace {

std::vector<std::string> RoleNames(const Data& d) {
  std::vector<std::string> out;
  for (const RoleInfo& r : d.Roles) out.push_back(r.Name);
  return out;
}

TEST(DocumentRolesTest, CreateDropAndFind) {
  Data d;
  EXPECT_EQ(d.CreateRole(""), ErrRoleNameRequired);
  EXPECT_EQ(ErrRoleNameRequired.Text(), "role name required");
  ASSERT_FALSE(d.CreateRole("b"));
  ASSERT_FALSE(d.CreateRole("a"));
  // The member marks this entry, so the repeated CreateRole below can be seen to keep it rather
  // than put an empty role in its place.
  ASSERT_FALSE(d.AddRoleUsers("b", {"u"}));
  EXPECT_FALSE(d.CreateRole("b"));  // exists: unchanged
  EXPECT_EQ(d.Role("b")->Users, std::vector<std::string>{"u"});
  // "b" was created first: CreateRole sorts after adding, because the lookups search by name
  // order.
  EXPECT_EQ(RoleNames(d), (std::vector<std::string>{"a", "b"}));
  Grant g;
  g.Permissions = {"read"};
  g.Roles = {{"a"}};
  ASSERT_FALSE(d.CreateGrant(g));
  d.DropRole("zz");
  d.DropRole("a");
  EXPECT_EQ(RoleNames(d), std::vector<std::string>{"b"});
  EXPECT_EQ(d.Role("a"), nullptr);
  EXPECT_EQ(d.Grants.size(), 1u);  // grants naming a dropped role stay
}

TEST(DocumentRolesTest, MissingRoleErrors) {
  Data d;
  EXPECT_EQ(d.AddRoleUsers("R", {"u"}), ErrRoleNotFound);
  EXPECT_EQ(d.RemoveRoleUsers("R", {"u"}), ErrRoleNotFound);
  // Even an empty change reports the missing role, since changeRole looks the role up before it
  // runs the change.
  EXPECT_EQ(d.AddRolePermissions("R", {}), ErrRoleNotFound);
  EXPECT_EQ(d.RemoveRolePermissions("R", {}), ErrRoleNotFound);
  EXPECT_EQ(d.ChangeRoleName("R", "S"), ErrRoleNotFound);
  EXPECT_EQ(ErrRoleNotFound.Text(), "role not found");
}

TEST(DocumentRolesTest, MembersAndPermissions) {
  Data d;
  ASSERT_FALSE(d.CreateRole("R"));
  // "y" comes twice and out of order, yet the list ends as x, y; removing a name that is not a
  // member is no error.
  ASSERT_FALSE(d.AddRoleUsers("R", {"y", "x", "y"}));
  ASSERT_FALSE(d.RemoveRoleUsers("R", {"nobody"}));
  EXPECT_EQ(d.Role("R")->Users, (std::vector<std::string>{"x", "y"}));
  ScopedPermissions sp;
  sp.Add("db", {WriteDataPermission, ReadDataPermission});
  ASSERT_FALSE(d.AddRolePermissions("R", sp));
  ScopedPermissions drop;
  drop.Add("db", {WriteDataPermission});
  ASSERT_FALSE(d.RemoveRolePermissions("R", drop));
  EXPECT_EQ(d.Role("R")->Permissions.at("db"), PermissionsSet{ReadDataPermission});
}

// Renaming keeps names unique, so the lookups by binary search stay sound.
TEST(DocumentRolesTest, ChangeRoleName) {
  Data d;
  ASSERT_FALSE(d.CreateRole("a"));
  ASSERT_FALSE(d.CreateRole("m"));
  // Turns the order a, m into z, m unless the list is sorted again after the rename.
  ASSERT_FALSE(d.ChangeRoleName("a", "z"));
  EXPECT_EQ(RoleNames(d), (std::vector<std::string>{"m", "z"}));
  EXPECT_EQ(d.ChangeRoleName("z", ""), ErrRoleNameRequired);
  EXPECT_EQ(d.ChangeRoleName("z", "m"), ErrRoleExists);
  EXPECT_EQ(ErrRoleExists.Text(), "role already exists");
  // A role may be renamed to its own name: the check for a clash is skipped when the name does not
  // change.
  EXPECT_FALSE(d.ChangeRoleName("z", "z"));
  EXPECT_EQ(RoleNames(d), (std::vector<std::string>{"m", "z"}));
}

// A role can make its members administrators; the flag follows role changes.
TEST(DocumentRolesTest, RoleChangesKeepAdminFlag) {
  Data d;
  ASSERT_FALSE(d.CreateUser("u", "h"));
  ASSERT_FALSE(d.CreateRole("R"));
  ScopedPermissions admin;
  AddAdminPermissions(admin);
  // Permissions alone set no flag while the role has no member to hold them.
  ASSERT_FALSE(d.AddRolePermissions("R", admin));
  EXPECT_FALSE(d.AdminUserExists());
  ASSERT_FALSE(d.AddRoleUsers("R", {"u"}));
  EXPECT_TRUE(d.AdminUserExists());
  ASSERT_FALSE(d.RemoveRoleUsers("R", {"u"}));
  EXPECT_FALSE(d.AdminUserExists());
  // Joins again so that DropRole has a set flag to clear.
  ASSERT_FALSE(d.AddRoleUsers("R", {"u"}));
  d.DropRole("R");
  EXPECT_FALSE(d.AdminUserExists());
}

}  // namespace
}  // namespace rivezara::meta
