/*
 * Runs ImportData against a small cluster, and checks that ShardIndex answers as ShardLocation
 * does. Snapshot builds the document to restore, Opts serialises it together with the
 * restrictions, and Cluster builds the receiving side. Layout turns a resulting database into one
 * line of text, so that ids, replica counts and owners can be compared at once. The tests build
 * their clusters anew, which is why newly assigned ids in the expected layouts begin at 21 for
 * groups and 31 for shards.
 */
#include <gtest/gtest.h>

#include "meta/data.h"
#include "meta/errors.h"
#include "meta/fixture_testing.h"

namespace rivezara::meta {
namespace {

namespace sm = ::rivezara::services::meta;

json::Bytes Bytes(const Data& d) {
  std::string s = *d.MarshalBinary();
  return json::Bytes(s.begin(), s.end());
}

// The snapshot fixture with db1's policy at replica count `db1_replica` and an "_internal"
// database of its own.
Data Snapshot(int64_t db1_replica = 1) {
  Data s = testing::SnapshotFixture();
  s.Databases[1].RetentionPolicies[0].ReplicaN = db1_replica;
  s.Databases.push_back(
      testing::Database("_internal", "monitor", {sm::NewRetentionPolicyInfo("monitor")}));
  return s;
}

// Data nodes 1, 2 (active) and 3 (passive); database "other"; Index 1; counters 20 and 30;
// one grant and an LDAP text of its own.
Data Cluster() {
  Data d;
  // Two of the three nodes are active: replica counts are capped at 2, and the passive node's turn
  // in the round-robin passes on to the next node.
  d.DataNodes = {{1, "", "h1", false, {}}, {2, "", "h2", false, {}}, {3, "", "h3", true, {}}};
  d.MaxNodeID = 3;
  // A database other than _internal makes the cluster non-empty, so a full restore into it is
  // refused.
  d.Databases = {testing::Database("other", "", {})};
  d.Index = 1;
  d.MaxShardGroupID = 20;
  d.MaxShardID = 30;
  Grant g;
  g.ID = 7;
  g.Permissions = {"read"};
  d.Grants = {g};
  d.MaxGrantID = 7;
  d.LDAPConfigTOML = "enabled = false\n";
  return d;
}

// "policy/replica: group[shard{owners} ...] ..." of one database.
std::string Layout(const sm::DatabaseInfo& db) {
  std::string out = "default " + db.DefaultRetentionPolicy;
  for (const sm::RetentionPolicyInfo& rp : db.RetentionPolicies) {
    out += "; " + rp.Name + "/" + std::to_string(rp.ReplicaN) + ":";
    for (const sm::ShardGroupInfo& g : rp.ShardGroups) {
      out += " " + std::to_string(g.ID) + "[";
      for (const sm::ShardInfo& s : g.Shards) {
        // The front element is recognised by its address, which works because the loops take
        // references; with copies the first one would get a separator too.
        out += (&s == &g.Shards.front() ? "" : " ") + std::to_string(s.ID) + "{";
        for (const sm::ShardOwner& o : s.Owners) {
          out += (&o == &s.Owners.front() ? "" : ",") + std::to_string(o.NodeID);
        }
        out += "}";
      }
      out += "]";
    }
  }
  return out;
}

// With just a name, the options ask for the whole database under its own name and with the
// snapshot's replica counts. An empty name and shard 0 ask for a full restore.
RestoreMetaOptions Opts(std::string db, std::string rp = "", uint64_t shard = 0,
                        std::string newdb = "", std::string newrp = "", int64_t replicas = 0) {
  RestoreMetaOptions o;
  o.Data = Bytes(Snapshot());
  o.Database = std::move(db);
  o.RetentionPolicy = std::move(rp);
  o.ShardID = shard;
  o.NewDatabase = std::move(newdb);
  o.NewRetentionPolicy = std::move(newrp);
  o.NewReplicationFactor = replicas;
  return o;
}

TEST(ImportDataTest, RefusalsChangeNothing) {
  struct Case {
    RestoreMetaOptions opts;
    std::string err;
    // Cases that name no cluster get this one; the two that do name one leave it without active
    // data nodes.
    Data cluster = Cluster();
  };
  RestoreMetaOptions garbage = Opts("db0");
  garbage.Data = {0xff, 0x01};
  Data passive = Cluster();
  for (NodeInfo& n : passive.DataNodes) n.Passive = true;
  Data only_internal = Cluster();
  // With no databases the emptiness check passes, so the lack of active nodes is what refuses the
  // full restore.
  only_internal.Databases = {};
  for (NodeInfo& n : only_internal.DataNodes) n.Passive = true;
  // Two active nodes make -1 and 3 the nearest factors outside the range. A policy without
  // database or shard id still means a full restore, while with shard 3 it reaches Restrict and
  // fails there. The 256-character name passes the earlier checks and is refused by
  // CreateDatabase.
  std::vector<Case> cases = {
      {Opts("db0", "", 0, "", "", -1), "invalid replication factor for cluster"},
      {Opts("db0", "", 0, "", "", 3), "invalid replication factor for cluster"},
      {garbage, "proto: cannot parse invalid wire-format data"},
      {Opts(""), "cannot restore into non-empty cluster"},
      {Opts("", "short"), "cannot restore into non-empty cluster"},
      {Opts("", "autogen", 3), "cannot limit retention policy without database"},
      {Opts("nope"), "unknown database 'nope'"},
      {Opts("db0", "nope"), "unknown retention policy 'nope' in database 'db0'"},
      {Opts("db0", "", 0, "", "r"), "cannot rename more than one imported retention policy"},
      {Opts("db0", "", 0, "other"), "database already exists"},
      {Opts("db0", "", 0, std::string(256, 'n')), "name too long"},
      {Opts("db0"), "no data nodes in the cluster", passive},
      {Opts(""), "no data nodes in the cluster", only_internal},
  };
  for (Case& c : cases) {
    // The whole document is compared afterwards, not just its databases.
    const Data before = c.cluster;
    Error e = c.cluster.ImportData(c.opts);
    EXPECT_NE(e.Text().find(c.err), std::string::npos) << c.err << " / " << e.Text();
    EXPECT_EQ(c.cluster, before) << c.err;
  }
}

TEST(ImportDataTest, OneDatabaseCutDownByTheOptions) {
  struct Case {
    const char* name;
    RestoreMetaOptions opts;
    std::string target;
    std::string layout;
    uint64_t max_group, max_shard;
  };
  RestoreMetaOptions low = Opts("db1", "", 0, "zero");
  low.Data = Bytes(Snapshot(0));
  RestoreMetaOptions negative = Opts("db1", "", 0, "neg");
  negative.Data = Bytes(Snapshot(-1));
  // In the whole database the groups start at positions 1, 5, 7 and 9. Modulo three nodes, 5 falls
  // on passive node 3, so the turn goes to node 1 and shard 33 gets {1,2}. At replica count 1 the
  // autogen groups start at 1, 3 and 4, so their first shards go to nodes 2, 1 and 2.
  const Case cases[] = {
      // Owners go round-robin over nodes 1 and 2 from Index 1; each group moves the
      // position on by its shards times the replica count.
      {"whole database", Opts("db0"), "db0",
       "default autogen; autogen/2: 21[31{2,1} 32{2,1}] 22[33{1,2}] 23[34{2,1}]; "
       "short/1: 24[35{1}]",
       24, 35},
      {"one policy renamed into a new database", Opts("db0", "short", 0, "copy", "s2", 2), "copy",
       "default s2; s2/2: 21[31{2,1}]", 21, 31},
      {"one shard alone", Opts("", "", 3), "db0", "default autogen; autogen/2: 21[31{2,1}]", 21,
       31},
      {"one shard of a named policy", Opts("db0", "autogen", 4, "d4"), "d4",
       "default autogen; autogen/2: 21[31{2,1}]", 21, 31},
      {"replica count capped", Opts("db0", "autogen", 0, "", "", 0), "db0",
       "default autogen; autogen/2: 21[31{2,1} 32{2,1}] 22[33{1,2}] 23[34{2,1}]", 23, 34},
      {"replica count from the options", Opts("db0", "autogen", 0, "", "", 1), "db0",
       "default autogen; autogen/1: 21[31{2} 32{1}] 22[33{1}] 23[34{2}]", 23, 34},
      {"replica count 0 becomes 1", low, "zero", "default autogen; autogen/1: 21[31{2}]", 21, 31},
      // -1 travels as its low 32 bits and reads back as 4294967295: capped.
      {"negative replica count in a snapshot", negative, "neg",
       "default autogen; autogen/2: 21[31{2,1}]", 21, 31},
  };
  for (const Case& c : cases) {
    Data d = Cluster();
    ASSERT_FALSE(d.ImportData(c.opts)) << c.name;
    const sm::DatabaseInfo* db = d.Database(c.target);
    ASSERT_NE(db, nullptr) << c.name;
    EXPECT_EQ(Layout(*db), c.layout) << c.name;
    EXPECT_TRUE(db->ContinuousQueries.empty()) << c.name;
    EXPECT_EQ(d.MaxShardGroupID, c.max_group) << c.name;
    EXPECT_EQ(d.MaxShardID, c.max_shard) << c.name;
    EXPECT_EQ(d.Databases.size(), 2u) << c.name;
  }
}

TEST(ImportDataTest, GroupsKeepTheirTimes) {
  Data d = Cluster();
  ASSERT_FALSE(d.ImportData(Opts("db0", "autogen")));
  const Data snap = Snapshot();
  // This refers into d and must not be used after the second import below, which adds a database
  // and may move the elements.
  const auto& got = d.Database("db0")->RetentionPolicies[0].ShardGroups;
  const auto& want = snap.Databases[0].RetentionPolicies[0].ShardGroups;
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].StartTime, want[i].StartTime);
    EXPECT_EQ(got[i].EndTime, want[i].EndTime);
    EXPECT_EQ(got[i].DeletedAt, want[i].DeletedAt);  // a deleted group stays deleted
    EXPECT_EQ(got[i].TruncatedAt, want[i].TruncatedAt);
  }
  EXPECT_TRUE(d.Database("db0")->RetentionPolicies[0].Subscriptions.empty());

  // Again: refused under the same name, all-new ids under another.
  EXPECT_EQ(d.ImportData(Opts("db0", "autogen")).Text(), "database already exists");
  ASSERT_FALSE(d.ImportData(Opts("db0", "autogen", 0, "again")));
  // The first import used shards 31 to 34, so this one begins at 35.
  EXPECT_EQ(d.Database("again")->RetentionPolicies[0].ShardGroups[0].Shards[0].ID, 35u);
}

