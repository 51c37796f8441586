/*
 * Checks the import of databases from one catalogue into another, and from a catalogue into
 * itself. Source() builds the same small catalogue for the tests, with shard ids 1 to 8 so that
 * each new id can be worked out from the old one and the target's counter. The tests follow the
 * ways through ImportData: one database, one policy, the catalogue as its own source, the
 * failures, and the import of everything.
 */
#include <gtest/gtest.h>

#include "services/meta/data.h"
#include "services/meta/errors.h"

namespace rivezara::services::meta {
namespace {

// Group `id` covers one hour from id * 3600 seconds, so group 1 runs from 3600 to 7200 and group 2
// starts where it ends. Each shard gets owners 1 and 2, which lets a test see that the import
// clears them.
ShardGroupInfo Group(uint64_t id, std::vector<uint64_t> shards) {
  ShardGroupInfo g;
  g.ID = id;
  g.StartTime = Time::FromUnix(static_cast<int64_t>(id) * 3600, 0);
  g.EndTime = Time::FromUnix(static_cast<int64_t>(id + 1) * 3600, 0);
  for (uint64_t s : shards) g.Shards.push_back({s, {{1}, {2}}});
  return g;
}

// "db": policies "a" (groups 1 [shards 1, 2], 2 [3, 4]; deleted group 2) and "b" (groups
// 3 [5, 6], 4 [7, 8]), default "b", one continuous query; "other"; "_internal".
Data Source() {
  Data s;
  RetentionPolicyInfo a = NewRetentionPolicyInfo("a");
  a.ShardGroups = {Group(1, {1, 2}), Group(2, {3, 4})};
  // A deleted group is included to show that the import keeps it, with its deletion time, and
  // still gives it a new id.
  a.ShardGroups[1].DeletedAt = Time::FromUnix(99, 0);
  a.Subscriptions = {{"s", "ALL", {"udp://h:1"}}};
  RetentionPolicyInfo b = NewRetentionPolicyInfo("b");
  b.ShardGroups = {Group(3, {5, 6}), Group(4, {7, 8})};
  s.Databases = {{"db", "b", {a, b}, {{"cq", "SELECT 1"}}},
                 {"other", "", {NewRetentionPolicyInfo("o")}, {}},
                 {"_internal", "", {}, {}}};
  return s;
}

TEST(ImportTest, OneDatabaseUnderFreshIds) {
  Data d;
  // Counters above zero make old and new ids differ: groups go on from 11 and shards from 21.
  d.MaxShardGroupID = 10;
  d.MaxShardID = 20;
  const Data src = Source();
  Result<ImportResult> r = d.ImportData(src, "db", "", "", "");
  ASSERT_TRUE(r.ok()) << r.error().Text();
  EXPECT_EQ(r->Databases, std::vector<std::string>{"db"});
  ASSERT_EQ(r->ShardIDs.size(), 8u);
  // Shards are numbered in list order, across policies, so old shard 1 becomes 21 and old shard 8
  // becomes 28.
  for (uint64_t old = 1; old <= 8; ++old) EXPECT_EQ(r->ShardIDs.at(old), old + 20);

  const DatabaseInfo& db = d.Databases.at(0);
  EXPECT_EQ(db.DefaultRetentionPolicy, "b");
  // The source database has one continuous query, which the import leaves behind.
  EXPECT_TRUE(db.ContinuousQueries.empty());
  std::vector<uint64_t> groups, shards;
  for (const RetentionPolicyInfo& rp : db.RetentionPolicies) {
    for (const ShardGroupInfo& g : rp.ShardGroups) {
      groups.push_back(g.ID);
      for (const ShardInfo& s : g.Shards) {
        shards.push_back(s.ID);
        EXPECT_TRUE(s.Owners.empty());
      }
    }
  }
  EXPECT_EQ(groups, (std::vector<uint64_t>{11, 12, 13, 14}));
  EXPECT_EQ(shards, (std::vector<uint64_t>{21, 22, 23, 24, 25, 26, 27, 28}));
  EXPECT_EQ(db.RetentionPolicies[0].ShardGroups[1].DeletedAt, Time::FromUnix(99, 0));
  EXPECT_EQ(db.RetentionPolicies[0].Subscriptions.size(), 1u);
  EXPECT_EQ(d.MaxShardGroupID, 14u);
  EXPECT_EQ(d.MaxShardID, 28u);
  // The new ids are written to copies, so the source still equals a freshly built one.
  EXPECT_EQ(src, Source());

  // Again under its own name: refused, with a fresh error of the value's text.
  Result<ImportResult> again = d.ImportData(src, "db", "", "", "");
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().Text(), "database already exists");
  EXPECT_FALSE(again.error() == ErrDatabaseExists);
  // The refusal comes before anything is created, so the count stays at one.
  EXPECT_EQ(d.Databases.size(), 1u);
}

TEST(ImportTest, OnePolicyUnderNewNames) {
  Data d;
  Result<ImportResult> r = d.ImportData(Source(), "db", "copy", "a", "a2");
  ASSERT_TRUE(r.ok()) << r.error().Text();
  EXPECT_EQ(r->Databases, std::vector<std::string>{"copy"});
  const DatabaseInfo& db = d.Databases.at(0);
  EXPECT_EQ(db.Name, "copy");
  // The default follows the renamed policy, although the source's default was "b".
  EXPECT_EQ(db.DefaultRetentionPolicy, "a2");
  ASSERT_EQ(db.RetentionPolicies.size(), 1u);
  EXPECT_EQ(db.RetentionPolicies[0].Name, "a2");
  // Only policy "a" is taken, so the map holds its shards 1 to 4 and none of "b".
  EXPECT_EQ(r->ShardIDs.size(), 4u);
}

// A catalogue is its own backup when a database is copied under a new name.
TEST(ImportTest, FromTheCatalogueItself) {
  Data d = Source();
  d.Databases.shrink_to_fit();  // the new database cannot fit in place
  // Source() sets shard ids without moving the counter, so it is raised here to the highest id in
  // use; the copies then get 9 to 16.
  d.MaxShardID = 8;
  Result<ImportResult> r = d.ImportData(d, "db", "copy", "", "");
  ASSERT_TRUE(r.ok()) << r.error().Text();
  ASSERT_EQ(d.Databases.size(), 4u);
  const DatabaseInfo& copy = d.Databases[3];
  EXPECT_EQ(copy.Name, "copy");
  EXPECT_EQ(copy.DefaultRetentionPolicy, "b");
  ASSERT_EQ(copy.RetentionPolicies.size(), 2u);
  EXPECT_EQ(copy.RetentionPolicies[1].ShardGroups[1].Shards[1].ID, 16u);
  EXPECT_EQ(r->ShardIDs.at(8), 16u);
  // The original keeps its id 8 while its copy has 16.
  EXPECT_EQ(d.Databases[0].RetentionPolicies[1].ShardGroups[1].Shards[1].ID, 8u);
}

// The rows fail at successive steps: finding the source database, creating the target, and finding
// the policy. The last comes after the creation, so one database is left.
TEST(ImportTest, Failures) {
  const struct {
    std::string db, restore_db, rp;
    std::string err;
    size_t databases_left;
  } cases[] = {
      {"nope", "", "", "imported metadata does not have datbase named nope", 0},
      {"db", std::string(256, 'n'), "", "name too long", 0},
      {"db", "", "zz", "retention Policy not found in meta backup: db.zz", 1},
  };
  for (const auto& c : cases) {
    // A new catalogue for each row, so the count reflects that import alone.
    Data d;
    Result<ImportResult> r = d.ImportData(Source(), c.db, c.restore_db, c.rp, "");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().Text(), c.err);
    EXPECT_EQ(d.Databases.size(), c.databases_left) << c.err;
  }
}

TEST(ImportTest, EveryDatabaseButInternal) {
  Data d;
  Result<ImportResult> r = d.ImportData(Source(), "", "", "", "");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->Databases, (std::vector<std::string>{"db", "other"}));
  // Named, "_internal" comes too.
  ASSERT_TRUE(d.ImportData(Source(), "_internal", "", "", "").ok());
  // "db" and "other" from the first import, and "_internal" from the second.
  EXPECT_EQ(d.Databases.size(), 3u);

  Data only;
  only.Databases = {{"_internal", "", {}, {}}};
  // A source holding only "_internal" is a success with nothing imported, not an error.
  r = Data().ImportData(only, "", "", "", "");
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r->Databases.empty());
  EXPECT_TRUE(r->ShardIDs.empty());
}

}  // namespace
}  // namespace rivezara::services::meta
