/*
 * Checks how a document finds a shard by id and how Restrict cuts a copy of it down to a database,
 * policy or shard. Each test starts from a fresh SnapshotFixture, whose walk order is shards 1 to
 * 5 in db0, then 6 in db1. The search tests hold FindShard and both kinds of ShardIndex to the
 * same answers. The Restrict tests go from refusals to the shards kept, and last to the records
 * around a single shard.
 */
#include <gtest/gtest.h>

#include "meta/data.h"
#include "meta/fixture_testing.h"

namespace rivezara::meta {
namespace {

using testing::SnapshotFixture;
namespace sm = ::rivezara::services::meta;

// Lists the shard ids in walk order, unsorted, so comparing with an expected list also checks that
// the order is kept.
std::vector<uint64_t> ShardIDs(const Data& d) {
  std::vector<uint64_t> ids;
  for (const auto& db : d.Databases)
    for (const auto& rp : db.RetentionPolicies)
      for (const auto& sg : rp.ShardGroups)
        for (const auto& sh : sg.Shards) ids.push_back(sh.ID);
  return ids;
}

TEST(ShardLocationTest, FindsCopiesInWalkOrder) {
  Data d = SnapshotFixture();
  Result<ShardLocationInfo> loc = d.ShardLocation(2);  // in the deleted group
  ASSERT_TRUE(loc.ok());
  EXPECT_EQ(loc->Database.Name, "db0");
  EXPECT_EQ(loc->RetentionPolicy.Name, "autogen");
  EXPECT_EQ(loc->ShardGroup.ID, 1u);
  EXPECT_TRUE(loc->ShardGroup.Deleted());
  EXPECT_EQ(loc->Shard, (sm::ShardInfo{2, {{5}}}));
  loc->Shard.Owners.clear();
  loc->Database.RetentionPolicies.clear();
  EXPECT_EQ(d, SnapshotFixture());  // copies

  // Should two shards share an id, the first in walk order is found.
  d.Databases[1].RetentionPolicies[0].ShardGroups[0].Shards[0].ID = 5;
  EXPECT_EQ(d.ShardLocation(5)->Database.Name, "db0");

  loc = d.ShardLocation(99);
  ASSERT_FALSE(loc.ok());
  EXPECT_EQ(loc.error().Text(), "shard not found for id: 99");
}

TEST(FindShardTest, PointsIntoTheDocumentInWalkOrder) {
  Data d = SnapshotFixture();
  // The duplicate is made before the indexes, because a ShardIndex records positions when it is
  // built and does not follow later edits of the ids.
  d.Databases[1].RetentionPolicies[0].ShardGroups[0].Shards[0].ID =
      5;  // shard 6 becomes a second 5
  const ShardIndex index(d);
  // The ids are out of order, and 0 and 99 match no shard. They widen the range to 0..99, so every
  // shard here gets past the range check to the map probe.
  const std::vector<uint64_t> asked = {5, 2, 4, 3, 1, 0, 99};
  const ShardIndex limited(d, asked);
  const struct {
    uint64_t id;
    size_t db, rp, group, shard;
  } found[] = {
      {1, 0, 0, 0, 0}, {2, 0, 0, 0, 1},  // in the deleted group
      {3, 0, 0, 1, 0},                   // in the truncated group
      {4, 0, 0, 2, 0}, {5, 0, 1, 0, 0},  // the first 5 in walk order
  };
  for (const auto& c : found) {
    const sm::DatabaseInfo& db = d.Databases[c.db];
    const sm::RetentionPolicyInfo& rp = db.RetentionPolicies[c.rp];
    const sm::ShardGroupInfo& sg = rp.ShardGroups[c.group];
    for (const Result<ShardRef>& ref : {d.FindShard(c.id), index.Find(c.id), limited.Find(c.id)}) {
      ASSERT_TRUE(ref.ok()) << c.id;
      // Addresses are compared, not values, so a ref to an equal record outside d would fail.
      EXPECT_EQ(ref->Database, &db) << c.id;
      EXPECT_EQ(ref->RetentionPolicy, &rp) << c.id;
      EXPECT_EQ(ref->ShardGroup, &sg) << c.id;
      EXPECT_EQ(ref->Shard, &sg.Shards[c.shard]) << c.id;
    }
  }
  // Shard 6 was renamed to 5, so no id 6 is left. 0 and 99 were asked for, but their unplaced
  // entries were erased at the end of construction, so Find fails as for an id never asked for.
  for (uint64_t id : {0, 6, 99}) {
    for (const Result<ShardRef>& ref : {d.FindShard(id), index.Find(id), limited.Find(id)}) {
      ASSERT_FALSE(ref.ok()) << id;
      EXPECT_EQ(ref.error().Text(), "shard not found for id: " + std::to_string(id));
    }
  }

  // An index of a few ids knows those alone: the document's other shards are not found.
  const std::vector<uint64_t> few = {3, 5};
  // The range is 3..5: shards 1 and 2 fall to the comparison, 4 lies inside it and falls to the
  // probe, and the second 5 finds its entry already placed.
  const ShardIndex two(d, few);
  EXPECT_EQ(two.Find(3)->Shard, &d.Databases[0].RetentionPolicies[0].ShardGroups[1].Shards[0]);
  EXPECT_EQ(two.Find(5)->Shard, &d.Databases[0].RetentionPolicies[1].ShardGroups[0].Shards[0]);
  for (uint64_t id : {1, 2, 4}) EXPECT_FALSE(two.Find(id).ok()) << id;
  // With no ids the constructor returns before it dereferences the smallest and largest, which an
  // empty list does not have.
  EXPECT_FALSE(ShardIndex(d, {}).Find(1).ok());
}

TEST(RestrictTest, Errors) {
  const Data d = SnapshotFixture();
  // The rows also fix the order of the checks: a policy without a database is refused before a
  // null document, and an unknown database before the shard is looked at. Shard 3 exists, but
  // under autogen, so once the copy is cut to "short" it is unknown.
  const struct {
    const Data* data;
    const char* db;
    const char* rp;
    uint64_t shard;
    const char* text;
  } cases[] = {
      {nullptr, "", "autogen", 0, "cannot limit retention policy without database"},
      {&d, "", "autogen", 1, "cannot limit retention policy without database"},
      {nullptr, "", "", 0, "data cannot be nil"},
      {nullptr, "db0", "", 0, "data cannot be nil"},
      {&d, "nope", "", 0, "unknown database 'nope'"},
      {&d, "nope", "autogen", 3, "unknown database 'nope'"},
      {&d, "db0", "long", 0, "unknown retention policy 'long' in database 'db0'"},
      {&d, "db0", "short", 3, "unknown shard '3' in \"db0\".\"short\""},
      {&d, "db0", "", 6, "unknown shard '6' in \"db0\""},  // shard 6 lives in db1
      {&d, "", "", 18446744073709551615u, "unknown shard '18446744073709551615'"},
  };
  for (const auto& c : cases) {
    Result<Data> r = Restrict(c.data, c.db, c.rp, c.shard);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error().Text(), c.text);
  }
  EXPECT_EQ(d, SnapshotFixture());
}

TEST(RestrictTest, CutsDownACopy) {
  const Data d = SnapshotFixture();
  const struct {
    // Empty names and shard 0 set no limit, so the first row keeps all six shards. In the last row
    // the shard alone decides that db1 is kept.
    const char* db;
    const char* rp;
    uint64_t shard;
    std::vector<std::string> dbs;
    std::vector<uint64_t> shards;
  } cases[] = {
      {"", "", 0, {"db0", "db1"}, {1, 2, 3, 4, 5, 6}},
      {"db0", "", 0, {"db0"}, {1, 2, 3, 4, 5}},
      {"db0", "short", 0, {"db0"}, {5}},
      {"db0", "autogen", 2, {"db0"}, {2}},
      {"db0", "", 4, {"db0"}, {4}},
      {"", "", 6, {"db1"}, {6}},
  };
  for (const auto& c : cases) {
    Result<Data> r = Restrict(&d, c.db, c.rp, c.shard);
    ASSERT_TRUE(r.ok()) << r.error().Text();
    std::vector<std::string> dbs;
    for (const auto& db : r->Databases) dbs.push_back(db.Name);
    EXPECT_EQ(dbs, c.dbs) << c.db << "/" << c.rp << "/" << c.shard;
    EXPECT_EQ(ShardIDs(*r), c.shards) << c.db << "/" << c.rp << "/" << c.shard;
    // Everything that is not a database is kept.
    EXPECT_EQ(r->DataNodes, d.DataNodes);
    EXPECT_EQ(r->Users, d.Users);
    EXPECT_EQ(r->Grants, d.Grants);
    EXPECT_EQ(r->MaxShardID, d.MaxShardID);
    EXPECT_EQ(r->Version, d.Version);
  }
  EXPECT_EQ(*Restrict(&d, "", "", 0), d);  // a full copy
  EXPECT_EQ(d, SnapshotFixture());
}

// Cutting to shard 1 drops its sibling 2 and the other groups and policies, while the records
// around it keep their own fields, the deletion time included.
TEST(RestrictTest, ShardKeepsItsRecordsAsTheyWere) {
  const Data d = SnapshotFixture();
  Result<Data> r = Restrict(&d, "", "", 1);
  ASSERT_TRUE(r.ok());
  const sm::DatabaseInfo& db = r->Databases.at(0);
  EXPECT_EQ(db.DefaultRetentionPolicy, "autogen");
  EXPECT_EQ(db.ContinuousQueries, d.Databases[0].ContinuousQueries);
  const sm::RetentionPolicyInfo& rp = db.RetentionPolicies.at(0);
  EXPECT_EQ(rp.ReplicaN, 2);
  EXPECT_EQ(rp.Subscriptions, d.Databases[0].RetentionPolicies[0].Subscriptions);
  const sm::ShardGroupInfo& sg = rp.ShardGroups.at(0);
  EXPECT_EQ(sg.DeletedAt, d.Databases[0].RetentionPolicies[0].ShardGroups[0].DeletedAt);
  EXPECT_EQ(sg.EndTime, d.Databases[0].RetentionPolicies[0].ShardGroups[0].EndTime);
  EXPECT_EQ(sg.Shards, (std::vector<sm::ShardInfo>{{1, {{4}, {5}}}}));

  // The cut-down copy goes through the snapshot unchanged.
  Data back;
  ASSERT_FALSE(back.UnmarshalBinary(*r->MarshalBinary()));
  EXPECT_EQ(back.Databases, r->Databases);
}

}  // namespace
}  // namespace rivezara::meta
