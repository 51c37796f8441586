/*
 * Checks planUploads against a small cluster document whose shard map covers the cases side by
 * side: a shard found, one whose ID occurs twice, a backup entry that is empty or absent, and a
 * new shard the document lacks. Pointers are compared rather than contents, which shows that the
 * plan refers into the maps and document passed in and copies nothing.
 */
#include "cmd/verezer-era/restore/upload_plan.h"

#include <gtest/gtest.h>

#include "cmd/verezer-era/restore/fixture_testing.h"

namespace rivezara::cmd::verezer_era::restore {
namespace {

using testing::Doc;
using testing::G;
namespace sm = services::meta;

// Only the ID and size vary between entries, since planUploads looks at nothing else in them.
backup_util::Entry E(uint64_t id, int64_t size) {
  return {"db", "rp", id, "b.s" + std::to_string(id) + ".tar.gz", size, 0};
}

TEST(PlanUploads, EntriesAndNewShardsInMapOrder) {
  // New shard 20 also sits in a later database: the first in walk order is the one.
  meta::Data cluster = Doc("db", "rp", {G(7, 0, 100, {10, 20}), G(8, 100, 200, {30})});
  cluster.Databases.push_back(Doc("later", "rp", {G(9, 0, 100, {20})}).Databases[0]);
  // Shard 3 has an entry of size 0 and shard 4 has none; both must come out without an Entry.
  const std::map<uint64_t, backup_util::Entry> shards = {
      {1, E(1, 10)}, {2, E(2, 20)}, {3, E(3, 0)}, {5, E(5, 50)}, {6, E(6, 60)}};
  // Three old shards map to 10, but only 6 has data, so 10 must still be found for it after 3 and
  // 4 were skipped. 99 is in no group.
  const ShardMap map = {{1, 30}, {2, 20}, {3, 10}, {4, 10}, {5, 99}, {6, 10}};
  const std::vector<Upload> plan = planUploads(map, shards, cluster);

  const sm::RetentionPolicyInfo& rp = cluster.Databases[0].RetentionPolicies[0];
  const struct {
    uint64_t oldID, newID;
    bool entry;               // false: no data (size 0, or no entry)
    const sm::ShardInfo* to;  // null: not found
  } want[] = {
      {1, 30, true, &rp.ShardGroups[1].Shards[0]},
      {2, 20, true, &rp.ShardGroups[0].Shards[1]},
      {3, 10, false, nullptr},
      {4, 10, false, nullptr},
      {5, 99, true, nullptr},
      {6, 10, true, &rp.ShardGroups[0].Shards[0]},
  };
  ASSERT_EQ(plan.size(), std::size(want));
  for (size_t i = 0; i < plan.size(); ++i) {
    const Upload& up = plan[i];
    const auto& w = want[i];
    EXPECT_EQ(up.OldID, w.oldID);
    EXPECT_EQ(up.NewID, w.newID);
    if (!w.entry) {
      EXPECT_EQ(up.Entry, nullptr) << w.oldID;
      // To is not looked up without an entry, so there is nothing further to compare.
      continue;
    }
    ASSERT_EQ(up.Entry, &shards.at(w.oldID));
    if (w.to == nullptr) {
      ASSERT_FALSE(up.To.ok()) << w.oldID;
      EXPECT_EQ(up.To.error().Text(), "shard not found for id: 99");
      continue;
    }
    ASSERT_TRUE(up.To.ok()) << w.oldID;
    EXPECT_EQ(up.To->Shard, w.to) << w.oldID;
    EXPECT_EQ(up.To->Database->Name, "db") << w.oldID;
    EXPECT_EQ(up.To->RetentionPolicy, &rp) << w.oldID;
  }
}

}  // namespace
}  // namespace rivezara::cmd::verezer_era::restore
