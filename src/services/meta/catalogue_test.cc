/*
 * Exercises the catalogue operations of Data on databases, retention policies, continuous queries
 * and subscriptions. Most tests start from Fixture, which builds its data through the same create
 * calls and adds the users directly. The tables fix the order of the checks by giving input that
 * breaks several rules at once and expecting the error of the first. Error texts are compared
 * where the message carries a name; otherwise the error values are compared directly.
 */
#include <gtest/gtest.h>

#include "services/meta/data.h"
#include "services/meta/errors.h"

namespace rivezara::services::meta {
namespace {

// Database "db" with policies "autogen" (the default; 1-day retention, 1-hour groups) and
// "week" (forever, 7-day groups); users "u1" and "u2" with privileges on "db" and "x".
Data Fixture() {
  Data d;
  EXPECT_FALSE(d.CreateDatabase("db"));
  RetentionPolicyInfo autogen = DefaultRetentionPolicyInfo();
  // Set before the create call, which normalises the group duration to one hour for this
  // retention.
  autogen.Duration = kDay;
  EXPECT_FALSE(d.CreateRetentionPolicy("db", &autogen, true));
  RetentionPolicyInfo week = NewRetentionPolicyInfo("week");
  EXPECT_FALSE(d.CreateRetentionPolicy("db", &week, false));
  for (const char* name : {"u1", "u2"}) {
    UserInfo u;
    u.Name = name;
    // No database "x" exists, which lets a test drop a missing database and see the privilege
    // survive.
    u.Privileges = {{"db", rorozeze::Privilege::ReadPrivilege},
                    {"x", rorozeze::Privilege::AllPrivileges}};
    d.Users.push_back(u);
  }
  return d;
}

std::string Text(const Error& e) { return e.Text(); }

TEST(DatabaseTest, CreateChecksNamesAndKeepsExisting) {
  Data d = Fixture();
  EXPECT_EQ(d.CreateDatabase(""), ErrDatabaseNameRequired);
  // 255 bytes is the longest name accepted, as the next line shows.
  EXPECT_EQ(d.CreateDatabase(std::string(256, 'n')), ErrNameTooLong);
  EXPECT_FALSE(d.CreateDatabase(std::string(255, 'n')));
  EXPECT_FALSE(d.CreateDatabase("db"));
  // "db" from the fixture and the long name: creating "db" again added nothing, and its two
  // policies are still there.
  ASSERT_EQ(d.Databases.size(), 2u);
  EXPECT_EQ(d.Databases[0].RetentionPolicies.size(), 2u);
  EXPECT_TRUE(d.Databases[1].RetentionPolicies.empty());
}

TEST(DatabaseTest, DropRemovesPrivilegesOnlyOfAnExistingDatabase) {
  Data d = Fixture();
  d.DropDatabase("x");  // no such database: privileges on it stay
  EXPECT_EQ(d.Users[0].Privileges.count("x"), 1u);
  d.DropDatabase("db");
  EXPECT_TRUE(d.Databases.empty());
  for (const UserInfo& u : d.Users) EXPECT_EQ(u.Privileges.count("db"), 0u);
}

TEST(RetentionPolicyTest, CreateChecksInOrderAndNormalisesTheCallersRecord) {
  struct Case {
    const char* db;
    RetentionPolicyInfo rp;
    bool make_default;
    std::string err;
    // The group duration expected in the caller's record afterwards, also for calls that fail.
    int64_t sgd_after;
  };
  auto rp = [](std::string name, int64_t replica, int64_t d, int64_t sgd) {
    RetentionPolicyInfo r = NewRetentionPolicyInfo(std::move(name));
    r.ReplicaN = replica;
    r.Duration = d;
    r.ShardGroupDuration = sgd;
    return r;
  };
  // The first three cases return before normalising, so their group duration stays 0. The third
  // breaks two rules, and the replica count is reported ahead of the missing database. "week" with
  // 0 and 0 becomes 7-day groups and so equals the stored policy; asking for it as the default
  // conflicts, because "autogen" is the default. Only the last case adds a policy.
  std::vector<Case> cases = {
      {"db", rp("", 1, 0, 0), false, "retention policy name required", 0},
      {"db", rp(std::string(256, 'p'), 1, 0, 0), false, "name too long", 0},
      {"nodb", rp("p", 0, 0, 0), false, "replication factor must be greater than 0", 0},
      {"db", rp("p", 1, kHour, 2 * kHour), false,
       "retention policy duration must be greater than the shard duration", 2 * kHour},
      {"db", rp("p", 1, kHour / 2, 0), false,
       "retention policy duration must be greater than the shard duration", kHour},
      {"nodb", rp("p", 1, kHour, 0), false, "database not found: nodb", kHour},
      {"db", rp("autogen", 2, kDay, kHour), false, "retention policy already exists", kHour},
      {"db", rp("week", 1, 0, 0), false, "", 7 * kDay},
      {"db", rp("week", 1, 0, 0), true, "retention policy conflicts with an existing policy",
       7 * kDay},
      {"db", rp("autogen", 1, kDay, 0), true, "", kHour},
      {"db", rp("p", 1, kHour, 0), true, "", kHour},
  };
  for (Case& c : cases) {
    // A new fixture for each case, so that one create cannot affect the next.
    Data d = Fixture();
    EXPECT_EQ(Text(d.CreateRetentionPolicy(c.db, &c.rp, c.make_default)), c.err) << c.rp.Name;
    EXPECT_EQ(c.rp.ShardGroupDuration, c.sgd_after) << c.rp.Name;
    if (c.err.empty() && c.rp.Name == "p") {
      // The stored copy must equal the caller's record after normalising, not the record as first
      // written.
      EXPECT_EQ(d.Databases[0].RetentionPolicies.back(), c.rp);
      EXPECT_EQ(d.Databases[0].DefaultRetentionPolicy, "p");
    }
  }
  // There is no database here either, so this also shows that the null check comes first.
  Data d;
  EXPECT_EQ(d.CreateRetentionPolicy("db", nullptr, false), ErrRetentionPolicyRequired);
}

TEST(RetentionPolicyTest, UpdateChecksEverythingFirst) {
  struct Case {
    const char* db;
    const char* name;
    RetentionPolicyUpdate u;
    std::string err;
  };
  auto upd = [](std::optional<std::string> name, std::optional<int64_t> d,
                std::optional<int64_t> sgd, std::optional<int64_t> replica = std::nullopt) {
    // The struct has the replica count before the group duration, while the helper takes it last
    // so that cases can leave it out.
    return RetentionPolicyUpdate{std::move(name), d, replica, sgd};
  };
  // The expected errors follow from the fixture: "autogen" keeps 1 day in 1-hour groups, "week"
  // keeps data for ever in 7-day groups. Minus one hour is caught by the minimum, since only 0 is
  // exempt from it. New values are compared with each other when both are given, as with 2 and 3
  // hours, and otherwise with the stored one: groups of 2 days against 1 day, or 3 days against
  // groups of 7.
  std::vector<Case> cases = {
      {"nodb", "autogen", upd({}, {}, {}), "database not found: nodb"},
      {"db", "nope", upd({}, {}, {}), "retention policy not found: nope"},
      {"db", "autogen", upd("week", {}, {}), "retention policy name already exists"},
      // Through the empty name, renaming the default to its own name finds it.
      {"db", "", upd("autogen", {}, {}), "retention policy name already exists"},
      {"db", "autogen", upd({}, kHour / 2, {}),
       "retention policy duration must be at least 1h0m0s"},
      {"db", "autogen", upd({}, -kHour, {}), "retention policy duration must be at least 1h0m0s"},
      {"db", "autogen", upd({}, 2 * kHour, 3 * kHour),
       "retention policy duration must be greater than the shard duration"},
      {"db", "autogen", upd({}, {}, 2 * kDay),
       "retention policy duration must be greater than the shard duration"},
      {"db", "week", upd({}, 3 * kDay, {}),
       "retention policy duration must be greater than the shard duration"},
  };
  for (const Case& c : cases) {
    Data d = Fixture();
    const Data before = d;
    // Always asks for the default too, so that moving the default before a failed check would show
    // up in the comparison with before.
    EXPECT_EQ(Text(d.UpdateRetentionPolicy(c.db, c.name, c.u, true)), c.err) << c.err;
    EXPECT_EQ(d, before) << c.err;
  }
}

TEST(RetentionPolicyTest, UpdateApplies) {
  Data d = Fixture();
  // Retained for ever: the group duration stays; any replica count is taken.
  ASSERT_FALSE(d.UpdateRetentionPolicy("db", "", {{}, 0, -1, {}}, false));
  // The updates below change the policy in place, so this pointer stays good even through the
  // rename.
  RetentionPolicyInfo* rp = d.Databases[0].RetentionPolicy("autogen");
  EXPECT_EQ(rp->Duration, 0);
  EXPECT_EQ(rp->ReplicaN, -1);
  EXPECT_EQ(rp->ShardGroupDuration, kHour);
  // A group duration of 0 is derived from the (new) duration.
  ASSERT_FALSE(d.UpdateRetentionPolicy("db", "autogen", {{}, 3 * kDay, {}, 0}, false));
  EXPECT_EQ(rp->ShardGroupDuration, kDay);
  // Renamed without the flag, the default keeps the old name; with it, the new one.
  ASSERT_FALSE(d.UpdateRetentionPolicy("db", "autogen", {"a2", {}, {}, {}}, false));
  EXPECT_EQ(d.Databases[0].DefaultRetentionPolicy, "autogen");
  ASSERT_FALSE(d.UpdateRetentionPolicy("db", "week", {"w2", {}, {}, {}}, true));
  EXPECT_EQ(d.Databases[0].DefaultRetentionPolicy, "w2");
}

// Each policy is named exactly once here: the second call passes an empty name, which would remove
// a policy if it fell back to a default, and "week" must survive the third because that one names
// another database.
TEST(RetentionPolicyTest, DropKeepsTheDefaultName) {
  Data d = Fixture();
  d.DropRetentionPolicy("db", "autogen");
  d.DropRetentionPolicy("db", "");  // no default fallback
  d.DropRetentionPolicy("nodb", "week");
  ASSERT_EQ(d.Databases[0].RetentionPolicies.size(), 1u);
  EXPECT_EQ(d.Databases[0].RetentionPolicies[0].Name, "week");
  EXPECT_EQ(d.Databases[0].DefaultRetentionPolicy, "autogen");
}

TEST(ContinuousQueryTest, SameTextInOtherCaseIsTheSameQuery) {
  Data d = Fixture();
  EXPECT_EQ(Text(d.CreateContinuousQuery("nodb", "cq", "q")), "database not found: nodb");
  ASSERT_FALSE(d.CreateContinuousQuery("db", "cq", "SELECT Ä FROM Ωm"));
  // Letter case is ignored beyond ASCII too: Ä matches ä and Ω matches ω.
  EXPECT_FALSE(d.CreateContinuousQuery("db", "cq", "select ä from ωM"));
  EXPECT_EQ(d.CreateContinuousQuery("db", "cq", "SELECT b FROM m"), ErrContinuousQueryExists);
  // A different query under "CQ" is accepted, because names do keep their case.
  EXPECT_FALSE(d.CreateContinuousQuery("db", "CQ", "SELECT b FROM m"));
  ASSERT_EQ(d.Databases[0].ContinuousQueries.size(), 2u);
  // The repeated create in lower case did not replace the original text.
  EXPECT_EQ(d.Databases[0].ContinuousQueries[0].Query, "SELECT Ä FROM Ωm");
  d.DropContinuousQuery("db", "cq");
  d.DropContinuousQuery("nodb", "CQ");
  ASSERT_EQ(d.Databases[0].ContinuousQueries.size(), 1u);
  EXPECT_EQ(d.Databases[0].ContinuousQueries[0].Name, "CQ");

  // Beyond the common alphabets: title case, numerals, polytonic Greek, Cherokee, Deseret.
  ASSERT_FALSE(d.CreateContinuousQuery("db", "wide", "SELECT ǅ FROM Ⅻ WHERE Ἀ = 'Ꭰ𐐀ẞİ'"));
  // The letters are compared one by one after lowering, so ẞ has to match ß and İ a plain i.
  EXPECT_FALSE(
      d.CreateContinuousQuery("db", "wide", "select ǆ from ⅻ where ἀ = 'ꭰ𐐨ßi'"));
  // Only the last letter differs, j for i, which shows that the match above did not come from
  // skipping such characters.
  EXPECT_EQ(d.CreateContinuousQuery("db", "wide", "select ǆ from ⅻ where ἀ = 'ꭰ𐐨ßj'"),
            ErrContinuousQueryExists);
}

TEST(SubscriptionTest, DestinationsAreCheckedFirst) {
  const struct {
    const char* url;
    bool ok;
  } urls[] = {
      {"udp://h:9", true},       {"HTTPS://h:443/p?q", true},
      {"http://:80", true},      {"http://[::1]:80", true},
      {"http://u:p@h:80", true}, {"ftp://h:21", false},
      {"http://h", false},       {"http://h:", false},
      {"http://h:8x", false},    {"udp:h:9", false},
      {"http://h :9", false},    {"http://[::1]", false},
      {"http://a:b:9", false},   {"", false},
      {"://h:9", false},
  };
  for (const auto& c : urls) {
    Data d = Fixture();
    // The database does not exist, so an accepted URL is recognised by the database error that
    // follows. The first destination is valid, which makes the check go on to the second.
    Error e = d.CreateSubscription("nodb", "autogen", "s", "ALL", {"udp://ok:1", c.url});
    EXPECT_EQ(Text(e),
              c.ok ? "database not found: nodb" : std::string("invalid subscription URL: ") + c.url)
        << c.url;
  }
}

TEST(SubscriptionTest, CreateAndDrop) {
  Data d = Fixture();
  // An empty policy name does not mean the default here, unlike in UpdateRetentionPolicy.
  EXPECT_EQ(Text(d.CreateSubscription("db", "", "s", "ALL", {})), "retention policy not found: ");
  // An empty subscription name is allowed and is matched like any other.
  ASSERT_FALSE(d.CreateSubscription("db", "week", "", "ANY", {"udp://h:1"}));
  // The same name is refused whatever the mode and destinations are. Unlike a policy or a
  // continuous query, a subscription cannot be created twice, even with equal contents.
  EXPECT_EQ(d.CreateSubscription("db", "week", "", "ALL", {}), ErrSubscriptionExists);
  const RetentionPolicyInfo* week = d.Databases[0].RetentionPolicy("week");
  ASSERT_EQ(week->Subscriptions.size(), 1u);
  EXPECT_EQ(week->Subscriptions[0], (SubscriptionInfo{"", "ANY", {"udp://h:1"}}));
  EXPECT_EQ(Text(d.DropSubscription("db", "", "")), "retention policy not found: ");
  EXPECT_EQ(Text(d.DropSubscription("nodb", "week", "")), "database not found: nodb");
  EXPECT_FALSE(d.DropSubscription("db", "week", ""));
  // The first drop removed it, so repeating the call reports an error.
  EXPECT_EQ(d.DropSubscription("db", "week", ""), ErrSubscriptionNotFound);
}

}  // namespace
}  // namespace rivezara::services::meta
