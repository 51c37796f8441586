/*
 * Checks how a metadata document creates, updates, deletes, looks up and prints its grants and
 * restrictions. The tests mostly build a fresh document, change it through its own operations, and
 * compare error texts, issued ids and list contents. Some assign the lists directly, to get an
 * order or ids that creation would not produce. One also follows a change through to the user's
 * series access list, which has to reflect each update.
 */
#include <gtest/gtest.h>

#include "meta/data.h"
#include "meta/records_testing.h"
#include "models/tags.h"
#include "platform/json/json.h"

namespace rivezara::meta {
namespace {

// The id matters only to updates and to lists assigned directly, since creation overwrites it;
// hence the default of 0.
Grant G(Match db, Match m, Tags tags, std::vector<std::string> perms, uint64_t id = 0) {
  return testing::Rule<Grant>(std::move(db), std::move(m), std::move(tags), std::move(perms), id);
}

Restriction R(Match db, Match m, Tags tags, std::vector<std::string> perms, uint64_t id = 0) {
  return testing::Rule<Restriction>(std::move(db), std::move(m), std::move(tags), std::move(perms),
                                    id);
}

TEST(DocumentGrantsTest, CreateIssuesIdsAndRefusesEqualSelectors) {
  Data d;
  // The 77 is dropped: creation stores the incremented counter, so the first grant gets id 1.
  ASSERT_FALSE(d.CreateGrant(
      G({"exact", "db0"}, {"prefix", "cpu"}, {{"host", "exact", "a"}}, {"read"}, 77)));
  EXPECT_EQ(d.Grants[0].ID, 1u);
  EXPECT_EQ(d.MaxGrantID, 1u);
  // Same selector (tag order and kinds do not count); compared before validation.
  EXPECT_EQ(
      d.CreateGrant(G({"exact", "db0"}, {"prefix", "cpu"}, {{"host", "regex", "a"}}, {})).Text(),
      "existing grant already defined for database {exact db0}, measurement {prefix cpu}, "
      "tags host=a");
  // The empty selector matches no existing grant, so this one passes the selector comparison and
  // fails validation, which runs before the counter is incremented.
  EXPECT_EQ(d.CreateGrant(G({}, {}, {}, {"read", "read"})).Text(),
            "duplicate permission specified [read read]");
  EXPECT_EQ(d.MaxGrantID, 1u);  // failures leave the counter
  ASSERT_FALSE(d.CreateGrant(G({}, {}, {}, {"write"})));
  // Permissions are not part of the selector: asking for read still collides with the write grant
  // just created.
  EXPECT_EQ(d.CreateGrant(G({}, {}, {}, {"read"})).Text(),
            "existing grant already defined for database { }, measurement { }, tags ");
  EXPECT_EQ(d.Grants[1].ID, 2u);
  d.DeleteGrant(2);
  ASSERT_FALSE(d.CreateGrant(G({}, {}, {}, {"write"})));
  EXPECT_EQ(d.Grants[1].ID, 3u);  // a deleted id is not issued again

  // Restrictions are compared only among themselves.
  ASSERT_FALSE(d.CreateRestriction(
      R({"exact", "db0"}, {"prefix", "cpu"}, {{"host", "exact", "a"}}, {"read"}, 9)));
  // Restrictions count with their own counter, so this is 1 although three grant ids have been
  // issued.
  EXPECT_EQ(d.Restrictions[0].ID, 1u);
  EXPECT_EQ(
      d.CreateRestriction(R({"exact", "db0"}, {"prefix", "cpu"}, {{"host", "", "a"}}, {})).Text(),
      "existing restriction already defined for database {exact db0}, measurement {prefix "
      "cpu}, tags host=a");
  EXPECT_EQ(d.CreateRestriction(R({"exact", ""}, {}, {}, {"read"})).Text(),
            "invalid database matcher: value can not be blank");
}

TEST(DocumentGrantsTest, RepeatedTagKeysAreRefused) {
  EXPECT_EQ(acl::ErrDuplicateTags.Text(), "duplicate tag key");
  // The error is the package's value, its text naming the key.
  const auto expect_duplicate = [](const Error& err, const char* what) {
    // Callers can test for the error value even though the text has the key appended.
    EXPECT_TRUE(err.Is(acl::ErrDuplicateTags)) << what;
    EXPECT_EQ(err.Text(), "duplicate tag key: host") << what;
  };
  Data d;
  // The two host conditions are not adjacent and differ in kind and value: the key alone makes
  // them a repeat.
  const Tags repeated = {{"host", "exact", "a"}, {"zone", "exact", "z"}, {"host", "prefix", "b"}};
  expect_duplicate(d.CreateGrant(G({}, {}, repeated, {"read"})), "create grant");
  expect_duplicate(d.CreateRestriction(R({}, {}, repeated, {"read"})), "create restriction");
  // The refused creations used no id, so the next grant and restriction each get 1, the id the
  // updates below name.
  EXPECT_EQ(d.MaxGrantID, 0u);
  ASSERT_FALSE(d.CreateGrant(G({}, {}, {}, {"read"})));
  ASSERT_FALSE(d.CreateRestriction(R({}, {}, {}, {"read"})));
  expect_duplicate(d.UpdateGrant(G({}, {}, repeated, {"read"}, 1)), "update grant");
  expect_duplicate(d.UpdateRestriction(R({}, {}, repeated, {"read"}, 1)), "update restriction");
}

TEST(DocumentGrantsTest, UpdateDeleteAndViews) {
  Data d;
  ASSERT_FALSE(d.CreateGrant(G({"exact", "a"}, {}, {}, {"read"})));
  ASSERT_FALSE(d.CreateGrant(G({"exact", "b"}, {}, {}, {"read"})));
  // Validated first, then looked up.
  EXPECT_EQ(d.UpdateGrant(G({}, {}, {}, {}, 9)).Text(),
            "invalid permissions - need at least one permission");
  // With a permission present the record is valid, so the update gets as far as the lookup and
  // fails there.
  EXPECT_EQ(d.UpdateGrant(G({}, {}, {}, {"read"}, 9)).Text(), "unable to find grant for ID 9");
  EXPECT_EQ(d.UpdateRestriction(R({}, {}, {}, {"read"}, 9)).Text(),
            "unable to find Restriction for ID 9");
  // An update may repeat another grant's selector.
  Grant g = G({"exact", "a"}, {}, {}, {"write"}, 2);
  g.Users = {{"u"}};
  ASSERT_FALSE(d.UpdateGrant(g));
  // An update replaces the whole record, users included, and keeps its place in the list.
  EXPECT_EQ(d.Grants[1], g);
  d.DeleteGrant(42);
  d.DeleteRestriction(42);
  EXPECT_EQ(d.Grants.size(), 2u);

  ASSERT_FALSE(d.CreateRestriction(R({}, {}, {}, {"read"})));
  const meta::ACL view = d.ACL();
  // The view points at the document's own lists, so a lookup yields the address of the stored
  // entry, not of a copy.
  EXPECT_EQ(view.Grant(2), &d.Grants[1]);
  EXPECT_EQ(view.Grant(3), nullptr);
  EXPECT_EQ(view.Restriction(1), &d.Restrictions[0]);
  // A default view has null lists, and its lookup answers null without touching them.
  EXPECT_EQ(meta::ACL{}.Grant(1), nullptr);
  const meta::LDAPACL ldap = d.LDAPACL();
  EXPECT_EQ(ldap.Roles, &d.Roles);
  EXPECT_EQ(ldap.Grants, &d.Grants);
  d.DeleteGrant(1);
  ASSERT_EQ(d.Grants.size(), 1u);
  EXPECT_EQ(d.Grants[0].ID, 2u);
}

// A snapshot may list records out of id order; each is still found, updated and deleted by
// its id, so a revoked grant stops giving access.
TEST(DocumentGrantsTest, RecordsDecodedOutOfOrderAreFoundByID) {
  Data d;
  ASSERT_FALSE(d.CreateUser("carol", "h"));
  Grant g = G({"exact", "db0"}, {}, {}, {"read"}, 3);
  g.Users = {{"carol"}};
  // Assigned directly because creation would issue new ids and sort the grants. With ids 7, 3 the
  // binary search for 3 stops at the 7, so only the scan that follows finds the entry.
  d.Grants = {G({"exact", "db7"}, {}, {}, {"read"}, 7), g};
  d.Restrictions = {R({"exact", "db7"}, {}, {}, {"read"}, 7),
                    R({"exact", "db0"}, {}, {}, {"read"}, 3)};
  const models::Tags none;
  // Restriction 3 withholds reads of db0, and grant 3 gives them back to carol.
  EXPECT_TRUE(d.UserACL("carol")->Authorize("db0", "m", none, "read"));

  EXPECT_EQ(d.ACL().Grant(3), &d.Grants[1]);
  EXPECT_EQ(d.ACL().Restriction(3), &d.Restrictions[1]);
  g.Permissions = {"write"};
  ASSERT_FALSE(d.UpdateGrant(g));
  EXPECT_EQ(d.Grants[1], g);
  // The grant now gives only write, so the restriction on reads applies to carol again.
  EXPECT_FALSE(d.UserACL("carol")->Authorize("db0", "m", none, "read"));
  ASSERT_FALSE(d.UpdateRestriction(R({"exact", "db0"}, {}, {}, {"write"}, 3)));
  // No restriction covers reads of db0 any more, so they are allowed without a read grant.
  EXPECT_TRUE(d.UserACL("carol")->Authorize("db0", "m", none, "read"));

  d.DeleteGrant(3);
  d.DeleteRestriction(3);
  ASSERT_EQ(d.Grants.size(), 1u);
  EXPECT_EQ(d.Grants[0].ID, 7u);
  ASSERT_EQ(d.Restrictions.size(), 1u);
  EXPECT_EQ(d.Restrictions[0].ID, 7u);
  EXPECT_EQ(d.ACL().Grant(3), nullptr);
}

TEST(DocumentGrantsTest, ViewJSON) {
  Grant g;
  g.ID = 2;
  g.Database = {"exact", "db0"};
  // The second tag has neither kind nor value, so its JSON holds the key alone.
  g.Tags = {{"host", "prefix", "a"}, {"k", "", ""}};
  g.Permissions = {"read"};
  g.Roles = {{"ops"}};
  g.Users = {{"bob"}};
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
  // Unset permissions are written as null, while empty tags are left out.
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
  // Direct assignment keeps id 2, which the expected text contains; creation would have issued 1.
  d.Grants = {g};
  d.Restrictions = {r};
  EXPECT_EQ(json::Marshal(d.ACL()).value(),
            R"({"grants":[)" + gtext + R"(],"restrictions":[)" + rtext + "]}");
}

}  // namespace
}  // namespace rivezara::meta
