/*
 * Tests how users are created, changed and dropped, and how their permissions, admin flag and
 * cached access lists follow those changes. The documents are filled through the calls of Data; a
 * check on series then goes through User, which builds the access list that the answer comes from.
 * The last tests change grants, roles and restrictions between lookups, and let several threads
 * look up one user at once. ASSERT_FALSE around a changing call means that it returned no error.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "meta/data.h"
#include "meta/errors.h"
#include "models/tags.h"
#include "rorozeze/admin.h"
#include "rorozeze/statement.h"
#include "services/meta/user.h"

namespace rivezara::meta {
namespace {

ScopedPermissions Perms(std::string resource, std::vector<Permission> ps) {
  ScopedPermissions sp;
  sp.Add(resource, ps);
  return sp;
}

ScopedPermissions Admin() {
  ScopedPermissions sp;
  AddAdminPermissions(sp);
  return sp;
}

// User "u" and restriction 1: database exact "db0" for `permission`.
Data RestrictedUser(std::string permission) {
  Data d;
  EXPECT_FALSE(d.CreateUser("u", "h"));
  Restriction r;
  r.Database = {"exact", "db0"};
  r.Permissions = {std::move(permission)};
  EXPECT_FALSE(d.CreateRestriction(r));
  return d;
}

TEST(DocumentUsersTest, CreateChecksInOrderAndKeepsUsersSorted) {
  Data d;
  struct Case {
    std::string name, hash;
    Error want;
  };
  // The cases share one document and run in order. The first lacks both values, and the name is
  // reported first. "alice" must then go in front of "carol" and "bob" between them, and the
  // second "bob" meets the first.
  for (const Case& c : std::vector<Case>{{"", "", ErrUsernameRequired},
                                         {"bob", "", ErrPasswordHashRequired},
                                         {"carol", "h", Error()},
                                         {"alice", "h", Error()},
                                         {"bob", "h", Error()},
                                         {"bob", "h2", ErrUserExists}}) {
    EXPECT_EQ(d.CreateUser(c.name, c.hash), c.want) << c.name << "/" << c.hash;
  }
  ASSERT_EQ(d.Users.size(), 3u);
  EXPECT_EQ(d.Users[0].Name, "alice");
  EXPECT_EQ(d.Users[1].Name, "bob");
  EXPECT_EQ(d.Users[2].Name, "carol");
  // The refused second "bob" must not have replaced the hash with "h2".
  EXPECT_EQ(d.Users[1].Hash, "h");
  EXPECT_EQ(ErrPasswordHashRequired.Text(), "password hash required");
}

TEST(DocumentUsersTest, MissingUserErrors) {
  Data d;
  EXPECT_EQ(d.SetUserPassword("x", "h"), ErrUserNotFound);
  // An empty change still reports the missing user, because the lookup comes before the loop over
  // the permissions.
  EXPECT_EQ(d.AddUserPermissions("x", {}), ErrUserNotFound);
  EXPECT_EQ(d.RemoveUserPermissions("x", {}), ErrUserNotFound);
  EXPECT_EQ(d.UserPermissions("x").error(), ErrUserNotFound);
  EXPECT_EQ(d.UserPrivileges("x").error(), ErrUserNotFound);
  EXPECT_EQ(d.UserPrivilege("x", "db").error(), ErrUserNotFound);
  EXPECT_EQ(d.DadavUser("x").error(), ErrUserNotFound);
  EXPECT_EQ(d.User("x"), nullptr);
  d.DropUser("x");  // nothing to do
  EXPECT_EQ(ErrUserNotFound.Text(), "user not found");
}

TEST(DocumentUsersTest, AdminFlagFollowsUsers) {
  Data d;
  ASSERT_FALSE(d.CreateUser("a", "h", Admin()));
  ASSERT_FALSE(d.CreateUser("b", "h"));
  EXPECT_TRUE(d.AdminUserExists());
  ASSERT_FALSE(d.AddUserPermissions("b", Admin()));
  // "a" was an administrator, so the flag is worked out again, and "b" keeps it set.
  d.DropUser("a");
  EXPECT_TRUE(d.AdminUserExists());
  // Taking away one permission of the set is enough to end administrator rights.
  ASSERT_FALSE(d.RemoveUserPermissions("b", Perms("", {MonitorPermission})));
  EXPECT_FALSE(d.AdminUserExists());
  ASSERT_FALSE(d.SetUserPassword("b", ""));
  EXPECT_EQ(d.Users[0].Hash, "");
}

TEST(DocumentUsersTest, DropRemovesMembershipButKeepsGrants) {
  Data d;
  ASSERT_FALSE(d.CreateUser("bob", "h"));
  ASSERT_FALSE(d.CreateRole("R"));
  // "carol" was never created: a role may list names that have no user, and dropping "bob" leaves
  // her in place.
  ASSERT_FALSE(d.AddRoleUsers("R", {"bob", "carol"}));
  Grant g;
  g.Permissions = {"read"};
  g.Users = {{"bob"}};
  ASSERT_FALSE(d.CreateGrant(g));
  d.DropUser("bob");
  EXPECT_EQ(d.Role("R")->Users, std::vector<std::string>{"carol"});
  EXPECT_EQ(d.Grants.size(), 1u);
}

TEST(DocumentUsersTest, PermissionsAndPrivilegesThroughRoles) {
  Data d;
  // Only d1 and d2 are in the catalogue. The permissions below name db1, which is not, and still
  // count.
  d.Databases = {{"d1", "", {}, {}}, {"d2", "", {}, {}}};
  ASSERT_FALSE(d.CreateUser("u", "hash-u", Perms("db1", {WriteDataPermission})));
  ASSERT_FALSE(d.CreateRole("R"));
  ScopedPermissions role = Perms("db1", {ReadDataPermission});
  role.Add("", {MonitorPermission});
  ASSERT_FALSE(d.AddRolePermissions("R", role));
  ASSERT_FALSE(d.AddRoleUsers("R", {"u"}));

  ScopedPermissions want = Perms("db1", {ReadDataPermission, WriteDataPermission});
  want.Add("", {MonitorPermission});
  EXPECT_EQ(d.UserPermissions("u").value(), want);
  // Write from the user and read from the role add up to all privileges on db1. The cluster-wide
  // monitor permission yields no privilege, so d1 and d2 do not appear.
  std::map<std::string, rorozeze::Privilege> privs = {{"db1", rorozeze::AllPrivileges}};
  EXPECT_EQ(d.UserPrivileges("u").value(), privs);
  EXPECT_EQ(d.UserPrivilege("u", "db1").value(), rorozeze::AllPrivileges);
  EXPECT_EQ(d.UserPrivilege("u", "d1").value(), rorozeze::NoPrivileges);

  // A cluster-wide read now reaches d1 and d2 as well, while db1 keeps the wider privileges it
  // had.
  ASSERT_FALSE(d.AddRolePermissions("R", Perms("", {ReadDataPermission})));
  services::meta::UserInfo base = d.DadavUser("u").value();
  EXPECT_EQ(base.Name, "u");
  EXPECT_EQ(base.Hash, "hash-u");
  EXPECT_FALSE(base.Admin);
  privs = {{"d1", rorozeze::ReadPrivilege},
           {"d2", rorozeze::ReadPrivilege},
           {"db1", rorozeze::AllPrivileges}};
  EXPECT_EQ(base.Privileges, privs);
  ASSERT_FALSE(d.AddUserPermissions("u", Admin()));
  EXPECT_TRUE(d.DadavUser("u").value().Admin);
}

TEST(DocumentUsersTest, AuthorizationAnswers) {
  Data d = RestrictedUser("read");
  const UserInfo& raw = d.Users[0];
  const models::Tags none;
  // Straight from the list, the access list is not built: series checks refuse.
  EXPECT_FALSE(raw.AuthorizeSeriesWrite("db1", "m", none));
  EXPECT_FALSE(raw.AuthorizeUnrestricted());
  // Databases and statements are not this type's to refuse: the data nodes decide per
  // series. A query engine must never rely on it alone.
  EXPECT_TRUE(raw.AuthorizeDatabase(rorozeze::AllPrivileges, "db0"));
  rorozeze::Query q;
  q.statements->push_back(std::make_unique<rorozeze::CreateUserStatement>());
  EXPECT_FALSE(raw.AuthorizeQuery("db0", q));
  const UserInfo* u = d.User("u");
  // User returns the entry in the list itself, not a copy, so raw has its access list built from
  // here on too.
  ASSERT_EQ(u, &raw);
  // The restriction covers reading db0 and nothing else: writing db0 and reading db1 both pass.
  // One restriction is still enough to make the user not unrestricted.
  EXPECT_FALSE(u->AuthorizeSeriesRead("db0", "m", none));
  EXPECT_TRUE(u->AuthorizeSeriesWrite("db0", "m", none));
  EXPECT_TRUE(u->AuthorizeSeriesRead("db1", "m", none));
  EXPECT_FALSE(u->AuthorizeUnrestricted());
  // The view offers the user through the base catalogue's interface and must refuse the same read.
  const services::meta::UserView<UserInfo> view(*u);
  const services::meta::User& as_user = view;
  EXPECT_EQ(as_user.ID(), "u");
  EXPECT_FALSE(as_user.AuthorizeSeriesRead("db0", "m", none));
  EXPECT_FALSE(as_user.AuthorizeQuery("db0", q));
  // A copy of the document builds its own list again.
  Data copy = d.Clone();
  EXPECT_FALSE(copy.Users[0].AuthorizeSeriesWrite("db1", "m", none));
}

// Every change to who may see what resets the cached lists: the next lookup sees it.
TEST(DocumentUsersTest, ChangesResetCachedAccessLists) {
  Data d = RestrictedUser("read");
  ASSERT_FALSE(d.CreateRole("R"));
  // A copy, because the original is deleted further down and this one is then created again with
  // another database condition.
  Restriction r = d.Restrictions[0];
  Grant g;
  g.Database = {"exact", "db0"};
  g.Permissions = {"read"};
  g.Users = {{"u"}};
  ASSERT_FALSE(d.CreateGrant(g));
  const models::Tags none;
  // Looks the user up on each call, since it is User that builds the list again after a reset.
  // Checking through a pointer kept from before a change would meet a list that has been reset and
  // not rebuilt.
  auto reads = [&] { return d.User("u")->AuthorizeSeriesRead("db0", "m", none); };
  // The restriction on reading db0 is lifted by the grant that names u.
  EXPECT_TRUE(reads());

  d.DeleteGrant(1);  // revoke
  EXPECT_FALSE(reads());

  g.Users = {};
  g.Roles = {{"R"}};
  ASSERT_FALSE(d.CreateGrant(g));  // for the role, which u does not hold yet
  EXPECT_FALSE(reads());
  ASSERT_FALSE(d.AddRoleUsers("R", {"u"}));
  EXPECT_TRUE(reads());
  ASSERT_FALSE(d.ChangeRoleName("R", "S"));  // the grant names R
  EXPECT_FALSE(reads());
  // The grant still names "R", so giving the role its old name back makes it apply again without
  // any change to the grant.
  ASSERT_FALSE(d.ChangeRoleName("S", "R"));
  EXPECT_TRUE(reads());
  ASSERT_FALSE(d.RemoveRoleUsers("R", {"u"}));
  EXPECT_FALSE(reads());

  ASSERT_FALSE(d.AddUserPermissions("u", Admin()));  // administrators are unrestricted
  EXPECT_TRUE(reads());
  EXPECT_TRUE(d.User("u")->AuthorizeUnrestricted());
  ASSERT_FALSE(d.RemoveUserPermissions("u", Admin()));
  // With the admin permissions gone the restriction holds again; no grant reaches u, who has left
  // the role.
  EXPECT_FALSE(reads());

  d.DeleteRestriction(1);
  EXPECT_TRUE(reads());
  // The prefix "db" matches "db0", so the new restriction closes the same database as the deleted
  // one.
  r.Database = {"prefix", "db"};
  ASSERT_FALSE(d.CreateRestriction(r));
  EXPECT_FALSE(reads());
  // Ids are not used again after a delete: the first restriction had 1, so the one just created
  // has 2, and the update must name that id.
  r.ID = 2;
  // The restriction no longer matches db0, which can be read again though the restriction still
  // exists.
  r.Database = {"exact", "other"};
  ASSERT_FALSE(d.UpdateRestriction(r));
  EXPECT_TRUE(reads());
}

// Readers share one document: the list is built once, and a check that meets it being
// built is refused rather than answered wrongly.
TEST(DocumentUsersTest, ConcurrentLookupsBuildOnce) {
  Data d = RestrictedUser("write");
  const models::Tags none;
  // Atomic because all the reader threads may add to it.
  std::atomic<int> wrong{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 8; ++t) {
    readers.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        const UserInfo* u = d.User("u");
        // Writing db0 is restricted, so the answer must be no whether the list is finished or
        // still being built. A single yes in the 1600 checks is an error. Writing db1 is not
        // checked here, as it may be refused while the list is being built.
        if (u->AuthorizeSeriesWrite("db0", "m", none)) ++wrong;
      }
    });
  }
  // Joining first means that no thread is still building the list when the checks below run.
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(wrong.load(), 0);
  const UserInfo* u = d.User("u");
  // Now the list is complete, so a refusal here would be wrong.
  EXPECT_TRUE(u->AuthorizeSeriesWrite("db1", "m", none));
  // Nothing has reset the list since, so another lookup must leave acl as it was.
  EXPECT_EQ(u->acl, d.User("u")->acl);
}

}  // namespace
}  // namespace rivezara::meta
