/*
 * Checks the access list that Data::UserACL makes for a user, and the conversion of single records
 * by ToACE and its helpers. The UserACL tests start from Document, add restrictions and grants,
 * and mostly run a table of requests through Check. Records normally go in through
 * CreateRestriction and CreateGrant; those that stand for snapshot contents, with repeated keys or
 * a tag condition of no kind, are pushed straight into the document's lists.
 */
#include "meta/acl_build.h"

#include <gtest/gtest.h>

#include "meta/data.h"
#include "meta/records_testing.h"
#include "models/tags.h"

namespace rivezara::meta {
namespace {

using models::NewTags;

Restriction R(Match db, Match m, Tags tags, std::vector<std::string> perms) {
  return testing::Rule<Restriction>(std::move(db), std::move(m), std::move(tags), std::move(perms));
}

Grant G(Match db, Match m, Tags tags, std::vector<std::string> perms,
        std::vector<std::string> users, std::vector<std::string> roles = {}) {
  Grant g = testing::Rule<Grant>(std::move(db), std::move(m), std::move(tags), std::move(perms));
  // Users and roles are stored in the order given, so a test can hand over unsorted lists.
  for (std::string& u : users) g.Users.push_back({std::move(u)});
  for (std::string& r : roles) g.Roles.push_back({std::move(r)});
  return g;
}

// Users admin, alice (role "ops"), bob (roles "b-team", "ops"), carol; roles ops and b-team.
Data Document() {
  Data d;
  // Only "admin" is created with these permissions. The other users are made without any, so
  // restrictions apply to them.
  ScopedPermissions admin;
  AddAdminPermissions(admin);
  // EXPECT is used although later steps depend on this one, because ASSERT can only be used in a
  // function that returns void.
  EXPECT_FALSE(d.CreateUser("admin", "h", admin));
  for (const char* u : {"alice", "bob", "carol"}) EXPECT_FALSE(d.CreateUser(u, "h"));
  EXPECT_FALSE(d.CreateRole("ops"));
  EXPECT_FALSE(d.CreateRole("b-team"));
  EXPECT_FALSE(d.AddRoleUsers("ops", {"alice", "bob"}));
  EXPECT_FALSE(d.AddRoleUsers("b-team", {"bob"}));
  return d;
}

struct Request {
  const char* user;
  const char* db;
  const char* measurement;
  std::map<std::string, std::string> tags;
  // A reference: the permission named in a row has to outlive the row.
  const acl::Permission& p;
  bool allowed;
};

void Check(const Data& d, const std::vector<Request>& table) {
  for (const Request& r : table) {
    // The list is built anew for each row, so a record changed between two calls of Check takes
    // effect in the second.
    const auto list = d.UserACL(r.user);
    EXPECT_EQ(list->Authorize(r.db, r.measurement, NewTags(r.tags), r.p), r.allowed)
        << r.user << " " << r.db << " " << r.measurement << " " << r.p;
  }
}

TEST(UserACLTest, UnrestrictedWithoutRestrictionsAndForAdministrators) {
  Data d = Document();
  ASSERT_FALSE(d.CreateGrant(G({"exact", "db0"}, {}, {}, {"read"}, {"alice"})));
  // The grant alone limits nothing: while there are no restrictions, UserACL returns the
  // unrestricted list.
  EXPECT_TRUE(d.UserACL("alice")->Unrestricted());
  ASSERT_FALSE(d.CreateRestriction(R({"exact", "db0"}, {}, {}, {"read"})));
  EXPECT_FALSE(d.UserACL("alice")->Unrestricted());
  // The administrator check comes before any record is converted, so the restriction never reaches
  // this user.
  EXPECT_TRUE(d.UserACL("admin")->Unrestricted());
}

TEST(UserACLTest, RestrictionsAndGrantsByUserAndRole) {
  Data d = Document();
  // Withholds read on db0. The next restriction withholds read and write on host "a" in every
  // database, so a request can fall under either one.
  ASSERT_FALSE(d.CreateRestriction(R({"exact", "db0"}, {}, {}, {"read"})));
  ASSERT_FALSE(d.CreateRestriction(R({}, {}, {{"host", "exact", "a"}}, {"read", "write"})));
  ASSERT_FALSE(d.CreateGrant(G({"exact", "db0"}, {"prefix", "cpu"}, {}, {"read"}, {"carol"})));
  ASSERT_FALSE(d.CreateGrant(G({}, {}, {{"host", "exact", "a"}}, {"write"}, {}, {"b-team"})));
  ASSERT_FALSE(d.CreateGrant(G({"prefix", "db"}, {}, {}, {"read"}, {}, {"ops"})));
  const auto& R_ = acl::Read;
  const auto& W = acl::Write;
  // With host "a" on db1, carol is refused read, since her grant names db0 only. Alice gets it
  // through ops, whose grant covers database names starting with "db", but not on database "x".
  // "ghost" is not in the document and still meets the restrictions.
  Check(d, {
               {"admin", "db0", "cpu", {{"host", "a"}}, R_, true},
               {"carol", "db0", "cpu1", {}, R_, true},
               {"carol", "db0", "mem", {}, R_, false},
               {"carol", "db0", "mem", {}, W, true},
               {"carol", "db1", "mem", {}, R_, true},
               {"carol", "db1", "mem", {{"host", "a"}, {"zone", "z"}}, R_, false},
               {"carol", "db1", "mem", {{"host", "b"}}, R_, true},
               {"carol", "db1", "mem", {{"zone", "a"}}, W, true},
               {"alice", "db0", "mem", {}, R_, true},  // through ops
               {"alice", "db1", "mem", {{"host", "a"}}, R_, true},
               {"alice", "db1", "mem", {{"host", "a"}}, W, false},
               {"alice", "x", "mem", {{"host", "a"}}, R_, false},
               {"bob", "x", "mem", {{"host", "a"}}, W, true},  // through b-team
               {"bob", "x", "mem", {{"host", "a"}}, R_, false},
               {"ghost", "db0", "mem", {}, R_, false},
           });
}

// Grants stored with unsorted user and role lists still apply.
TEST(UserACLTest, GrantListsInAnyOrder) {
  Data d = Document();
  // Withholds read everywhere, so an allowed row below must come from a grant.
  ASSERT_FALSE(d.CreateRestriction(R({}, {}, {}, {"read"})));
  // Names such as "zed" and "amy", which have no user in the document, do not keep the grant from
  // being stored.
  ASSERT_FALSE(d.CreateGrant(G({"exact", "u"}, {}, {}, {"read"}, {"zed", "carol", "amy"})));
  ASSERT_FALSE(d.CreateGrant(G({"exact", "r"}, {}, {}, {"read"}, {}, {"zz", "ops", "aa"})));
  // The database tells which grant answered: "u" is open to carol by user name, "r" to alice by
  // her role ops. Each is refused on the other's database.
  Check(d, {{"carol", "u", "m", {}, acl::Read, true},
            {"alice", "r", "m", {}, acl::Read, true},
            {"alice", "u", "m", {}, acl::Read, false},
            {"carol", "r", "m", {}, acl::Read, false}});
}

// A kind without a matcher never widens access: a restriction of that kind withholds, a
// grant of that kind gives nothing back.
TEST(UserACLTest, KindsWithoutMatcherFailClosed) {
  Data d = Document();
  // The pattern is not evaluated: a read of measurement "anything" is withheld too, though it does
  // not start with "cpu".
  ASSERT_FALSE(d.CreateRestriction(R({"exact", "db0"}, {"regex", "cpu.*"}, {}, {"read"})));
  ASSERT_FALSE(d.CreateRestriction(R({"exact", "db1"}, {}, {{"host", "dynamic", "x"}}, {"read"})));
  // Evaluated as a pattern, ".*" would cover "anything", so the refused db0 row shows that this
  // grant gives nothing back.
  ASSERT_FALSE(d.CreateGrant(G({"exact", "db0"}, {"regex", ".*"}, {}, {"read"}, {"carol"})));
  ASSERT_FALSE(d.CreateGrant(G({"dynamic", "db1"}, {}, {}, {"read"}, {"carol"})));
  // On db1 the tag condition holds for host "y" although its value is "x", but a series without a
  // host tag does not meet it and stays readable.
  Check(d, {
               {"carol", "db0", "anything", {}, acl::Read, false},
               {"carol", "db2", "anything", {}, acl::Read, true},
               {"carol", "db1", "m", {{"host", "y"}}, acl::Read, false},
               {"carol", "db1", "m", {{"zone", "y"}}, acl::Read, true},
           });
  // A tag condition of no kind at all, as a snapshot may hold it.
  d.Restrictions.push_back(R({}, {"exact", "m"}, {{"k", "", ""}}, {"write"}));
  // A series with the key "k" is withheld even when the value is empty. If the condition were
  // dropped as no requirement, the second row would be refused as well.
  Check(d, {{"carol", "db9", "m", {{"k", ""}}, acl::Write, false},
            {"carol", "db9", "m", {}, acl::Write, true}});
}

// Repeated tag keys decoded from a snapshot: a restriction is kept and every condition
// must hold; a grant is given to no one, and the grants after it still are.
TEST(UserACLTest, RepeatedTagKeysFromSnapshot) {
  Data d = Document();
  // The value "bc" meets both conditions and is withheld; "bd" meets only the prefix "b" and stays
  // readable.
  d.Restrictions.push_back(R({}, {}, {{"host", "prefix", "b"}, {"host", "exact", "bc"}}, {"read"}));
  // Withholds hosts starting with "s", which gives the two grants below something to return.
  d.Restrictions.push_back(R({}, {}, {{"host", "prefix", "s"}}, {"read"}));
  d.Grants.push_back(
      G({}, {}, {{"host", "prefix", "s"}, {"host", "prefix", "se"}}, {"read"}, {"carol"}));
  d.Grants.push_back(G({}, {}, {{"host", "exact", "sx"}}, {"read"}, {"carol"}));
  // "server" starts with both "s" and "se", so it is the repeated key that keeps carol's first
  // grant from applying. The grant after it still gives her "sx".
  Check(d, {
               {"alice", "db", "m", {{"host", "bc"}}, acl::Read, false},
               {"alice", "db", "m", {{"host", "bd"}}, acl::Read, true},
               {"carol", "db", "m", {{"host", "server"}}, acl::Read, false},
               {"carol", "db", "m", {{"host", "sx"}}, acl::Read, true},
           });
  // The same grant without the repeat gives access.
  d.Grants.front().Tags.pop_back();
  // With the second condition gone the grant asks only for the prefix "s", which "server" has.
  // Alice is not named in it and stays refused.
  Check(d, {{"carol", "db", "m", {{"host", "server"}}, acl::Read, true},
            {"alice", "db", "m", {{"host", "server"}}, acl::Read, false}});
}

TEST(ToACETest, ConvertsConditions) {
  const Grant g = G({"exact", "db"}, {}, {{"zone", "exact", "a"}, {"host", "prefix", "b"}},
                    {"write", "read"}, {"u"});
  acl::ACE e = ToACE(g);
  EXPECT_NE(e.Selector.Database, nullptr);
  // An empty condition becomes a null pointer, not a matcher that accepts everything.
  EXPECT_EQ(e.Selector.Measurement, nullptr);
  ASSERT_EQ(e.Selector.Tags.size(), 2u);
  // "zone" stays ahead of "host": the conversion keeps the record's order and does not sort, and
  // the permissions below keep theirs too.
  EXPECT_EQ(e.Selector.Tags[0].Key, "zone");
  EXPECT_EQ(e.Permissions, (std::vector<std::string>{"write", "read"}));
  EXPECT_TRUE(ACLTags({}, acl::Side::kGrant).empty());
  // Compares pointers, so FailClosed has to return the same object each time it is asked for a
  // side.
  EXPECT_EQ(ACLMatcher({"regex", "x"}, acl::Side::kGrant), acl::FailClosed(acl::Side::kGrant));
  EXPECT_EQ(ACLTag({"k", "", ""}, acl::Side::kRestriction).Value,
            acl::FailClosed(acl::Side::kRestriction));
}

}  // namespace
}  // namespace rivezara::meta
