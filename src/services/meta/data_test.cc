/*
 * Checks the catalogue records and their helpers: how group durations are derived, how policy
 * specs match and change a policy, how shard groups are ordered and searched, and how databases,
 * policies and shards are looked up. The early tests build single records through At and Group.
 * The later ones run on the catalogue that CatalogueTest fills before each test. Several
 * expectations rest on pointer identity, because lookups hand out pointers into the catalogue,
 * while Clone and CloneDatabases must give independent copies.
 */
#include "services/meta/data.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "services/meta/errors.h"

namespace rivezara::services::meta {
namespace {

// Whole seconds with no nanosecond part. At(0) is the Unix epoch, which is a set time and differs
// from the unset one.
Time At(int64_t unix_seconds) { return Time::FromUnix(unix_seconds, 0); }

// Leaves DeletedAt, TruncatedAt and Shards at their defaults, so a group made here counts as
// neither deleted nor truncated until a test says so.
ShardGroupInfo Group(uint64_t id, int64_t start, int64_t end) {
  ShardGroupInfo g;
  g.ID = id;
  g.StartTime = At(start);
  g.EndTime = At(end);
  return g;
}

// Both limits are inclusive: exactly 180 days gives 7 days and one unit less gives a day; exactly
// 2 days gives a day and one unit less an hour. A retention of 0 takes the longest group, while -1
// falls through to the shortest.
TEST(GroupDurationTest, DerivedFromRetention) {
  const struct {
    int64_t d;
    int64_t want;
  } cases[] = {
      {0, 7 * kDay},    {180 * kDay, 7 * kDay}, {180 * kDay - 1, kDay},
      {2 * kDay, kDay}, {2 * kDay - 1, kHour},  {-1, kHour},
  };
  for (const auto& c : cases) EXPECT_EQ(shardGroupDuration(c.d), c.want) << c.d;
}

// A group duration of 0 means none was given and is derived from d, so {0, kDay} gives an hour.
// Other values below an hour, negative ones included, are raised to an hour: both kHour / 2 and -5
// give kHour. Larger values such as 3 days stay as they are.
TEST(GroupDurationTest, Normalised) {
  const struct {
    int64_t sgd, d, want;
  } cases[] = {
      {kHour / 2, 0, kHour}, {kHour, 0, kHour}, {0, 0, 7 * kDay},
      {-5, 0, kHour},        {0, kDay, kHour},  {3 * kDay, 0, 3 * kDay},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalisedShardDuration(c.sgd, c.d), c.want) << c.sgd << " " << c.d;
  }
}

TEST(RetentionPolicySpecTest, NewPolicyAndMatches) {
  RetentionPolicyInfo rp = RetentionPolicySpec{}.NewRetentionPolicyInfo();
  EXPECT_EQ(rp.Name, "autogen");
  EXPECT_EQ(rp.ReplicaN, 1);
  EXPECT_EQ(rp.Duration, 0);
  EXPECT_EQ(rp.ShardGroupDuration, 7 * kDay);

  RetentionPolicySpec day;
  day.Duration = kDay;
  rp = day.NewRetentionPolicyInfo();
  EXPECT_EQ(rp.Duration, kDay);
  EXPECT_EQ(rp.ShardGroupDuration, kHour);

  // Only the name is given. The absent replica count and duration are not compared, but a group
  // duration of 0 still counts: the policy must have the one derived from its own duration, here 7
  // days for a duration of 0.
  RetentionPolicySpec by_name{"autogen", std::nullopt, std::nullopt, 0};
  RetentionPolicyInfo forever = DefaultRetentionPolicyInfo();
  forever.ShardGroupDuration = 7 * kDay;
  EXPECT_TRUE(by_name.Matches(&forever));
  forever.ShardGroupDuration = kDay;  // not the one derived from its duration
  EXPECT_FALSE(by_name.Matches(&forever));
  EXPECT_FALSE(by_name.Matches(nullptr));
  RetentionPolicySpec other{"other", std::nullopt, std::nullopt, 0};
  // Puts the matching group duration back, so that the name alone makes the next check fail.
  forever.ShardGroupDuration = 7 * kDay;
  EXPECT_FALSE(other.Matches(&forever));
}

TEST(RetentionPolicyInfoTest, ApplyDropsGroupsAndOwnGroupDuration) {
  RetentionPolicyInfo rp = NewRetentionPolicyInfo("rp");
  rp.ReplicaN = 3;
  rp.ShardGroupDuration = 3 * kDay;
  rp.ShardGroups.push_back(Group(1, 0, 10));
  rp.Subscriptions.push_back(SubscriptionInfo{"s", "ALL", {"udp://h:1"}});
  // Only the replica count is requested. The 3 days set on the policy are not carried over:
  // without a group duration in the request it is derived again, giving 7 days.
  RetentionPolicySpec request;
  request.ReplicaN = 2;
  RetentionPolicyInfo got = rp.Apply(request);
  EXPECT_EQ(got.Name, "rp");
  EXPECT_EQ(got.ReplicaN, 2);
  EXPECT_EQ(got.ShardGroupDuration, 7 * kDay);
  EXPECT_TRUE(got.ShardGroups.empty());
  EXPECT_TRUE(got.Subscriptions.empty());
}

// A truncated group sorts by its truncation time instead of its end. The keys (end, start) are 1:
// (300, 100), 2: (300, 50), 3: (60, 0) and 4: (200, 0), hence the order 3, 4, 2, 1.
TEST(ShardGroupInfosTest, OrderByEffectiveEndThenStart) {
  ShardGroupInfos groups;
  groups.push_back(Group(1, 100, 300));
  groups.push_back(Group(2, 50, 300));           // same end, earlier start
  ShardGroupInfo truncated = Group(3, 0, 1000);  // ends last, truncated first
  truncated.TruncatedAt = At(60);
  groups.push_back(truncated);
  groups.push_back(Group(4, 0, 200));

  // Less takes positions, not ids: position 1 holds group 2, which ties with group 1 on the end
  // 300 and wins by its start, 50 against 100.
  EXPECT_TRUE(groups.Less(1, 0));
  EXPECT_FALSE(groups.Less(0, 1));
  EXPECT_TRUE(groups.Less(2, 3));
  std::sort(groups.begin(), groups.end(), ShardGroupInfoLess);
  std::vector<uint64_t> ids;
  for (const auto& g : groups) ids.push_back(g.ID);
  EXPECT_EQ(ids, (std::vector<uint64_t>{3, 4, 2, 1}));
  groups.Swap(0, 3);
  EXPECT_EQ(groups[0].ID, 1u);
  EXPECT_EQ(groups.Len(), 4u);
}

TEST(ShardGroupInfoTest, ContainsAndByTimestamp) {
  ShardGroupInfo g = Group(1, 100, 200);
  EXPECT_TRUE(g.Contains(At(100)));
  EXPECT_FALSE(g.Contains(At(200)));
  // The group itself excludes its end, but the range passed to Overlaps includes its own: a range
  // ending at 100 touches a group that starts at 100, while one starting at 200 misses a group
  // that ends there.
  EXPECT_TRUE(g.Overlaps(At(0), At(100)));
  EXPECT_FALSE(g.Overlaps(At(200), At(300)));
  EXPECT_FALSE(g.Deleted());
  EXPECT_FALSE(g.Truncated());

  RetentionPolicyInfo rp;
  ShardGroupInfo deleted = g;
  deleted.DeletedAt = At(1);
  ShardGroupInfo truncated = Group(2, 100, 200);
  truncated.TruncatedAt = At(150);
  ShardGroupInfo live = Group(3, 100, 200);
  // All three groups span 100 to 200, so only their state decides. The deleted one is passed over
  // although it stands first, and the truncated one serves times before 150.
  rp.ShardGroups = {deleted, truncated, live};
  EXPECT_EQ(rp.ShardGroupByTimestamp(At(120))->ID, 2u);
  EXPECT_EQ(rp.ShardGroupByTimestamp(At(150))->ID, 3u);  // truncated at t: skipped
  EXPECT_EQ(rp.ShardGroupByTimestamp(At(200)), nullptr);
}

TEST(ShardGroupInfoTest, ShardForAndOwners) {
  ShardGroupInfo g = Group(1, 0, 1);
  EXPECT_FALSE(g.ShardFor(7).has_value());
  // With two shards the picks agree with the hash modulo the shard count: UINT64_MAX is odd and
  // gives position 1, 4 gives position 0. Before this line there are no shards and so no result.
  g.Shards = {ShardInfo{10, {{1}, {2}}}, ShardInfo{11, {}}};
  EXPECT_EQ(g.ShardFor(UINT64_MAX)->ID, 11u);
  EXPECT_EQ(g.ShardFor(4)->ID, 10u);
  EXPECT_TRUE(g.Shards[0].OwnedBy(2));
  EXPECT_FALSE(g.Shards[0].OwnedBy(3));
}

// A catalogue made anew for each test, so tests may change it freely. It holds the awkward cases
// on purpose: two databases named db0, a deleted group between two live ones, and shard id 1 in
// both live groups.
class CatalogueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DatabaseInfo db{"db0", "autogen", {}, {}};
    db.RetentionPolicies.push_back(DefaultRetentionPolicyInfo());
    RetentionPolicyInfo rp = NewRetentionPolicyInfo("weekly");
    ShardGroupInfo live = Group(1, 0, 10);
    live.Shards = {ShardInfo{1, {{4}}}, ShardInfo{2, {}}};
    ShardGroupInfo deleted = Group(2, 10, 20);
    deleted.DeletedAt = At(30);
    deleted.Shards = {ShardInfo{3, {}}};
    ShardGroupInfo again = Group(3, 20, 30);
    again.Shards = {ShardInfo{1, {{5}}}};  // same id as in the first group
    rp.ShardGroups = {live, deleted, again};
    // The vector stores a copy, so the policy must be complete before this line; the same holds
    // for db on the next one.
    db.RetentionPolicies.push_back(rp);
    data.Databases = {db, DatabaseInfo{"db1", "", {}, {}}, DatabaseInfo{"db0", "", {}, {}}};
  }
  Data data;
};

