/*
 * Tests the validation messages, selector comparison, copying and JSON form of grants and
 * restrictions. The first tests feed tables or one step-by-step altered record to the validators
 * and compare the full error text. The later ones check that tag order and tag kinds do not affect
 * matching, and that a grant survives a JSON round trip.
 */
#include "meta/grant.h"

#include <gtest/gtest.h>

namespace rivezara::meta {
namespace {

using Perms = std::vector<std::string>;

// The row with "READ" shows that an unknown word is reported by name, and the row of three shows
// that a longer list counts as a duplicate even though its neighbours differ.
TEST(GrantValidationTest, Permissions) {
  const struct {
    Perms perms;
    const char* err;  // empty: valid
  } cases[] = {
      {{"read"}, ""},
      {{"write"}, ""},
      {{"read", "write"}, ""},
      {{"write", "read"}, ""},
      {{}, "invalid permissions - need at least one permission"},
      {{"read", "read"}, "duplicate permission specified [read read]"},
      {{"read", "write", "read"}, "duplicate permission specified [read write read]"},
      {{"read", "READ"},
       "invalid permission \"READ\" - valid permissions are \"read\" or \"write\""},
      {{"a\"b\n"},
       "invalid permission \"a\\\"b\\n\" - valid permissions are \"read\" or \"write\""},
  };
  for (const auto& c : cases) {
    // A valid list gives an error object with empty text, so one comparison serves both outcomes.
    EXPECT_EQ(validateFGAPermissions(c.perms).Text(), c.err);
  }
}

// Only the row with both parts blank passes without a kind; a value alone is refused for its kind,
// a kind alone for its value.
TEST(GrantValidationTest, Conditions) {
  const struct {
    Match m;
    const char* err;
  } cases[] = {
      {{"", ""}, ""},
      {{"dynamic", "x"}, ""},
      {{"regex", "x.*"}, ""},
      {{"exact", ""}, "value can not be blank"},
      {{"", "x"},
       "invalid match value \"\".  available match values are \"exact\", \"prefix\", "
       "\"dynamic\", or \"regex\""},
      {{"EXACT", "x"},
       "invalid match value \"EXACT\".  available match values are \"exact\", \"prefix\", "
       "\"dynamic\", or \"regex\""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.m.Validate().Text(), c.err) << c.m.Match;
}

// One grant is changed a step at a time. The database is corrected before the measurement is
// broken, because the first failing condition hides the later ones.
TEST(GrantValidationTest, SelectorAndRecords) {
  Grant g;
  g.Database = {"exact", ""};
  g.Permissions = {"read"};
  EXPECT_EQ(g.Validate().Text(), "invalid database matcher: value can not be blank");
  g.Database = {"exact", "db"};
  g.Measurement = {"foo", "m"};
  EXPECT_EQ(g.Validate().Text(),
            "invalid measurement matcher: invalid match value \"foo\".  available match values "
            "are \"exact\", \"prefix\", \"dynamic\", or \"regex\"");
  g.Measurement = {};
  // Tag conditions are not examined; a grant naming nobody is valid.
  g.Tags = {{"k", "bogus", "1"}, {"k", "", ""}};
  EXPECT_TRUE(g.Validate().ok());
  // With the selector now valid, the check gets as far as the permissions.
  g.Permissions.clear();
  EXPECT_EQ(g.Validate().Text(), "invalid permissions - need at least one permission");

  Restriction r;
  r.Permissions = {"write", "write"};
  EXPECT_EQ(r.Validate().Text(), "duplicate permission specified [write write]");
}

TEST(SelectorTest, TagKeyAndEquality) {
  EXPECT_EQ(Tags().Key(), "");
  Tags a{{"host", "exact", "a"}, {"dc", "exact", "eu"}};
  // The same key and value pairs as in a, but in the other order and with other kinds, which the
  // key text ignores.
  Tags b{{"dc", "prefix", "eu"}, {"host", "regex", "a"}};
  EXPECT_EQ(a.Key(), "dc=eu host=a");
  EXPECT_EQ(b.Key(), a.Key());

  Selector s1{{"exact", "db"}, {"exact", "cpu"}, a};
  Selector s2{{"exact", "db"}, {"exact", "cpu"}, b};
  EXPECT_TRUE(s1.Matches(s2));
  EXPECT_TRUE(s2.Matches(s1));
  // Differs from s1 only in the kind of the database condition, which is enough to prevent a
  // match.
  Selector other_kind{{"prefix", "db"}, {"exact", "cpu"}, a};
  EXPECT_FALSE(s1.Matches(other_kind));
  Selector other_tags{{"exact", "db"}, {"exact", "cpu"}, {{"host", "exact", "b"}}};
  EXPECT_FALSE(s1.Matches(other_tags));

  Grant g;
  // Assigns just the selector part of the grant; its id, permissions, roles and users stay as they
  // were.
  static_cast<Selector&>(g) = s1;
  g.Roles = {{"r2"}, {"r1"}};
  Grant copy = g.clone();
  // Changes to the copy must not reach g, whose tags and roles are checked below.
  copy.Tags[0].Value = "z";
  copy.Roles.push_back({"r3"});
  EXPECT_TRUE(g.Matches(s2));
  EXPECT_EQ(g.Roles.Names(), (std::vector<std::string>{"r2", "r1"}));  // kept as given
}

}  // namespace
}  // namespace rivezara::meta

namespace rivezara::meta {
namespace {

TEST(GrantJSONTest, SelectorInlined) {
  Grant g;
  g.ID = 2;
  g.Database = {"exact", "db0"};
  g.Tags = {{"host", "exact", "a"}};
  g.Permissions = {"read"};
  g.Roles = {{"r"}};
  const std::string text = *json::Marshal(g);
  EXPECT_EQ(text, R"({"id":2,"database":{"match":"exact","value":"db0"},"measurement":{},)"
                  R"("tags":[{"key":"host","match":"exact","value":"a"}],"permissions":["read"],)"
                  R"("roles":[{"Name":"r"}]})");
  Grant back;
  // Unmarshal returns an error that tests true on failure, so false means the text was read.
  ASSERT_FALSE(json::Unmarshal(text, back));
  // Users were left out of the text as empty and come back empty, so full equality holds.
  EXPECT_EQ(back, g);

  Restriction r;
  r.ID = 1;
  // A restriction writes its permissions even when there are none, as null, whereas a grant omits
  // the empty list.
  EXPECT_EQ(*json::Marshal(r), R"({"id":1,"database":{},"measurement":{},"permissions":null})");
}

}  // namespace
}  // namespace rivezara::meta
