/*
 * Checks the base catalogue's user operations on a Data built in memory: the life of a user
 * record, the flag that says an admin exists, stored privileges, and the authorization answers. An
 * Error converts to true when it holds a failure, so ASSERT_FALSE around a call means that the
 * call must succeed.
 */
#include <gtest/gtest.h>

#include "services/meta/data.h"
#include "services/meta/errors.h"

namespace rivezara::services::meta {
namespace {

using rorozeze::AllPrivileges;
using rorozeze::NoPrivileges;
using rorozeze::Privilege;
using rorozeze::ReadPrivilege;
using rorozeze::WritePrivilege;

TEST(BaseUsersTest, CreateDropUpdate) {
  Data d;
  EXPECT_EQ(d.CreateUser("", "h", false), ErrUsernameRequired);
  ASSERT_FALSE(d.CreateUser("b", "h1", false));
  ASSERT_FALSE(d.CreateUser("a", "", false));  // the hash is not examined
  // The refused duplicate asks for admin rights, so the next check also proves that a failed
  // creation leaves the admin flag alone.
  EXPECT_EQ(d.CreateUser("b", "h2", true), ErrUserExists);
  EXPECT_FALSE(d.AdminUserExists());
  ASSERT_EQ(d.Users.size(), 2u);
  EXPECT_EQ(d.Users[0].Name, "b");  // creation order
  ASSERT_FALSE(d.UpdateUser("b", "h3"));
  EXPECT_EQ(d.User("b")->Hash, "h3");
  EXPECT_EQ(d.UpdateUser("x", "h"), ErrUserNotFound);
  ASSERT_FALSE(d.DropUser("b"));
  EXPECT_EQ(d.DropUser("b"), ErrUserNotFound);
  // Erasing "b" moves "a" down to index 0.
  EXPECT_EQ(d.Users[0].Name, "a");
  EXPECT_EQ(d.User("b"), nullptr);
}

TEST(BaseUsersTest, AdminFlag) {
  Data d;
  ASSERT_FALSE(d.CreateUser("a1", "h", true));
  ASSERT_FALSE(d.CreateUser("a2", "h", true));
  ASSERT_FALSE(d.CreateUser("u", "h", false));
  EXPECT_TRUE(d.AdminUserExists());
  // a2 is still an admin, so the flag must survive the loss of a1.
  ASSERT_FALSE(d.DropUser("a1"));
  EXPECT_TRUE(d.AdminUserExists());
  // This demotes the last admin, so the flag must fall although all remaining users stay in the
  // list.
  ASSERT_FALSE(d.SetAdminPrivilege("a2", false));
  EXPECT_FALSE(d.AdminUserExists());
  ASSERT_FALSE(d.SetAdminPrivilege("u", true));
  EXPECT_TRUE(d.AdminUserExists());
  EXPECT_TRUE(d.hasAdminUser());
  ASSERT_FALSE(d.DropUser("u"));
  EXPECT_FALSE(d.AdminUserExists());
  EXPECT_EQ(d.SetAdminPrivilege("u", true), ErrUserNotFound);
}

TEST(BaseUsersTest, Privileges) {
  Data d;
  d.Databases = {{"db0", "", {}, {}}};
  ASSERT_FALSE(d.CreateUser("u", "h", false));
  // Both names are unknown here, which pins the order of the checks: the user comes before the
  // database.
  EXPECT_EQ(d.SetPrivilege("x", "nodb", ReadPrivilege), ErrUserNotFound);
  EXPECT_EQ(d.SetPrivilege("u", "nodb", ReadPrivilege).Text(), "database not found: nodb");
  // The failed call above must not have left an entry for "nodb".
  EXPECT_TRUE(d.UserPrivileges("u").value().empty());
  EXPECT_EQ(d.UserPrivilege("u", "db0").value(), NoPrivileges);
  ASSERT_FALSE(d.SetPrivilege("u", "db0", NoPrivileges));
  EXPECT_EQ(d.UserPrivileges("u").value().size(), 1u);  // stored as an entry
  ASSERT_FALSE(d.SetPrivilege("u", "db0", WritePrivilege));
  EXPECT_EQ(d.UserPrivilege("u", "db0").value(), WritePrivilege);
  EXPECT_EQ(d.UserPrivileges("x").error(), ErrUserNotFound);
  EXPECT_EQ(d.UserPrivilege("x", "db0").error(), ErrUserNotFound);
}

// Each row gives the admin flag, the privileges held on "db", the privilege asked for and the
// expected answer. Holding write does not grant read, and only AllPrivileges covers the other
// kinds.
TEST(BaseUsersTest, AuthorizeDatabaseTable) {
  struct Case {
    bool admin;
    std::map<std::string, Privilege> held;
    Privilege asked;
    bool want;
  };
  const std::map<std::string, Privilege> write = {{"db", WritePrivilege}};
  const std::map<std::string, Privilege> all = {{"db", AllPrivileges}};
  const std::map<std::string, Privilege> read = {{"db", ReadPrivilege}};
  const std::vector<Case> cases = {
      {false, write, WritePrivilege, true}, {false, write, NoPrivileges, true},
      {false, write, ReadPrivilege, false}, {false, write, AllPrivileges, false},
      {false, read, WritePrivilege, false}, {false, all, ReadPrivilege, true},
      {false, all, WritePrivilege, true},   {false, all, AllPrivileges, true},
      {false, {}, ReadPrivilege, false},    {false, {}, NoPrivileges, true},
      {true, {}, AllPrivileges, true},
  };
  for (const Case& c : cases) {
    UserInfo u{"u", "h", c.admin, c.held};
    EXPECT_EQ(u.AuthorizeDatabase(c.asked, "db"), c.want)
        << c.admin << " " << rorozeze::String(c.asked);
    // No row holds anything on "other", so only an admin or a request for NoPrivileges may pass.
    EXPECT_EQ(u.AuthorizeDatabase(c.asked, "other"), c.admin || c.asked == NoPrivileges);
  }
  // Series checks pass even for a user with no privileges at all, whereas unrestricted access
  // follows the Admin field.
  UserInfo u{"u", "h", false, {}};
  EXPECT_TRUE(u.AuthorizeSeriesRead("db", "m", {}));
  EXPECT_TRUE(u.AuthorizeSeriesWrite("db", "m", {}));
  EXPECT_FALSE(u.AuthorizeUnrestricted());
  EXPECT_EQ(u.ID(), "u");
  u.Admin = true;
  EXPECT_TRUE(u.AuthorizeUnrestricted());
}

}  // namespace
}  // namespace rivezara::services::meta