TEST_F(CatalogueTest, Lookups) {
  ASSERT_NE(data.Database("db0"), nullptr);
  EXPECT_EQ(data.Database("db0"), &data.Databases[0]);  // the first, by reference
  EXPECT_EQ(data.Database("DB0"), nullptr);

  DatabaseInfo& db = data.Databases[0];
  // On a database the empty name stands for its default policy. db1 names no default and has no
  // policies, so the same call gives null there.
  EXPECT_EQ(db.RetentionPolicy("")->Name, "autogen");
  EXPECT_EQ(db.RetentionPolicy("weekly"), &db.RetentionPolicies[1]);
  EXPECT_EQ(data.Databases[1].RetentionPolicy(""), nullptr);

  // Only a missing database is an error. A missing policy is a successful result holding null, so
  // callers must check both.
  Result<RetentionPolicyInfo*> rp = data.RetentionPolicy("db0", "weekly");
  ASSERT_TRUE(rp.ok());
  EXPECT_EQ(*rp, &db.RetentionPolicies[1]);
  rp = data.RetentionPolicy("db0", "");  // not resolved to the default
  ASSERT_TRUE(rp.ok());
  EXPECT_EQ(*rp, nullptr);
  rp = data.RetentionPolicy("nope", "weekly");
  ASSERT_FALSE(rp.ok());
  EXPECT_EQ(rp.error().Text(), "database not found: nope");
}

