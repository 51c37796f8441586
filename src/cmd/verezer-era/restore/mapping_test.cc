#include "cmd/verezer-era/restore/mapping.h"

#include <gtest/gtest.h>

#include "cmd/verezer-era/restore/fixture_testing.h"

namespace rivezara::cmd::verezer_era::restore {
namespace {

using testing::Doc;
using testing::G;

meta::control::RestoreMetaOptions Opts(std::string db = "", std::string rp = "",
                                       std::string newdb = "", std::string newrp = "",
                                       uint64_t shard = 0) {
  meta::control::RestoreMetaOptions o;
  o.ShardID = shard;
  o.Database = db;
  o.RetentionPolicy = rp;
  o.NewDatabase = newdb;
  o.NewRetentionPolicy = newrp;
  return o;
}

TEST(MapShardIDs, PairsGroupsByTimesAndShardsByPosition) {
  // Two groups start together, one truncated; a third differs in its shard count; a fourth
  // has no counterpart.
  meta::Data old =
      Doc("db", "rp",
          {G(1, 0, 100, {1, 2}), G(2, 0, 100, {3}, 50), G(3, 200, 300, {4}), G(4, 400, 500, {5})});
  meta::Data imported = Doc(
      "db", "rp", {G(13, 200, 300, {40, 41}), G(12, 0, 100, {30}, 50), G(11, 0, 100, {10, 20})});
  ShardMap got = mapShardIDs(old, imported, Opts());
  EXPECT_EQ(got, (ShardMap{{1, 10}, {2, 20}, {3, 30}}));
  // The imported policy's groups are now in shard group order.
  const auto& groups = imported.Databases[0].RetentionPolicies[0].ShardGroups;
  EXPECT_EQ(groups[0].ID, 12u);
  EXPECT_EQ(groups[2].ID, 13u);
}

// Where the import holds a name or a group's times more than once, the first of them in
// list order (groups: in shard group order) takes the backed-up shards.
TEST(MapShardIDs, RepeatedNamesAndTimesPairWithTheFirst) {
  meta::Data old = Doc("db", "rp", {G(1, 0, 100, {1}), G(2, 0, 1000, {2})});
  auto joined = [](meta::Data a, const meta::Data& b) {
    a.Databases.insert(a.Databases.end(), b.Databases.begin(), b.Databases.end());
    return a;
  };
  auto twoPolicies = [](meta::Data a, const meta::Data& b) {
    const auto& more = b.Databases[0].RetentionPolicies;
    auto& rps = a.Databases[0].RetentionPolicies;
    rps.insert(rps.end(), more.begin(), more.end());
    return a;
  };
  struct Case {
    std::string name;
    meta::Data imported;
    ShardMap want;
  };
  std::vector<Case> cases = {
      {"a database name twice",
       joined(Doc("db", "rp", {G(9, 0, 100, {9})}), Doc("db", "rp", {G(8, 0, 1000, {8})})),
       {{1, 9}}},
      {"a policy name twice",
       twoPolicies(Doc("db", "rp", {G(9, 0, 1000, {9})}), Doc("db", "rp", {G(8, 0, 100, {8})})),
       {{2, 9}}},
      {"groups of the same times",
       Doc("db", "rp", {G(9, 0, 100, {9}), G(8, 0, 100, {8}), G(7, 0, 1000, {7})}),
       {{1, 9}, {2, 7}}},
      // In shard group order the group that ends first comes first, though it starts later.
      {"a group inside another",
       Doc("db", "rp", {G(7, 0, 1000, {7}), G(9, 10, 100, {9}), G(8, 0, 100, {8})}),
       {{1, 8}, {2, 7}}},
  };
  for (Case& c : cases) EXPECT_EQ(mapShardIDs(old, c.imported, Opts()), c.want) << c.name;
}

TEST(MapShardIDs, OptionsLimitAndRename) {
  meta::Data old = Doc("db", "rp", {G(1, 0, 100, {1}), G(2, 100, 200, {2, 3})});
  struct Case {
    std::string name;
    meta::Data imported;
    meta::control::RestoreMetaOptions opts;
    ShardMap want;
  };
  std::vector<Case> cases = {
      {"renamed database", Doc("db2", "rp", {G(9, 0, 100, {9})}), Opts("db", "", "db2"), {{1, 9}}},
      {"renamed policy",
       Doc("db", "rp2", {G(9, 0, 100, {9})}),
       Opts("db", "rp", "", "rp2"),
       {{1, 9}}},
      {"new names unused without a database",
       Doc("db2", "rp", {G(9, 0, 100, {9})}),
       Opts("", "", "db2"),
       {}},
      {"database not backed up", Doc("db", "rp", {G(9, 0, 100, {9})}), Opts("other"), {}},
      {"policy not backed up", Doc("db", "rp", {G(9, 0, 100, {9})}), Opts("db", "other"), {}},
      // The import of one shard makes a group of that shard alone.
      {"one shard of its group",
       Doc("copy", "rp", {G(9, 100, 200, {9})}),
       Opts("db", "", "copy", "", 3),
       {{3, 9}}},
      {"one shard without a database",
       Doc("db", "rp", {G(9, 100, 200, {9})}),
       Opts("", "", "", "", 2),
       {{2, 9}}},
      {"shard not backed up",
       Doc("copy", "rp", {G(9, 100, 200, {9})}),
       Opts("db", "", "copy", "", 7),
       {}},
  };
  for (Case& c : cases) EXPECT_EQ(mapShardIDs(old, c.imported, c.opts), c.want) << c.name;
}

TEST(SameShard, NeedsSameNamesGroupAndPosition) {
  meta::Data backedUp = Doc("db", "rp", {G(1, 0, 100, {1, 2})});
  auto same = [&](const meta::Data& cluster) { return sameShard(cluster, backedUp, 2, Opts()); };
  EXPECT_TRUE(same(Doc("db", "rp", {G(1, 0, 100, {1, 2})})));
  EXPECT_FALSE(same(Doc("db", "rp", {G(7, 0, 100, {1, 2})})));
  EXPECT_FALSE(same(Doc("db", "rp", {G(1, 0, 100, {2, 1})})));
  EXPECT_FALSE(same(Doc("db", "other", {G(1, 0, 100, {1, 2})})));
  EXPECT_FALSE(same(Doc("db", "rp", {G(1, 0, 200, {1, 2})})));
  EXPECT_FALSE(same(Doc("db", "rp", {G(1, 0, 100, {1})})));
  // A repeated id: its first place in the group decides.
  EXPECT_FALSE(same(Doc("db", "rp", {G(1, 0, 100, {2, 2})})));
  EXPECT_TRUE(same(Doc("db", "rp", {G(1, 0, 100, {1, 2, 2})})));
}

// With a new name the shard must already be at the renamed place; the live shard under
// the old names is not where the restore writes.
TEST(SameShard, NewNamesNameThePlaceCompared) {
  meta::Data backedUp = Doc("db", "rp", {G(1, 0, 100, {1, 2})});
  struct Case {
    const char* live_db;
    const char* live_rp;
    meta::control::RestoreMetaOptions opts;
    bool want;
  };
  const Case cases[] = {
      {"db", "rp", Opts("db", "", "copy"), false},
      {"db", "rp", Opts("db", "rp", "", "other"), false},
      {"db", "rp", Opts("db", "rp", "copy", "other"), false},
      {"db", "rp", Opts("db", "rp", "db", "rp"), true},
      {"copy", "rp", Opts("db", "", "copy"), true},
      {"db", "other", Opts("db", "rp", "", "other"), true},
      {"copy", "rp", Opts("db"), false},
  };
  for (const Case& c : cases) {
    meta::Data live = Doc(c.live_db, c.live_rp, {G(1, 0, 100, {1, 2})});
    EXPECT_EQ(sameShard(live, backedUp, 2, c.opts), c.want)
        << c.live_db << "." << c.live_rp << " newdb " << c.opts.NewDatabase << " newrp "
        << c.opts.NewRetentionPolicy;
  }
}

}  // namespace
}  // namespace rivezara::cmd::verezer_era::restore
