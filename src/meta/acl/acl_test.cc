/*
 * Checks the access-list rules through their public calls: byte matching, selectors against a
 * series' tags, and lists in which a restriction withholds permissions and a grant gives them
 * back. The selector tests call validate themselves before Match, while the list tests hand
 * entries to AddRestriction and AddGrant and read the outcome through Authorize. Tests that need a
 * list build their own, so entries added in one test do not reach another. Table rows carry a name
 * that is printed when the row fails.
 */
#include "meta/acl/acl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "models/tags.h"

namespace rivezara::meta::acl {
namespace {

using models::NewTags;

std::shared_ptr<const Matcher> Exact(std::string s) { return std::make_shared<ExactMatch>(s); }
std::shared_ptr<const Matcher> Prefix(std::string s) { return std::make_shared<PrefixMatch>(s); }

// A null `db` or `m` puts no requirement on that name, and empty `perms` make an entry that
// affects no request.
ACE Entry(std::shared_ptr<const Matcher> db, std::shared_ptr<const Matcher> m,
          std::vector<Tag> tags, std::vector<Permission> perms) {
  return ACE{Selector{std::move(db), std::move(m), std::move(tags)}, std::move(perms)};
}

TEST(MatcherTest, ExactAndPrefixCompareBytes) {
  const MatchContext ctx;
  EXPECT_TRUE(ExactMatch("cpu").Match("cpu", ctx));
  // Case counts: "CPU" and "cpu" are different bytes, so they do not match.
  EXPECT_FALSE(ExactMatch("CPU").Match("cpu", ctx));
  EXPECT_FALSE(ExactMatch("cpu").Match("cpu1", ctx));
  EXPECT_TRUE(PrefixMatch("ser").Match("server1", ctx));
  EXPECT_TRUE(PrefixMatch("ser").MatchString("ser", ctx));
  // The value must be at least as long as the prefix: "ser" itself passes above, "se" fails here.
  EXPECT_FALSE(PrefixMatch("ser").Match("se", ctx));
  // The empty prefix holds for any value, even an empty one. The list tests below use it to mean
  // "has this key".
  EXPECT_TRUE(PrefixMatch("").Match("", ctx));
  // With nothing to compare, the side decides: a restriction matches and so withholds, a grant
  // does not match and so gives nothing.
  EXPECT_TRUE(FailClosed(Side::kRestriction)->Match("anything", ctx));
  EXPECT_FALSE(FailClosed(Side::kGrant)->MatchString("anything", ctx));
}

struct SelectorCase {
  const char* name;
  std::vector<Tag> conds;
  // A map, so the series tags come out sorted and without repeats. Repeated or unsorted series
  // tags are built with Given further down.
  std::map<std::string, std::string> series;
  bool covered;
};

TEST(SelectorTest, TagConditionsTable) {
  const std::vector<SelectorCase> cases = {
      {"key present, value equal", {{"host", Exact("a")}}, {{"host", "a"}, {"region", "x"}}, true},
      {"key missing", {{"host", Exact("a")}}, {{"region", "x"}}, false},
      {"value differs", {{"host", Exact("a")}}, {{"host", "b"}}, false},
      {"series without tags", {{"host", Exact("a")}}, {}, false},
      {"prefix", {{"host", Prefix("ser")}}, {{"host", "server1"}}, true},
      {"prefix equal", {{"host", Prefix("ser")}}, {{"host", "ser"}}, true},
      {"prefix too short", {{"host", Prefix("ser")}}, {{"host", "se"}}, false},
      {"given unsorted",
       {{"zone", Exact("z")}, {"host", Exact("b")}},
       {{"a", "1"}, {"host", "b"}, {"zone", "z"}},
       true},
      {"later key missing", {{"zone", Exact("z")}, {"host", Exact("b")}}, {{"host", "b"}}, false},
      // A repeated key: every condition on it must hold, and one series tag serves them all.
      {"repeat, both hold", {{"host", Prefix("a")}, {"host", Exact("ab")}}, {{"host", "ab"}}, true},
      {"repeat, second fails",
       {{"host", Prefix("a")}, {"host", Exact("ab")}},
       {{"host", "ac"}},
       false},
      {"repeat, first fails",
       {{"host", Exact("ab")}, {"host", Prefix("b")}},
       {{"host", "ab"}},
       false},
  };
  for (const SelectorCase& c : cases) {
    // Null matchers for database and measurement, so the answer depends on the tags alone.
    Selector s{nullptr, nullptr, c.conds};
    // Comes before Match, also for conditions given out of key order such as zone before host.
    // Rows that repeat a key are matched here all the same, although AddGrant refuses such an
    // entry.
    s.validate(Side::kGrant);
    EXPECT_EQ(s.Match("db", "m", NewTags(c.series), MatchContext{}), c.covered) << c.name;
  }
}

TEST(SelectorTest, DatabaseAndMeasurement) {
  const models::Tags tags = NewTags({{"host", "a"}});
  Selector s{Exact("db0"), Exact("cpu"), {}};
  s.validate(Side::kGrant);
  EXPECT_TRUE(s.Match("db0", "cpu", tags, {}));
  // The selector has no tag conditions, so a series without tags is covered as well.
  EXPECT_TRUE(s.Match("db0", "cpu", {}, {}));
  EXPECT_FALSE(s.Match("db1", "cpu", tags, {}));
  EXPECT_FALSE(s.Match("db0", "mem", tags, {}));
  Selector any{};
  any.validate(Side::kGrant);
  EXPECT_TRUE(any.Match("x", "y", {}, {}));
}

TEST(ACLTest, RestrictedThenGranted) {
  ACL a = New("bob", {"ops"});
  // Withholds read on the whole of db0. Write on db0 and read on db1 are not named by the entry
  // and stay allowed.
  a.AddRestriction(Entry(Exact("db0"), nullptr, {}, {Read}));
  const models::Tags tags = NewTags({{"host", "a"}});
  EXPECT_FALSE(a.Authorize("db0", "cpu", tags, Read));
  EXPECT_TRUE(a.Authorize("db0", "cpu", tags, Write));
  EXPECT_TRUE(a.Authorize("db1", "cpu", tags, Read));
  EXPECT_FALSE(a.Unrestricted());

  // An error converts to true when it is set, so ASSERT_FALSE here means that the grant was taken.
  ASSERT_FALSE(a.AddGrant(Entry(Exact("db0"), Exact("cpu"), {}, {Read})));
  // The grant names cpu alone: read comes back for cpu, while mem in the same database stays
  // withheld.
  EXPECT_TRUE(a.Authorize("db0", "cpu", tags, Read));
  EXPECT_FALSE(a.Authorize("db0", "mem", tags, Read));
}

TEST(ACLTest, GrantGivesBackOnlyItsPermissions) {
  ACL a = New("bob", {});
  // Both permissions are withheld where host is "a". The grant below covers the same series but
  // lists write only, so read stays refused; host "b" is outside the restriction and needs no
  // grant.
  a.AddRestriction(Entry(nullptr, nullptr, {{"host", Exact("a")}}, {Read, Write}));
  ASSERT_FALSE(a.AddGrant(Entry(nullptr, nullptr, {{"host", Exact("a")}}, {Write})));
  const models::Tags tags = NewTags({{"host", "a"}});
  EXPECT_FALSE(a.Authorize("any", "m", tags, Read));
  EXPECT_TRUE(a.Authorize("any", "m", tags, Write));
  EXPECT_TRUE(a.Authorize("any", "m", NewTags({{"host", "b"}}), Read));
}

// A grant that repeats a tag key is given to no one, whatever its conditions would match;
// a restriction that repeats one still withholds where all of them hold.
TEST(ACLTest, GrantRepeatingATagKeyIsRefused) {
  const models::Tags server = NewTags({{"host", "server"}, {"zone", "z"}});
  const struct {
    const char* name;
    std::vector<Tag> conds;
    bool refused;
  } cases[] = {
      {"repeat", {{"host", Prefix("s")}, {"host", Prefix("se")}}, true},
      {"repeat apart", {{"host", Prefix("s")}, {"zone", Exact("z")}, {"host", Prefix("se")}}, true},
      {"no repeat", {{"host", Prefix("se")}}, false},
  };
  for (const auto& c : cases) {
    ACL a = New("bob", {});
    // The empty prefix withholds read on any series with a host tag, so Authorize can be true
    // below only if a grant took effect.
    a.AddRestriction(Entry(nullptr, nullptr, {{"host", Prefix("")}}, {Read}));
    const errors::Error err = a.AddGrant(Entry(nullptr, nullptr, c.conds, {Read}));
    EXPECT_EQ(err.Is(ErrDuplicateTags), c.refused) << c.name;
    // "server" starts with both "s" and "se", so in the refused rows the conditions would have
    // matched. Read stays withheld because the entry was not added, not because a matcher failed.
    EXPECT_EQ(a.Authorize("db", "m", server, Read), !c.refused) << c.name;
    // The next grant is taken.
    EXPECT_FALSE(a.AddGrant(Entry(nullptr, nullptr, {{"host", Exact("x")}}, {Read}))) << c.name;
    // A refused grant leaves the list usable: host "x" is withheld by the empty prefix and comes
    // back through this second grant.
    EXPECT_TRUE(a.Authorize("db", "m", NewTags({{"host", "x"}}), Read)) << c.name;
  }
  EXPECT_EQ(ErrDuplicateTags.Text(), "duplicate tag key");

  ACL a = New("bob", {});
  a.AddRestriction(
      Entry(nullptr, nullptr, {{"host", Prefix("s")}, {"host", Prefix("se")}}, {Read}));
  // "server" meets both prefixes and is withheld; "sa" on the next line meets "s" but not "se", so
  // the restriction does not cover it.
  EXPECT_FALSE(a.Authorize("db", "m", server, Read));
  EXPECT_TRUE(a.Authorize("db", "m", NewTags({{"host", "sa"}}), Read));
}

TEST(ACLTest, EntryWithoutPermissionsMatchesNothing) {
  ACL a = New("bob", {});
  // The selector covers every series, but the permission list is empty, so there is nothing to
  // withhold.
  a.AddRestriction(Entry(nullptr, nullptr, {}, {}));
  EXPECT_TRUE(a.Authorize("db", "m", {}, Read));
}

// A tag condition without a matcher is never asked: it holds in a restriction and fails in
// a grant, so it can never widen access.
TEST(ACLTest, TagWithoutMatcherFailsClosed) {
  ACL a = New("bob", {});
  a.AddRestriction(Entry(nullptr, nullptr, {{"host", nullptr}}, {Read}));
  const models::Tags tags = NewTags({{"host", "a"}});
  EXPECT_FALSE(a.Authorize("db", "m", tags, Read));
  // The condition still asks for its key: a series without a host tag is outside the restriction.
  EXPECT_TRUE(a.Authorize("db", "m", NewTags({{"zone", "a"}}), Read));
  // The grant is accepted without an error and yet never holds, so the read withheld above stays
  // withheld.
  ASSERT_FALSE(a.AddGrant(Entry(nullptr, nullptr, {{"host", nullptr}}, {Read})));
  EXPECT_FALSE(a.Authorize("db", "m", tags, Read));
}

// Series tags as given, in any order and with repeats.
models::Tags Given(std::vector<std::pair<std::string_view, std::string_view>> tags) {
  // Builds the tags from a list as it stands; going through a std::map, as other tests do, would
  // sort the keys and drop the repeats these cases need.
  std::vector<models::Tag> list;
  for (const auto& [k, v] : tags) list.emplace_back(k, v);
  return models::Tags(std::move(list));
}

TEST(ACLTest, DecisionDoesNotDependOnTagOrder) {
  // Withheld: everything with host=secret, and write on anything with a host tag. Given
  // back: write where host is "a".
  ACL a = New("bob", {});
  // This entry takes read only. Write on host "secret" is withheld by the next one, whose empty
  // prefix holds for any host value.
  a.AddRestriction(Entry(nullptr, nullptr, {{"host", Exact("secret")}}, {Read}));
  a.AddRestriction(Entry(nullptr, nullptr, {{"host", Prefix("")}}, {Write}));
  ASSERT_FALSE(a.AddGrant(Entry(nullptr, nullptr, {{"host", Exact("a")}}, {Write})));
  const struct {
    const char* name;
    models::Tags tags;
    bool read, write;
  } cases[] = {
      {"sorted", Given({{"host", "secret"}, {"zone", "x"}}), false, false},
      {"unsorted", Given({{"zone", "x"}, {"host", "secret"}}), false, false},
      {"repeated key, match second", Given({{"host", "a"}, {"host", "secret"}}), false, false},
      {"repeated key, match first", Given({{"host", "secret"}, {"host", "a"}}), false, false},
      {"unsorted with repeat", Given({{"zone", "x"}, {"host", "a"}, {"host", "secret"}}), false,
       false},
      {"unsorted, granted", Given({{"zone", "x"}, {"host", "a"}}), true, true},
      // A grant holds only when every occurrence of its key matches.
      {"repeated key, grant half met", Given({{"host", "a"}, {"host", "b"}}), true, false},
      {"repeated key, grant met twice", Given({{"zone", "x"}, {"host", "a"}, {"host", "a"}}), true,
       true},
      {"unsorted, key missing", Given({{"zone", "x"}, {"rack", "secret"}}), true, true},
  };
  // Take host "a" and host "secret" on one series. Read is refused because one matching occurrence
  // is enough for a restriction; write is refused because the grant on "a" needs both occurrences
  // to match.
  for (const auto& c : cases) {
    EXPECT_EQ(a.Authorize("db", "m", c.tags, Read), c.read) << c.name;
    EXPECT_EQ(a.Authorize("db", "m", c.tags, Write), c.write) << c.name;
    // The same tags sorted decide the same.
    std::vector<models::Tag> sorted = c.tags.List();
    // A stable sort keeps repeated keys in their given order, so the two lists differ only in how
    // different keys are placed.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const models::Tag& x, const models::Tag& y) { return x.Key < y.Key; });
    const models::Tags in_order(std::move(sorted));
    EXPECT_EQ(a.Authorize("db", "m", in_order, Read), c.read) << c.name << " sorted";
    EXPECT_EQ(a.Authorize("db", "m", in_order, Write), c.write) << c.name << " sorted";
  }
}

// Tags out of key order and tags with a repeated key share the class kAny, even when the repeat
// sits in sorted place as in a=1, a=2. An empty list counts as sorted and unique.
TEST(ACLTest, TagOrder) {
  EXPECT_EQ(OrderOf(Given({})), TagOrder::kSortedUnique);
  EXPECT_EQ(OrderOf(Given({{"a", "1"}, {"b", "1"}})), TagOrder::kSortedUnique);
  EXPECT_EQ(OrderOf(Given({{"b", "1"}, {"a", "1"}})), TagOrder::kAny);
  EXPECT_EQ(OrderOf(Given({{"a", "1"}, {"a", "2"}})), TagOrder::kAny);
}

TEST(ACLTest, UnrestrictedIsOneSharedList) {
  EXPECT_TRUE(unrestricted()->Unrestricted());
  // Both calls must return the same object, so this compares pointers and not contents.
  EXPECT_EQ(unrestricted().get(), unrestricted().get());
  EXPECT_TRUE(unrestricted()->Authorize("db", "m", {}, Write));
  // Having no entries is not what Unrestricted reports: a list made by New answers false even
  // before anything is added to it.
  ACL empty = New("bob", {});
  EXPECT_FALSE(empty.Unrestricted());
}

}  // namespace
}  // namespace rivezara::meta::acl
