/*
 * Checks where CreateShardGroup places shards, when it refuses or adds nothing, and which groups
 * pruning removes. Cluster builds a small document with one policy, and each test sets the
 * counters, node states or deletion times it needs before the call. OwnersOf then reduces a group
 * to its node ids, so that placements compare as plain lists.
 */
#include <gtest/gtest.h>

#include "meta/data.h"
#include "meta/errors.h"
#include "meta/fixture_testing.h"

namespace rivezara::meta {
namespace {

namespace sm = ::rivezara::services::meta;

using OwnerLists = std::vector<std::vector<uint64_t>>;

// Data nodes 1..n (those in `passive` passive); "db"/"rp" with the given replica count and
// 7-day groups.
Data Cluster(uint64_t n, int64_t replica, std::vector<uint64_t> passive = {}) {
  Data d;
  for (uint64_t id = 1; id <= n; ++id) {
    bool p = std::find(passive.begin(), passive.end(), id) != passive.end();
    d.DataNodes.push_back({id, "", "h" + std::to_string(id), p, {}});
  }
  sm::RetentionPolicyInfo rp = sm::NewRetentionPolicyInfo("rp");
  rp.ReplicaN = replica;
  rp.ShardGroupDuration = 7 * sm::kDay;
  d.Databases = {testing::Database("db", "rp", {rp})};
  return d;
}

OwnerLists OwnersOf(const sm::ShardGroupInfo& g) {
  OwnerLists out;
  for (const sm::ShardInfo& s : g.Shards) {
    out.emplace_back();
    for (const sm::ShardOwner& o : s.Owners) out.back().push_back(o.NodeID);
  }
  return out;
}

// For valid literals only, as the parse result is dereferenced without a look at its error.
sm::Time At(const char* t) { return *time::ParseRFC3339(t); }

TEST(CreateShardGroupTest, Placement) {
  struct Case {
    const char* name;
    uint64_t nodes;
    int64_t replica;
    std::vector<uint64_t> passive;
    uint64_t index;
    bool balance;
    OwnerLists want;
  };
  // The index is taken modulo all nodes, passive ones included: in "passive skipped", 1 % 3 = 1
  // lands on passive node 2, moves on to node 3 and then wraps to 1. In "negative replica as 1", 7
  // % 3 = 1 starts at node 2.
  const Case cases[] = {
      {"round-robin from Index", 4, 2, {}, 5, false, {{2, 3}, {4, 1}}},
      {"one shard, a node idle", 4, 3, {}, 0, false, {{1, 2, 3}}},
      {"balanced", 4, 3, {}, 0, true, {{1, 2, 3}, {4, 1, 2}, {3, 4, 1}, {2, 3, 4}}},
      {"balanced, even", 4, 2, {}, 0, true, {{1, 2}, {3, 4}}},
      {"passive skipped", 3, 2, {2}, 1, false, {{3, 1}}},
      {"replica 0 as 1", 3, 0, {}, 0, false, {{1}, {2}, {3}}},
      {"negative replica as 1", 3, -2, {}, 7, false, {{2}, {3}, {1}}},
      {"replica capped", 3, 5, {}, 0, false, {{1, 2, 3}}},
  };
  for (const Case& c : cases) {
    Data d = Cluster(c.nodes, c.replica, c.passive);
    d.Index = c.index;
    // Nonzero counters show that new ids continue from them: group 4, and shards from 11.
    d.MaxShardGroupID = 3;
    d.MaxShardID = 10;
    ASSERT_FALSE(d.CreateShardGroup("db", "rp", At("2021-01-07T12:00:00Z"), c.balance)) << c.name;
    const auto& groups = d.Databases[0].RetentionPolicies[0].ShardGroups;
    ASSERT_EQ(groups.size(), 1u) << c.name;
    const sm::ShardGroupInfo& g = groups[0];
    EXPECT_EQ(OwnersOf(g), c.want) << c.name;
    EXPECT_EQ(g.ID, 4u);
    EXPECT_EQ(g.Shards.front().ID, 11u);
    EXPECT_EQ(d.MaxShardID, 10 + c.want.size());
    // A Thursday: the 7-day group runs Monday to Monday.
    EXPECT_EQ(g.StartTime, At("2021-01-04T00:00:00Z"));
    EXPECT_EQ(g.EndTime, At("2021-01-11T00:00:00Z"));
    EXPECT_FALSE(g.Deleted() || g.Truncated());
  }
}

TEST(CreateShardGroupTest, RefusalsAndExistingGroups) {
  // Both nodes exist but are passive, which counts as having none.
  Data d = Cluster(2, 1, {1, 2});
  EXPECT_EQ(d.CreateShardGroup("db", "rp", sm::Time::FromUnix(0, 0), false), ErrNoDataNodes);
  d = Cluster(2, 1);
  EXPECT_EQ(d.CreateShardGroup("x", "rp", sm::Time::FromUnix(0, 0), false).Text(),
            "database not found: x");
  EXPECT_EQ(d.CreateShardGroup("db", "", sm::Time::FromUnix(0, 0), false).Text(),
            "retention policy not found: ");
  // The refusals came before any group id was taken.
  EXPECT_EQ(d.MaxShardGroupID, 0u);

  ASSERT_FALSE(d.CreateShardGroup("db", "rp", At("2021-01-07T12:00:00Z"), false));
  // January 10 lies in the week made for January 7, so nothing is added, balanced or not.
  ASSERT_FALSE(d.CreateShardGroup("db", "rp", At("2021-01-10T12:00:00Z"), true));
  auto& groups = d.Databases[0].RetentionPolicies[0].ShardGroups;
  EXPECT_EQ(groups.size(), 1u);
  d.TruncateShardGroups(At("2021-01-06T00:00:00Z"));
  // Cut off at January 6, the first group no longer covers January 7, so the same call now adds a
  // second one.
  ASSERT_FALSE(d.CreateShardGroup("db", "rp", At("2021-01-07T12:00:00Z"), false));
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[1].ID, 2u);

