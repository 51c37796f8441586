/*
 * Exercises the life of shard groups in the catalogue: how their bounds are computed, then
 * creation, lookup, deletion, truncation and expiry. Most tests build a Data with one database and
 * one policy, put groups into it by hand or through CreateShardGroup, and look at the list inside
 * that policy afterwards. Times are small Unix seconds where only their order matters and calendar
 * dates where alignment does. Deleted groups stay in the list, so several checks count them or
 * reach them by index.
 */
#include <gtest/gtest.h>

#include <limits>

#include "services/meta/data.h"
#include "services/meta/errors.h"

namespace rivezara::services::meta {
namespace {

// The parse result is used unchecked, so pass only well-formed text.
Time At(const char* rfc3339) { return *time::ParseRFC3339(rfc3339); }
Time Unix(int64_t s) { return Time::FromUnix(s, 0); }

// Database "db" with policy "rp" of the given group duration (the default policy).
Data WithPolicy(int64_t sgd, int64_t duration = 0) {
  // The id counters keep their initial 0, and the policy starts without groups. The default
  // duration of 0 means that groups do not expire.
  Data d;
  RetentionPolicyInfo rp = NewRetentionPolicyInfo("rp");
  rp.ShardGroupDuration = sgd;
  rp.Duration = duration;
  d.Databases = {{"db", "rp", {rp}, {}}};
  return d;
}

// The only shard has the same id as the group, so DropShard(2) hits the group made with id 2.
// DeletedAt and TruncatedAt stay unset, which makes the group live.
ShardGroupInfo Group(uint64_t id, int64_t start, int64_t end) {
  ShardGroupInfo g;
  g.ID = id;
  g.StartTime = Unix(start);
  g.EndTime = Unix(end);
  g.Shards = {{id, {}}};
  return g;
}

// Serves both as the last time that fits in int64 nanoseconds, in April 2262, and as the longest
// retention.
const int64_t kMax = std::numeric_limits<int64_t>::max();

// January 1 of year one is a Monday in the Gregorian calendar carried backwards, so spans of seven
// days counted from it start on Mondays. The group from 2262-04-07 would end on 04-14, past the
// last int64 nanosecond, and its end is capped there. With a duration of 0, start and end are both
// the time itself.
TEST(ShardGroupBoundsTest, CountedFromYearOneAndCapped) {
  const struct {
    Time t;
    // In nanoseconds: the rows with 1 end one nanosecond after they start.
    int64_t sgd;
    Time start, end;
  } cases[] = {
      // A Thursday: 7-day groups start on the Monday before.
      {At("2021-01-07T12:00:00Z"), 7 * kDay, At("2021-01-04T00:00:00Z"),
       At("2021-01-11T00:00:00Z")},
      {At("2021-01-07T12:00:00Z"), kDay, At("2021-01-07T00:00:00Z"), At("2021-01-08T00:00:00Z")},
      {At("1969-12-31T23:30:00Z"), kHour, At("1969-12-31T23:00:00Z"), Unix(0)},
      {At("2021-01-07T12:34:56Z"), 0, At("2021-01-07T12:34:56Z"), At("2021-01-07T12:34:56Z")},
      {At("2262-04-11T23:00:00Z"), 7 * kDay, At("2262-04-07T00:00:00Z"), Time::FromUnixNano(kMax)},
      {Time::FromUnixNano(kMax - 2), 1, Time::FromUnixNano(kMax - 2), Time::FromUnixNano(kMax - 1)},
      {Time::FromUnixNano(kMax - 1), 1, Time::FromUnixNano(kMax - 1), Time::FromUnixNano(kMax)},
      {At("0001-01-03T05:00:00Z"), 7 * kDay, Time(), At("0001-01-08T00:00:00Z")},
  };
  for (const auto& c : cases) {
    Time start = ShardGroupStart(c.t, c.sgd);
    EXPECT_EQ(start, c.start) << c.t.FormatRFC3339Nano();
    // The end is computed from the aligned start, as CreateShardGroup does, not from the time that
    // was asked for.
    EXPECT_EQ(ShardGroupEnd(start, c.sgd), c.end) << c.t.FormatRFC3339Nano();
  }
}

TEST(ShardGroupTest, CreateOncePerSpan) {
  Data d = WithPolicy(kDay);
  // Different starting values show that groups and shards are numbered apart: the first group
  // becomes 5 and its shard 8.
  d.MaxShardGroupID = 4;
  d.MaxShardID = 7;
  ASSERT_FALSE(d.CreateShardGroup("db", "rp", At("2021-01-07T12:00:00Z")));
  // Same day as the call before, so it succeeds without adding a group or using an id.
  ASSERT_FALSE(d.CreateShardGroup("db", "rp", At("2021-01-07T23:59:59Z")));
  // A reference to the list inside d, so the checks further down see groups added later.
  const ShardGroupInfos& groups = d.Databases[0].RetentionPolicies[0].ShardGroups;
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].ID, 5u);
  EXPECT_EQ(groups[0].Shards, (std::vector<ShardInfo>{{8, {}}}));
  EXPECT_EQ(d.MaxShardID, 8u);

