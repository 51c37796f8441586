// The JSON forms of permissions, users, roles, grants, restrictions and the grant view.
#include "platform/json/json.h"

#include <gtest/gtest.h>

#include "meta/data.h"

namespace rivezara::meta {
namespace {

// The target starts as MonitorPermission, which shows what a failure does to it: an unknown name
// sets NoPermissions, while a value of the wrong kind leaves it alone. Whole numbers are taken
// without a check against the named permissions, as 42 and -3 show; names are case-sensitive.
TEST(PermissionJSONTest, DecodeTable) {
  struct Case {
    const char* in;
    Permission want;
    const char* err;
  };
  const std::vector<Case> cases = {
      {R"("WriteData")", WriteDataPermission, ""},
      {"42", static_cast<Permission>(42), ""},
      {"-3", static_cast<Permission>(-3), ""},
      {R"("readdata")", NoPermissions, "invalid permission: readdata"},
      {"true", MonitorPermission, "cannot unmarshal \"true\" into Permission value"},
      {"null", MonitorPermission, "cannot unmarshal \"null\" into Permission value"},
      {"1.5", MonitorPermission, "cannot unmarshal \"1.5\" into Permission value"},
      {"18446744073709551615", MonitorPermission,
       "cannot unmarshal \"18446744073709551615\" into Permission value"},
      {R"({"a":1})", MonitorPermission, "cannot unmarshal \"{\\\"a\\\":1}\" into Permission value"},
  };
  for (const Case& c : cases) {
    Permission p = MonitorPermission;
    Error err = json::Unmarshal(c.in, p);
    EXPECT_EQ(err.Text(), c.err) << c.in;
    EXPECT_EQ(p, c.want) << c.in;
  }
}

TEST(PermissionJSONTest, SetsAndScopedPermissions) {
  ScopedPermissions sp;
  sp.Add("", {ReadDataPermission, ViewAdminPermission});
  sp.Add("db1", {static_cast<Permission>(99)});
  // ViewAdmin comes out first though it was listed second, and the order is not alphabetical
  // either. 99 has no name and is written as NoPermissions, so it would not read back as 99.
  EXPECT_EQ(json::Marshal(sp).value(), R"({"":["ViewAdmin","ReadData"],"db1":["NoPermissions"]})");
  ScopedPermissions back;
  ASSERT_FALSE(json::Unmarshal(R"({"db":["WriteData","ReadData","WriteData"],"x":[]})", back));
  ScopedPermissions want;
  want.Add("db", {ReadDataPermission, WriteDataPermission});
  // Indexing inserts x with an empty set: an empty list in the text still keeps its key, while a
  // repeated name counts once.
  want["x"];
  EXPECT_EQ(back, want);
  EXPECT_EQ(json::Unmarshal(R"({"db":["Nope"]})", back).Text(), "invalid permission: Nope");
  EXPECT_FALSE(json::Unmarshal("[]", back).ok());
}

TEST(RecordJSONTest, UsersAndRoles) {
  ScopedPermissions sp;
  sp.Add("db", {ReadDataPermission});
  UserInfo u("bob", "$2a$10$x", sp);
  EXPECT_EQ(json::Marshal(u).value(),
            R"({"name":"bob","hash":"$2a$10$x","permissions":{"db":["ReadData"]}})");
  // Empty permissions are left out, not written as an empty object.
  EXPECT_EQ(json::Marshal(UserInfo("a", "h")).value(), R"({"name":"a","hash":"h"})");
  UserInfo back;
  ASSERT_FALSE(json::Unmarshal(json::Marshal(u).value(), back));
  EXPECT_EQ(back, u);

  RoleInfo r{"ops", sp, {"alice", "bob"}};
  const std::string text =
      R"({"name":"ops","permissions":{"db":["ReadData"]},"users":["alice","bob"]})";
  EXPECT_EQ(json::Marshal(r).value(), text);
  EXPECT_EQ(json::Marshal(NewRoleInfo("x")).value(), R"({"name":"x"})");
  RoleInfo rback;
  ASSERT_FALSE(json::Unmarshal(text, rback));
  EXPECT_EQ(rback, r);
}

TEST(RecordJSONTest, GrantsRestrictionsAndTheView) {
  Grant g;
  g.ID = 2;
  g.Database = {"exact", "db0"};
  // The second tag has a key alone: its empty match and value are left out of the text, while the
  // unset measurement still appears as {}.
  g.Tags = {{"host", "prefix", "a"}, {"k", "", ""}};
  g.Permissions = {"read"};
  g.Roles = {{"ops"}};
  g.Users = {{"bob"}};
  // Roles and users inside a grant carry the key Name with a capital, unlike the name of user and
  // role records.
  const std::string gtext =
      R"({"id":2,"database":{"match":"exact","value":"db0"},"measurement":{},)"
      R"("tags":[{"key":"host","match":"prefix","value":"a"},{"key":"k"}],)"
      R"("permissions":["read"],"roles":[{"Name":"ops"}],"users":[{"Name":"bob"}]})";
  EXPECT_EQ(json::Marshal(g).value(), gtext);
  Grant gback;
  ASSERT_FALSE(json::Unmarshal(gtext, gback));
  EXPECT_EQ(gback, g);

  Restriction r;
  r.ID = 1;
  // Unlike the empty lists of a role, unset permissions are written here, as null.
  EXPECT_EQ(json::Marshal(r).value(),
            R"({"id":1,"database":{},"measurement":{},"permissions":null})");
  r.Measurement = {"regex", "cpu.*"};
  r.Permissions = {"read", "write"};
  const std::string rtext =
      R"({"id":1,"database":{},"measurement":{"match":"regex","value":"cpu.*"},)"
      R"("permissions":["read","write"]})";
  EXPECT_EQ(json::Marshal(r).value(), rtext);
  Restriction rback;
  ASSERT_FALSE(json::Unmarshal(rtext, rback));
  EXPECT_EQ(rback, r);

  Data d;
  EXPECT_EQ(json::Marshal(d.ACL()).value(), "{}");
  d.Grants = {g};
  d.Restrictions = {r};
  // The view holds the records' own texts unchanged; with no grants or restrictions their keys are
  // left out altogether.
  EXPECT_EQ(json::Marshal(d.ACL()).value(),
            R"({"grants":[)" + gtext + R"(],"restrictions":[)" + rtext + "]}");
}

}  // namespace
}  // namespace rivezara::meta