// Shard 3 is left out because its group is deleted. The live groups give ids 1, 2 and 1 again,
// which becomes 1, 2, with shard 1 owned by node 5 as in the last group.
TEST_F(CatalogueTest, ShardInfosSkipDeletedGroupsOncePerID) {
  // In the order each id first stands: the later shard 1 replaces the earlier in its place.
  const std::vector<ShardInfo> shards = data.Databases[0].ShardInfos();
  ASSERT_EQ(shards.size(), 2u);
  EXPECT_EQ(shards[0], (ShardInfo{1, {{5}}}));
  EXPECT_EQ(shards[1].ID, 2u);
}

TEST_F(CatalogueTest, CloneSharesNothing) {
  data.Users.push_back(UserInfo{"u", "h", false, {{"db0", rorozeze::ReadPrivilege}}});
  Data copy = data.Clone();
  // Changes are made at several depths of the copy, down to a shard's owners and a user's
  // privilege map, since sharing at any one level would show up in the original.
  ShardGroupInfo& g = copy.Databases[0].RetentionPolicies[1].ShardGroups[0];
  g.Shards[0].Owners.push_back(ShardOwner{9});
  g.StartTime = At(5);
  copy.Users[0].Privileges["db0"] = rorozeze::AllPrivileges;
  std::vector<DatabaseInfo> dbs = data.CloneDatabases();
  dbs[0].Name = "changed";

  const ShardGroupInfo& orig = data.Databases[0].RetentionPolicies[1].ShardGroups[0];
  EXPECT_EQ(orig.Shards[0].Owners.size(), 1u);
  EXPECT_EQ(orig.StartTime, At(0));
  EXPECT_EQ(data.Users[0].Privileges.at("db0"), rorozeze::ReadPrivilege);
  EXPECT_EQ(data.Databases[0].Name, "db0");
}

TEST(ErrorsTest, FormattedNotFoundIsNotTheValue) {
  // Two things share this name: the function in the outer namespace that formats a message, called
  // here with full qualification, and the plain error value in this namespace, used below. An
  // error made by the first does not compare as the second.
  errors::Error err = ::rivezara::ErrRetentionPolicyNotFound("rp");
  EXPECT_EQ(err.Text(), "retention policy not found: rp");
  EXPECT_FALSE(err.Is(ErrRetentionPolicyNotFound));
  EXPECT_EQ(ErrRetentionPolicyDurationTooLow.Text(),
            "retention policy duration must be at least 1h0m0s");
}

}  // namespace
}  // namespace rivezara::services::meta