TEST(ImportDataTest, FullRestore) {
  Data d = Cluster();
  sm::RetentionPolicyInfo monitor = sm::NewRetentionPolicyInfo("monitor");
  // A group of the cluster's own, with ids far above the snapshot's: it must be gone afterwards
  // and must not raise the counters.
  monitor.ShardGroups = {testing::Group(90, 0, 10, {{900, {{1}}}})};
  d.Databases = {testing::Database("_internal", "monitor", {monitor})};
  Data snap = Snapshot();
  auto& autogen = snap.Databases[0].RetentionPolicies[0];
  autogen.ShardGroups[0].Shards[1].Owners = {};               // none: one per active node
  autogen.ShardGroups[2].Shards[0].Owners = {{4}, {5}, {6}};  // more than the active nodes
  RestoreMetaOptions opts;
  opts.Data = Bytes(snap);
  opts.RetentionPolicy = "autogen";  // no part in a full restore
  // Within range, but without effect: autogen stays at 2 replicas below.
  opts.NewReplicationFactor = 1;
  ASSERT_FALSE(d.ImportData(opts));

  ASSERT_EQ(d.Databases.size(), 3u);
  EXPECT_EQ(d.Databases[2].Name, "_internal");
  EXPECT_EQ(Layout(d.Databases[2]), "default monitor; monitor/1:");  // ours, emptied
  // Owners continue from shard to shard. Entry counts of 2, 2, 1, 2 and 1 use up nodes 1,2 then
  // 1,2 then 1 then 2,1 then 2, and the next database goes on with 1.
  EXPECT_EQ(Layout(d.Databases[0]),
            "default autogen; autogen/2: 1[1{1,2} 2{1,2}] 2[3{1}] 3[4{2,1}]; short/1: 4[5{2}]");
  EXPECT_EQ(Layout(d.Databases[1]), "default autogen; autogen/1: 5[6{1}]");
  EXPECT_TRUE(d.Databases[0].RetentionPolicies[0].Subscriptions.empty());
  // Down from 20 and 30: the counters follow the restored ids.
  EXPECT_EQ(d.MaxShardGroupID, 5u);
  EXPECT_EQ(d.MaxShardID, 6u);

  EXPECT_EQ(d.Roles, snap.Roles);
  EXPECT_EQ(d.Users, snap.Users);
  EXPECT_TRUE(d.AdminUserExists());
  const Data ours = Cluster();
  EXPECT_EQ(d.Grants, ours.Grants);
  EXPECT_EQ(d.LDAPConfigTOML, ours.LDAPConfigTOML);
  EXPECT_EQ(d.DataNodes, ours.DataNodes);
  EXPECT_EQ(d.Index, 1u);
}

TEST(ShardIndexTest, SameAnswersAsTheWalk) {
  Data d = testing::SnapshotFixture();
  // Shard 5 now stands in both databases and 6 in neither, so the index must pick the same holder
  // as the walk and fail for the same ids.
  d.Databases[1].RetentionPolicies[0].ShardGroups[0].Shards[0].ID = 5;  // a repeated id
  const ShardIndex index(d);
  for (uint64_t id = 0; id <= 7; ++id) {
    Result<ShardLocationInfo> a = d.ShardLocation(id), b = index.ShardLocation(id);
    ASSERT_EQ(a.ok(), b.ok()) << id;
    if (!a.ok()) {
      EXPECT_EQ(a.error().Text(), b.error().Text());
      continue;
    }
    EXPECT_EQ(a->Database, b->Database) << id;
    EXPECT_EQ(a->RetentionPolicy, b->RetentionPolicy) << id;
    EXPECT_EQ(a->ShardGroup, b->ShardGroup) << id;
    EXPECT_EQ(a->Shard, b->Shard) << id;
  }
}

}  // namespace
}  // namespace rivezara::meta