  // Ends past the largest time are capped.
  ASSERT_FALSE(d.CreateShardGroup("db", "rp", At("2262-04-11T00:00:00Z"), false));
  // INT64_MAX nanoseconds after 1970 fall on 2262-04-11 itself, while the full week would end on
  // April 14.
  EXPECT_EQ(groups.back().EndTime, sm::Time::FromUnixNano(INT64_MAX));
}

TEST(ShardGroupsTest, PruneAndGcd) {
  Data d = Cluster(1, 1);
  auto& groups = d.Databases[0].RetentionPolicies[0].ShardGroups;
  groups = {testing::Group(1, 0, 10, {}), testing::Group(2, 10, 20, {}),
            testing::Group(3, 20, 30, {})};
  // Groups 1 and 3 are deleted, 2 is not. At 50 neither deletion time is earlier; at 51 group 3
  // goes, and group 1, deleted at 100, stays.
  groups[0].DeletedAt = sm::Time::FromUnix(100, 0);
  groups[2].DeletedAt = sm::Time::FromUnix(50, 0);
  EXPECT_FALSE(d.PruneShardGroups(sm::Time::FromUnix(50, 0)));  // equal: kept
  EXPECT_TRUE(d.PruneShardGroups(sm::Time::FromUnix(51, 0)));
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].ID, 1u);
  EXPECT_EQ(groups[1].ID, 2u);

  // Each row holds the two arguments and the result; gcd with one zero is the other number, and of
  // two zeros 0.
  const uint64_t g[][3] = {{4, 3, 1}, {4, 2, 2}, {6, 4, 2}, {0, 5, 5}, {5, 0, 5}, {0, 0, 0}};
  for (const auto& c : g) EXPECT_EQ(gcd(c[0], c[1]), c[2]) << c[0] << " " << c[1];
}

}  // namespace
}  // namespace rivezara::meta
