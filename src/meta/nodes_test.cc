#include <gtest/gtest.h>

#include "meta/data.h"
#include "meta/errors.h"
#include "meta/fixture_testing.h"

namespace rivezara::meta {
namespace {

namespace sm = ::rivezara::services::meta;
using testing::Group;

std::vector<uint64_t> Owners(const sm::ShardInfo& s) {
  std::vector<uint64_t> out;
  for (const sm::ShardOwner& o : s.Owners) out.push_back(o.NodeID);
  return out;
}

// Data nodes 1, 2, 3 (and 4, passive, when asked). "db"/"rp" of replica count `replica`:
// group 1 with shards 1 {1, 2}, 2 {2, 3}, 3 {3}; group 2 with shard 4 {3}; group 3 without
// shards. "_internal"/"monitor" (replica count 3): group 4 with shard 5 {1, 2, 3}.
Data Cluster(int64_t replica, bool passive4 = false) {
  Data d;
  d.DataNodes = {{1, "", "h1", false, {}}, {2, "", "h2", false, {}}, {3, "", "h3", false, {}}};
  if (passive4) d.DataNodes.push_back({4, "", "h4", true, {}});
  sm::RetentionPolicyInfo rp = sm::NewRetentionPolicyInfo("rp");
  rp.ReplicaN = replica;
  rp.ShardGroups = {Group(1, 0, 10, {{1, {{1}, {2}}}, {2, {{2}, {3}}}, {3, {{3}}}}),
                    Group(2, 10, 20, {{4, {{3}}}}), Group(3, 20, 30, {})};
  sm::RetentionPolicyInfo monitor = sm::NewRetentionPolicyInfo("monitor");
  monitor.ReplicaN = 3;
  monitor.ShardGroups = {Group(4, 0, 10, {{5, {{1}, {2}, {3}}}})};
  d.Databases = {testing::Database("db", "rp", {rp}),
                 testing::Database("_internal", "monitor", {monitor})};
  return d;
}

const sm::ShardInfo& Shard(const Data& d, uint64_t id) {
  static sm::ShardInfo none;
  for (const auto& db : d.Databases)
    for (const auto& rp : db.RetentionPolicies)
      for (const auto& g : rp.ShardGroups)
        for (const auto& s : g.Shards)
          if (s.ID == id) return s;
  return none;
}

TEST(NodesTest, Membership) {
  Data d;
  ASSERT_FALSE(d.CreateDataNode("d:8088"));
  ASSERT_FALSE(d.CreateMetaNode("m:8091", "m:8089"));
  ASSERT_FALSE(d.CreateMetaNode("m:8091", "other:8089"));  // same HTTP address: kept
  ASSERT_EQ(d.MetaNodes.size(), 1u);
  EXPECT_EQ(d.MetaNodes[0], (NodeInfo{2, "m:8091", "m:8089", false, {}}));
  EXPECT_EQ(d.DataNodes[0], (NodeInfo{1, "", "d:8088", false, {}}));
  EXPECT_EQ(d.CreateMetaNode("m2:8091", "d:8088"), ErrDataNodeExists);
  EXPECT_EQ(d.CreateDataNode("m:8089"), ErrMetaNodeExists);
  EXPECT_EQ(d.MaxNodeID, 2u);

  // An existing address only takes the flag.
  ASSERT_FALSE(d.CreateDataNodeWithPassive("d:8088", true));
  EXPECT_TRUE(d.DataNode(1)->Passive);
  ASSERT_FALSE(d.CreateDataNode("d:8088"));
  EXPECT_FALSE(d.DataNode(1)->Passive);
  EXPECT_EQ(d.DataNodes.size(), 1u);

  ASSERT_FALSE(d.UpdateDataNodeWithPassive(1, "d2:8088", true));
  EXPECT_EQ(d.DataNodes[0], (NodeInfo{1, "", "d2:8088", true, {}}));
  ASSERT_FALSE(d.UpdateDataNode(1, "d3:8088"));
  EXPECT_EQ(d.DataNode(1)->TCPHost, "d3:8088");
  EXPECT_TRUE(d.DataNode(1)->Passive);
  EXPECT_EQ(d.UpdateDataNode(2, "x"), ErrNodeNotFound);  // a meta node's id
  EXPECT_EQ(d.DataNode(2), nullptr);
  EXPECT_NE(d.MetaNode(2), nullptr);

  ASSERT_FALSE(d.SetMetaNode("n:1", "n:2"));
  EXPECT_EQ(d.MetaNodes[0], (NodeInfo{2, "n:1", "n:2", false, {}}));
  ASSERT_FALSE(d.CreateMetaNode("o:1", "o:2"));
  EXPECT_EQ(d.SetMetaNode("p:1", "p:2").Text(),
            "can't set meta node when there are more than 1 in the metastore");
  EXPECT_EQ(d.DeleteMetaNode(0), ErrNodeIDRequired);
  EXPECT_EQ(d.DeleteMetaNode(1), ErrNodeNotFound);
  ASSERT_FALSE(d.DeleteMetaNode(2));
  EXPECT_EQ(d.MetaNodes.size(), 1u);
  EXPECT_EQ(Data().DeleteMetaNode(0), ErrNodeIDRequired);

  Data empty;
  ASSERT_FALSE(empty.SetMetaNode("a:1", "a:2"));  // none yet: created
  EXPECT_EQ(empty.MetaNodes[0].ID, 1u);
  EXPECT_EQ(empty.DeleteDataNode(7), ErrNodeNotFound);
  EXPECT_EQ(empty.DeleteDataNodeV2(7), ErrNodeNotFound);
}

TEST(NodesTest, DeleteDataNodeReassignsOnlyOrphansWithinTheGroup) {
  Data d = Cluster(2);
  const sm::Time before = time::Now();
  ASSERT_FALSE(d.DeleteDataNode(3));
  EXPECT_EQ(d.DataNodes.size(), 2u);
  EXPECT_EQ(Owners(Shard(d, 1)), (std::vector<uint64_t>{1, 2}));
  EXPECT_EQ(Owners(Shard(d, 2)), (std::vector<uint64_t>{2}));
  EXPECT_EQ(Owners(Shard(d, 3)), (std::vector<uint64_t>{1}));  // the least loaded of 1, 2
  EXPECT_EQ(Owners(Shard(d, 5)), (std::vector<uint64_t>{1, 2}));
  // Groups left without owners, or without shards, are stamped deleted.
  const auto& groups = d.Databases[0].RetentionPolicies[0].ShardGroups;
  EXPECT_FALSE(groups[0].Deleted());
  EXPECT_GE(groups[1].DeletedAt, before);
  EXPECT_GE(groups[2].DeletedAt, before);
  EXPECT_TRUE(Shard(d, 4).Owners.empty());
}

// Whether any shard of the document still names the node as an owner.
bool Owns(const Data& d, uint64_t node) {
  for (const auto& db : d.Databases)
    for (const auto& rp : db.RetentionPolicies)
      for (const auto& g : rp.ShardGroups)
        for (const auto& s : g.Shards)
          if (s.OwnedBy(node)) return true;
  return false;
}

TEST(NodesTest, DeleteDataNodeFallsBackToTheRemainingDataNodes) {
  // In group 1 the only other owner, node 9, left long ago: the group's counts hold no
  // data node. Tally of the remaining nodes: 1 and 2 own one shard each (shard 5), passive
  // 4 none.
  Data d = Cluster(2, /*passive4=*/true);
  auto& shards = d.Databases[0].RetentionPolicies[0].ShardGroups[0].Shards;
  shards = {{1, {{3}}}, {2, {{9}}}, {3, {{3}}}};
  ASSERT_FALSE(d.DeleteDataNode(3));
  // Active nodes first, the least loaded, ties to the smallest id; each choice counts.
  EXPECT_EQ(Owners(Shard(d, 1)), (std::vector<uint64_t>{1}));
  EXPECT_EQ(Owners(Shard(d, 3)), (std::vector<uint64_t>{2}));
  EXPECT_EQ(Owners(Shard(d, 2)), (std::vector<uint64_t>{9}));
  // Later groups lose the node too.
  EXPECT_EQ(Owners(Shard(d, 5)), (std::vector<uint64_t>{1, 2}));
  EXPECT_FALSE(Owns(d, 3));
  EXPECT_EQ(d.DataNode(3), nullptr);
}

TEST(NodesTest, DeleteDataNodeFailsOnlyWithoutDataNodesAndThenChangesNothing) {
  Data d = Cluster(2);
  d.DataNodes = {{3, "", "h3", false, {}}};
  auto& shards = d.Databases[0].RetentionPolicies[0].ShardGroups[0].Shards;
  shards = {{1, {{3}}}, {2, {{9}}}};
  const Data before = d;
  EXPECT_EQ(d.DeleteDataNode(3).Text(), "cannot reassign shard 1 due to lack of data nodes");
  EXPECT_EQ(d, before);

  // With nothing to reassign, the last data node goes.
  Data alone;
  alone.DataNodes = {{3, "", "h3", false, {}}};
  alone.Databases = {testing::Database("db", "rp", {sm::NewRetentionPolicyInfo("rp")})};
  alone.Databases[0].RetentionPolicies[0].ShardGroups = {Group(1, 0, 10, {{1, {{3}}}})};
  ASSERT_FALSE(alone.DeleteDataNode(3));
  EXPECT_TRUE(alone.DataNodes.empty());
  EXPECT_TRUE(alone.Databases[0].RetentionPolicies[0].ShardGroups[0].Deleted());
}

TEST(NodesTest, DeleteDataNodeRemovesOnlyTheLastEntry) {
  Data d = Cluster(2);
  auto& shard1 = d.Databases[0].RetentionPolicies[0].ShardGroups[0].Shards[0];
  shard1.Owners = {{3}, {1}, {3}};
  ASSERT_FALSE(d.DeleteDataNode(3));
  EXPECT_EQ(Owners(shard1), (std::vector<uint64_t>{3, 1}));
}

TEST(NodesTest, DeleteDataNodeV2) {
  struct Case {
    const char* name;
    int64_t replica;
    bool passive4;
    std::vector<uint64_t> shard2, shard3;
    int64_t internal_replica;
    std::vector<uint64_t> shard5 = {1, 2};
  };
  const Case cases[] = {
      // Tally after removing node 3: node 1 owns 2 shards, node 2 owns 3.
      {"replica 1", 1, false, {2, 1}, {1}, 2},
      {"replica 2", 2, false, {2, 1}, {1}, 2},
      // Two nodes remain, fewer than 3: the shards only lose the node.
      {"replica 3", 3, false, {2}, {}, 2},
      // A passive node is chosen only when no active one can be; it still counts.
      {"passive", 2, true, {2, 1}, {1}, 3, {1, 2, 4}},
      // A negative count never stops the placement.
      {"negative", -1, false, {2, 1}, {1}, 2},
  };
  for (const Case& c : cases) {
    Data d = Cluster(c.replica, c.passive4);
    const sm::Time before = time::Now();
    ASSERT_FALSE(d.DeleteDataNodeV2(3)) << c.name;
    EXPECT_EQ(Owners(Shard(d, 1)), (std::vector<uint64_t>{1, 2})) << c.name;
    EXPECT_EQ(Owners(Shard(d, 2)), c.shard2) << c.name;
    EXPECT_EQ(Owners(Shard(d, 3)), c.shard3) << c.name;
    // "_internal" takes the remaining node count; its shard gets a new owner only while
    // three nodes remain.
    EXPECT_EQ(d.Databases[1].RetentionPolicies[0].ReplicaN, c.internal_replica) << c.name;
    EXPECT_EQ(Owners(Shard(d, 5)), c.shard5) << c.name;
    const auto& groups = d.Databases[0].RetentionPolicies[0].ShardGroups;
    EXPECT_FALSE(groups[0].Deleted()) << c.name;
    EXPECT_GE(groups[1].DeletedAt, before) << c.name;
    EXPECT_GE(groups[2].DeletedAt, before) << c.name;
  }
}

TEST(NodesTest, DeleteDataNodeV2NeverPicksAFormerNode) {
  Data d = Cluster(2);
  // Node 9 left long ago but still owns shards; node 1 is busier.
  auto& shards = d.Databases[0].RetentionPolicies[0].ShardGroups[0].Shards;
  shards[0].Owners = {{1}, {9}};
  shards.push_back({6, {{1}, {9}}});
  ASSERT_FALSE(d.DeleteDataNodeV2(2));
  EXPECT_EQ(Owners(Shard(d, 2)), (std::vector<uint64_t>{3, 1}));
  EXPECT_EQ(Owners(Shard(d, 5)), (std::vector<uint64_t>{1, 3}));

  Data lonely = Cluster(1);
  lonely.DataNodes = {{1, "", "h1", false, {}}, {3, "", "h3", false, {}}};
  auto& s = lonely.Databases[0].RetentionPolicies[0].ShardGroups[0].Shards;
  s = {{1, {{1}, {3}}}, {2, {{3}}}};
  // Node 1 is the only one left and owns shard 1 already: the run stops there, with what
  // it changed so far.
  EXPECT_EQ(lonely.DeleteDataNodeV2(3).Text(), "cannot reassign shard 1 due to lack of data nodes");
  EXPECT_EQ(Owners(Shard(lonely, 1)), (std::vector<uint64_t>{1}));
  EXPECT_TRUE(Shard(lonely, 2).Owners.empty());
  EXPECT_EQ(lonely.DataNodes.size(), 1u);
}

TEST(NodesTest, NewOwnerChoice) {
  std::map<uint64_t, int64_t> counts = {{5, 1}, {2, 1}, {7, 0}};
  EXPECT_EQ(*newShardOwner({1, {}}, counts), 7u);
  EXPECT_EQ(*newShardOwner({1, {}}, counts), 2u);  // ties: the smallest id
  EXPECT_EQ(counts, (std::map<uint64_t, int64_t>{{2, 2}, {5, 1}, {7, 1}}));
  std::map<uint64_t, int64_t> none;
  EXPECT_EQ(newShardOwner({8, {}}, none).error().Text(),
            "cannot reassign shard 8 due to lack of data nodes");

  const NodeInfos nodes = {{2, "", "", false, {}}, {5, "", "", false, {}}, {7, "", "", true, {}}};
  EXPECT_EQ(*newShardOwner2({1, {{2}}}, counts, nodes), 5u);
  EXPECT_EQ(*newShardOwner2({1, {{2}, {5}}}, counts, nodes), 7u);
  EXPECT_EQ(newShardOwner2({9, {{2}, {5}, {7}}}, counts, nodes).error().Text(),
            "cannot reassign shard 9 due to lack of data nodes");
  EXPECT_EQ(newShardOwner2({9, {}}, {{4, 0}}, nodes).error().Text(),
            "cannot reassign shard 9 due to lack of data nodes");
}

TEST(ShardOwnersTest, PendingOwnersAndOwners) {
  Data d = Cluster(2);
  for (uint64_t s : {9, 4, 9}) ASSERT_FALSE(d.AddPendingShardOwner(2, s));
  EXPECT_EQ(d.DataNode(2)->PendingShardOwners, (std::vector<uint64_t>{4, 9}));
  EXPECT_EQ(d.AddPendingShardOwner(8, 1).Text(), "node 8 not found");
  EXPECT_TRUE(d.RemovePendingShardOwner(2, 9));
  EXPECT_FALSE(d.RemovePendingShardOwner(2, 9));
  EXPECT_FALSE(d.RemovePendingShardOwner(8, 4));

  ASSERT_FALSE(d.AddShardOwner(3, 1));
  ASSERT_FALSE(d.AddShardOwner(3, 1));
  EXPECT_EQ(Owners(Shard(d, 3)), (std::vector<uint64_t>{1, 3}));
  EXPECT_EQ(d.AddShardOwner(99, 1).Text(), "shard not found for id: 99");
  EXPECT_EQ(d.RemoveShardOwner(99, 1).Text(), "shard not found for id: 99");
  EXPECT_EQ(d.UpdateShard({99, {}}).Text(), "shard not found for id: 99");
  ASSERT_FALSE(d.RemoveShardOwner(3, 2));  // not an owner
  ASSERT_FALSE(d.RemoveShardOwner(3, 1));
  EXPECT_EQ(Owners(Shard(d, 3)), (std::vector<uint64_t>{3}));

  // The last owner takes the shard, and the group when it was its only shard.
  auto& groups = d.Databases[0].RetentionPolicies[0].ShardGroups;
  ASSERT_FALSE(d.RemoveShardOwner(4, 3));
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[1].ID, 3u);
  ASSERT_FALSE(d.RemoveShardOwner(3, 3));
  EXPECT_EQ(groups[0].Shards.size(), 2u);
  // Owned shards and unknown ids are kept; the empty group 3 stays.
  d.PruneShard(1);
  d.PruneShard(42);
  EXPECT_EQ(groups[0].Shards.size(), 2u);
  EXPECT_EQ(groups.size(), 2u);
}

TEST(DropDatabaseTest, AlsoDropsScopedPermissions) {
  Data d = testing::SnapshotFixture();
  ASSERT_FALSE(d.DropDatabase("db1"));
  ASSERT_FALSE(d.DropDatabase("gone"));
  EXPECT_EQ(d.Database("db1"), nullptr);
  EXPECT_EQ(d.Users[0].Permissions.count("db1"), 0u);
  EXPECT_EQ(d.Roles[1].Permissions.count("db0"), 1u);
  d.Roles[1].Permissions["gone"];
  ASSERT_FALSE(d.DropDatabase("gone"));
  EXPECT_EQ(d.Roles[1].Permissions.count("gone"), 0u);

  // No database bears the empty name, which scopes the cluster-wide permissions.
  const Data before = d;
  ASSERT_FALSE(d.DropDatabase(""));
  EXPECT_EQ(d.Users, before.Users);
  EXPECT_EQ(d.Roles, before.Roles);
}

}  // namespace
}  // namespace rivezara::meta