  // A truncated group no longer takes the time: a new group of the same span, listed after.
  d.TruncateShardGroups(At("2021-01-07T06:00:00Z"));
  ASSERT_FALSE(d.CreateShardGroup("db", "rp", At("2021-01-07T12:00:00Z")));
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].ID, 5u);
  EXPECT_EQ(groups[1].ID, 6u);
  // The start comes from the time and the duration alone; the cut at 06:00 does not shift the new
  // group.
  EXPECT_EQ(groups[1].StartTime, groups[0].StartTime);
  // And so does a deleted one.
  ASSERT_FALSE(d.DeleteShardGroup("db", "rp", 6));
  ASSERT_FALSE(d.CreateShardGroup("db", "rp", At("2021-01-07T12:00:00Z")));
  // Three and not two, since group 6 is still listed after its deletion.
  EXPECT_EQ(groups.size(), 3u);
}

// An empty name does not fall back to the default policy, although "rp" is the default here: it
// fails like any unknown name, in all five methods.
TEST(ShardGroupTest, PolicyIsNamedExactly) {
  Data d = WithPolicy(kDay);
  for (const char* rp : {"", "nope"}) {
    std::string want = std::string("retention policy not found: ") + rp;
    EXPECT_EQ(d.CreateShardGroup("db", rp, Unix(0)).Text(), want);
    EXPECT_EQ(d.DeleteShardGroup("db", rp, 1).Text(), want);
    EXPECT_EQ(d.ShardGroups("db", rp).error().Text(), want);
    EXPECT_EQ(d.ShardGroupsByTimeRange("db", rp, Unix(0), Unix(1)).error().Text(), want);
    EXPECT_EQ(d.ShardGroupByTimestamp("db", rp, Unix(0)).error().Text(), want);
  }
  EXPECT_EQ(d.CreateShardGroup("x", "rp", Unix(0)).Text(), "database not found: x");
  EXPECT_EQ(d.DeleteShardGroup("db", "rp", 9), ErrShardGroupNotFound);
  // The failed creations above used up no group id.
  EXPECT_EQ(d.MaxShardGroupID, 0u);
}

TEST(ShardGroupTest, ListsSkipDeletedGroups) {
  Data d = WithPolicy(kHour);
  ShardGroupInfos& groups = d.Databases[0].RetentionPolicies[0].ShardGroups;
  groups = {Group(1, 0, 3600), Group(2, 3600, 7200), Group(3, 7200, 10800)};
  // Any set time marks a group as deleted, even one that lies before the group's own span.
  groups[1].DeletedAt = Unix(5);
  auto ids = [](const Result<std::vector<ShardGroupInfo>>& r) {
    std::vector<uint64_t> out;
    for (const ShardGroupInfo& g : *r) out.push_back(g.ID);
    return out;
  };
  EXPECT_EQ(ids(d.ShardGroups("db", "rp")), (std::vector<uint64_t>{1, 3}));
  // Starting exactly at the latest time is in; ending exactly at the earliest is out.
  EXPECT_EQ(ids(d.ShardGroupsByTimeRange("db", "rp", Unix(3600), Unix(7200))),
            (std::vector<uint64_t>{3}));
  // A range of a single instant still finds its group: 3599 is the last whole second of group 1.
  EXPECT_EQ(ids(d.ShardGroupsByTimeRange("db", "rp", Unix(3599), Unix(3599))),
            (std::vector<uint64_t>{1}));
  // Second 4000 lies in group 2 alone, and that one is deleted, so the result is good but holds
  // null.
  EXPECT_EQ((*d.ShardGroupByTimestamp("db", "rp", Unix(4000))), nullptr);
  // 7200 is the end of group 2 and the start of group 3. The end is exclusive, so the time belongs
  // to group 3.
  EXPECT_EQ((*d.ShardGroupByTimestamp("db", "rp", Unix(7200)))->ID, 3u);

  // Deleting again moves the time on.
  ASSERT_FALSE(d.DeleteShardGroup("db", "rp", 2));
  EXPECT_GT(groups[1].DeletedAt, Unix(5));
}

