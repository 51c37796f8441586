/*
 * Checks the text form of permissions and the client's user and access-control operations. The
 * client tests script a stub with answers per method and path, call the client, then compare what
 * it returned with what the stub recorded. Answers listed for one path are used up in order, and
 * Requests() is indexed in the order the requests were sent, so moving a call within a test
 * changes what later lines see.
 */
#include <gtest/gtest.h>

#include "meta/control/client.h"
#include "meta/control/client_testing.h"

namespace rivezara::meta::control {
namespace {

TEST(PermissionText, BothWays) {
  EXPECT_EQ(*MarshalText(NoPermissions), "NoPermissions");
  EXPECT_EQ(*MarshalText(ViewVedovororPermission), "ViewVedovoror");
  EXPECT_EQ(*MarshalText(DizeruzudConfigAPIPermission), "DizeruzudConfigAPI");
  // A value without a name is an error that quotes the number.
  EXPECT_EQ(MarshalText(static_cast<Permission>(19)).error().Text(), "invalid permission: 19");
  EXPECT_EQ(MarshalText(static_cast<Permission>(-1)).error().Text(), "invalid permission: -1");

  // Names match exactly, so a change of case or a trailing space is refused. Digits are no general
  // alternative: "9" yields the value that "WriteData" has, while "8" is refused although
  // "ReadData" is 8.
  struct Case {
    const char* text;
    int value;  // -1: refused
  } cases[] = {{"ReadData", 8}, {"9", 9},         {"WriteData", 9}, {"CopyShard", 16},
               {"8", -1},       {"readdata", -1}, {"", -1},         {"ReadData ", -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Preset to a known permission so that a refused text can be seen to leave p unchanged.
    Permission p = MonitorPermission;
    errors::Error err = UnmarshalText(c.text, p);
    if (c.value < 0) {
      EXPECT_EQ(err.Text(), std::string("invalid permission: ") + c.text);
      EXPECT_EQ(p, MonitorPermission);
    } else {
      EXPECT_TRUE(err.ok());
      EXPECT_EQ(p, c.value);
    }
  }
}

TEST(Users, ListNotFoundAndBadPermissions) {
  MetaStub stub;
  stub.On("GET", "/user",
          {Answer(200, R"({"users":[{"name":"ann","hash":"h",)"
                       R"("permissions":{"db1":["ReadData","WriteData"]}}]})"),
           Answer(404), Answer(200, R"({"users":[{"permissions":{"":["Nope"]}}]})")});
  auto c = PatientClientFor(stub);
  auto users = c->Users("");
  ASSERT_TRUE(users.ok()) << users.error().Text();
  ASSERT_EQ(users->size(), 1u);
  EXPECT_EQ((*users)[0].Permissions.at("db1"),
            (std::vector<Permission>{ReadDataPermission, WriteDataPermission}));
  EXPECT_EQ(stub.Requests()[0].Line(), "GET /user?name=");

  // A 404 means that no user matches, which is an empty list and not an error.
  auto none = c->Users("bob");
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
  EXPECT_EQ(stub.Requests()[1].Line(), "GET /user?name=bob");

  // The unknown permission makes decoding fail, which is retried until the time-out, so the cause
  // comes back inside the timeout error.
  EXPECT_EQ(ClientFor(stub)->Users("x").error().Text(),
            "operation timed out with error: invalid permission: Nope");
}

TEST(AccessControl, ReadsUseTheirPathsOnce) {
  MetaStub stub;
  stub.On("GET", "/rivezara/v2/acl/",
          {Answer(200, R"({"acl":{"restrictions":[{"id":1,"database":{"match":"exact",)"
                       R"("value":"db"}}],"grants":[{"id":2,"roles":[{"name":"ops"}]}]}})")});
  stub.On("GET", "/rivezara/v2/acl/restrictions", {Answer(200, R"({"restrictions":[{"id":3}]})")});
  stub.On("GET", "/rivezara/v2/acl/grants", {Answer(500)});
  auto c = PatientClientFor(stub);
  auto acl = c->ACL();
  ASSERT_TRUE(acl.ok()) << acl.error().Text();
  ASSERT_EQ(acl->Restrictions.size(), 1u);
  EXPECT_EQ(acl->Restrictions[0].Selector.Database.Value, "db");
  EXPECT_EQ(acl->Grants[0].Roles[0].Name, "ops");
  auto restrictions = c->Restrictions();
  ASSERT_TRUE(restrictions.ok());
  EXPECT_EQ((*restrictions)[0].ID, 3);
  EXPECT_EQ(c->Grants().error().Text(), "500 Internal Server Error");
  // Three calls made three requests, so the 500 was returned without a retry.
  EXPECT_EQ(stub.Requests().size(), 3u);
  EXPECT_EQ(stub.Requests()[2].Header("Content-Type"), "application/json");
}

TEST(AccessControl, CreateUpdateAndDelete) {
  MetaStub stub;
  // Only 200 counts as success here: the 201 comes back as an error made of its status line.
  stub.On("POST", "/rivezara/v2/acl/restrictions", {Answer(200, R"({"id":9})"), Answer(201)});
  stub.On("PATCH", "/rivezara/v2/acl/restrictions/9", {Answer(200, R"({"id":9} {"id":10})")});
  stub.On("DELETE", "/rivezara/v2/acl/grants/12", {Answer(200), Answer(204)});
  auto c = PatientClientFor(stub);

  Restriction r;
  r.Permissions = {"read"};
  r.Selector.Measurement.Match = "exact";
  r.Selector.Tags = {Tag{"host", "", "a"}};
  auto created = c->CreateRestriction(r);
  ASSERT_TRUE(created.ok()) << created.error().Text();
  EXPECT_EQ(created->ID, 9);
  // The unset ID goes out as 0, while empty texts in the selectors and the tag are left out.
  EXPECT_EQ(stub.Requests()[0].body,
            R"({"id":0,"permissions":["read"],"database":{},"measurement":{"match":"exact"},)"
            R"("tags":[{"key":"host","value":"a"}]})");
  EXPECT_EQ(c->CreateRestriction(Restriction()).error().Text(), "201 Created");
  // Empty lists are encoded as null, not as [].
  EXPECT_EQ(stub.Requests()[1].body,
            R"({"id":0,"permissions":null,"database":{},"measurement":{},"tags":null})");

  r.ID = 9;
  EXPECT_FALSE(c->UpdateRestriction(r).ok());  // two JSON values in the answer
  EXPECT_EQ(stub.Requests()[2].Line(), "PATCH /rivezara/v2/acl/restrictions/9");

  Grant g;
  g.ID = 12;
  EXPECT_TRUE(c->DeleteGrant(g).ok());
  EXPECT_EQ(c->DeleteGrant(g).Text(), "204 No Content");
  auto del = stub.Requests()[3];
  EXPECT_EQ(del.Line(), "DELETE /rivezara/v2/acl/grants/12");
  EXPECT_EQ(del.body, "");
  EXPECT_FALSE(del.HasHeader("Content-Type"));
}

TEST(AccessControl, GrantsEncodeUsersAndRefuseUnknownPermissions) {
  MetaStub stub;
  stub.On("POST", "/rivezara/v2/acl/grants", {Answer(200, "{}")});
  auto c = PatientClientFor(stub);
  Grant g;
  // Databases are given out of order and come out sorted by name, and one without permissions is
  // encoded as null.
  g.Users = {User{"ann", "", {{"db", {ReadDataPermission}}, {"a", {}}}}};
  g.Roles = {Role{"ops"}};
  ASSERT_TRUE(c->CreateGrant(g).ok());
  EXPECT_EQ(stub.Requests()[0].body,
            R"({"id":0,"permissions":null,"database":{},"measurement":{},"tags":null,)"
            R"("users":[{"name":"ann","hash":"","permissions":{"a":null,"db":["ReadData"]}}],)"
            R"("roles":[{"name":"ops"}]})");

  // Encoding fails before anything is sent, so the count of requests stays at 1.
  g.Users[0].Permissions["db"] = {static_cast<Permission>(19)};
  EXPECT_EQ(c->CreateGrant(g).error().Text(), "invalid permission: 19");
  EXPECT_EQ(stub.Requests().size(), 1u);
}

}  // namespace
}  // namespace rivezara::meta::control