TEST(ShardGroupTest, DropShardDeletesTheGroupOfItsLastShard) {
  Data d = WithPolicy(kHour);
  ShardGroupInfos& groups = d.Databases[0].RetentionPolicies[0].ShardGroups;
  groups = {Group(1, 0, 3600), Group(2, 3600, 7200)};
  // Group 1 gets two shards so that it outlives the loss of one; group 2 keeps its single shard 2.
  groups[0].Shards = {{10, {}}, {11, {}}};
  d.MaxShardID = 11;
  d.DropShard(10);
  EXPECT_FALSE(groups[0].Deleted());
  EXPECT_EQ(groups[0].Shards, (std::vector<ShardInfo>{{11, {}}}));
  d.DropShard(2);
  EXPECT_TRUE(groups[1].Deleted());
  EXPECT_TRUE(groups[1].Shards.empty());
  // An unknown id is ignored, and no drop lowers MaxShardID.
  d.DropShard(99);
  EXPECT_EQ(d.MaxShardID, 11u);
}

TEST(ShardGroupTest, Truncate) {
  Data d = WithPolicy(kHour);
  ShardGroupInfos& groups = d.Databases[0].RetentionPolicies[0].ShardGroups;
  groups = {Group(1, 0, 100),  Group(2, 50, 200), Group(3, 150, 300), Group(4, 50, 300),
            Group(5, 50, 300), Group(6, 50, 300), Group(7, 50, 100)};
  groups[3].DeletedAt = Unix(1);
  groups[4].TruncatedAt = Unix(90);
  groups[5].TruncatedAt = Unix(120);
  groups[6].TruncatedAt = Unix(60);
  d.TruncateShardGroups(Unix(100));
  // By group, for a cut at 100: 1 has already ended; 2 is cut at 100; 3 starts later and gets its
  // own start; 4 is deleted; 5 keeps its earlier cut; 6 moves from 120 back to 100; 7 ended at 100
  // and keeps 60.
  const Time want[] = {Time(), Unix(100), Unix(150), Time(), Unix(90), Unix(100), Unix(60)};
  for (size_t i = 0; i < groups.size(); ++i) EXPECT_EQ(groups[i].TruncatedAt, want[i]) << i;
}

TEST(ShardGroupTest, ExpiredAndDeleted) {
  Data d = WithPolicy(kHour, kHour);
  RetentionPolicyInfo& rp = d.Databases[0].RetentionPolicies[0];
  rp.ShardGroups = {Group(1, 0, 3600), Group(2, 3600, 7200), Group(3, 0, 3600)};
  rp.ShardGroups[2].DeletedAt = Unix(9);
  auto ids = [](const std::vector<ShardGroupInfo*>& gs) {
    std::vector<uint64_t> out;
    for (const ShardGroupInfo* g : gs) out.push_back(g->ID);
    return out;
  };
  // Group 1 ends at 3600 and is kept for another 3600 seconds. At exactly 7200 it is not yet
  // expired; one second later it is. Group 3 has the same span but is deleted, so it appears only
  // in the deleted list.
  EXPECT_EQ(ids(rp.ExpiredShardGroups(Unix(7200))), std::vector<uint64_t>{});
  EXPECT_EQ(ids(rp.ExpiredShardGroups(Unix(7201))), (std::vector<uint64_t>{1}));
  EXPECT_EQ(ids(rp.ExpiredShardGroups(Unix(1'000'000))), (std::vector<uint64_t>{1, 2}));
  EXPECT_EQ(ids(rp.DeletedShardGroups()), (std::vector<uint64_t>{3}));
  // An end at the far future plus a long retention does not wrap into the past.
  rp.Duration = kMax;
  rp.ShardGroups[1].EndTime = Time::FromUnixNano(kMax);
  EXPECT_EQ(ids(rp.ExpiredShardGroups(Unix(1'000'000))), std::vector<uint64_t>{});
  // A duration of 0 keeps groups for ever; taken as a plain length it would make group 1 expired
  // here.
  rp.Duration = 0;
  EXPECT_EQ(ids(rp.ExpiredShardGroups(Unix(1'000'000))), std::vector<uint64_t>{});
}

}  // namespace
}  // namespace rivezara::services::meta
