// restore of one database under a new name into a cluster that already holds others, and
// of one shard beside its live self, against a meta node stand-in that imports the
// metadata for real.
#include <map>
#include <tuple>

#include "tests/e2e/backup_fixture.h"
#include "tests/support/meta_stub_document.h"

namespace rivezara::tests {
namespace {

class RestoreImportTest : public BackupCluster {
 protected:
  void SetUp() override {
    BackupCluster::SetUp();
    ProcessResult r = Tool({"backup", dir.path()});
    ASSERT_EQ(r.status, 0) << r.err;

    // The live cluster: the same two data nodes, its own "db" and "keep", and counters
    // that the backup's ids collide with.
    meta::Data live;
    live.DataNodes = doc.DataNodes;
    live.MaxNodeID = 2;
    sm::RetentionPolicyInfo rp = sm::DefaultRetentionPolicyInfo();
    rp.ShardGroups = {Group(1, 0, 3600, {{1, {{1}}}, {2, {{2}}}})};
    live.Databases = {{"keep", "autogen", {rp}, {}}, {"db", "autogen", {}, {}}};
    live.MaxShardGroupID = 1;
    live.MaxShardID = 2;
    cluster = std::make_unique<MetaDocument>(meta, live);
  }

  // Uploads by new shard id, each checked to go to `database`.
  static std::map<uint64_t, std::string> Uploads(const DataStub& n, const std::string& database) {
    std::map<uint64_t, std::string> out;
    for (const StubRestore& u : n.Restores()) {
      EXPECT_EQ(u.database, database);
      out[u.shard_id] = u.data;
    }
    return out;
  }

  std::unique_ptr<MetaDocument> cluster;
};

TEST_F(RestoreImportTest, NewDatabaseBesideTheOthers) {
  ProcessResult r = Tool({"restore", "-db", "db", "-newdb", "restored", dir.path()});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // Fresh ids after the live counters; owners round-robin over nodes 1 and 2 from Index 0,
  // one replica each.
  for (const char* line :
       {"Restoring db db, rp autogen, shard 1 to shard 3...\n", "Skipping shard 2: no shard data\n",
        "Restoring db db, rp autogen, shard 3 to shard 5...\n",
        "Restoring db db, rp short, shard 4 to shard 6...\n"}) {
    EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
  }
  EXPECT_EQ(r.out.find("shard 5 to"), std::string::npos) << r.out;  // db2 stays out

  meta::Data after = cluster->Get();
  ASSERT_EQ(after.Databases.size(), 3u);
  EXPECT_EQ(after.Databases[0].Name, "keep");
  EXPECT_EQ(after.Databases[0].RetentionPolicies[0].ShardGroups[0].Shards[1].ID, 2u);
  const sm::DatabaseInfo* restored = after.Database("restored");
  ASSERT_NE(restored, nullptr);
  std::map<uint64_t, std::vector<sm::ShardOwner>> owners;
  for (const sm::RetentionPolicyInfo& rp : restored->RetentionPolicies)
    for (const sm::ShardGroupInfo& g : rp.ShardGroups)
      for (const sm::ShardInfo& s : g.Shards) owners[s.ID] = s.Owners;
  const std::map<uint64_t, std::vector<sm::ShardOwner>> want = {
      {3, {{1}}}, {4, {{2}}}, {5, {{1}}}, {6, {{2}}}};
  EXPECT_EQ(owners, want);
  EXPECT_EQ(after.MaxShardID, 6u);
  EXPECT_EQ(after.MaxShardGroupID, 4u);

  // Each backed-up shard's bytes under its new id, on its new owner (shard 2 held nothing).
  const std::map<uint64_t, std::string> on1 = {{3, ShardBytes(1, 201'000)},
                                               {5, ShardBytes(3, 203'000)}};
  const std::map<uint64_t, std::string> on2 = {{6, ShardBytes(4, 204'000)}};
  EXPECT_TRUE(Uploads(*n1, "restored") == on1);
  EXPECT_TRUE(Uploads(*n2, "restored") == on2);
}

TEST_F(RestoreImportTest, TakenNameIsRefusedByTheImport) {
  ProcessResult r = Tool({"restore", "-db", "db", dir.path()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("database already exists"), std::string::npos) << r.err;
  EXPECT_EQ(cluster->Get().Databases.size(), 2u);
  EXPECT_TRUE(n1->Restores().empty());
  EXPECT_TRUE(n2->Restores().empty());
}

// restore -shard of a shard that the cluster still holds in place: the live cluster is
// the backed-up one.
class RestoreLiveShardTest : public BackupCluster {
 protected:
  void SetUp() override {
    BackupCluster::SetUp();
    ProcessResult r = Tool({"backup", dir.path()});
    ASSERT_EQ(r.status, 0) << r.err;
  }
};

// A new name is a new place: the shard is imported there and uploaded to its new shard,
// and the live shard under the old names gets nothing. Without a new name the shard
// goes in place, as before.
TEST_F(RestoreLiveShardTest, NewNamesImportAndNeverWriteTheLiveShard) {
  struct Case {
    std::vector<std::string> args;
    bool imports;
    std::string out;                   // a part of standard output, "" for none
    std::string err;                   // a part of standard error, "" for a run that ends 0
    std::vector<std::string> uploads;  // "<node> <database>.<policy> <shard id>"
  };
  // Shard 1 (owners 1 and 2) is the first of group 10; the import gives the one shard it
  // keeps the next free id, 6, with the owner the round-robin gives it.
  const Case cases[] = {
      {{"-db", "db", "-newdb", "copy0", "-shard", "1"},
       true,
       "Restoring db db, rp autogen, shard 1 to shard 6...\n",
       "",
       {"n1 copy0.autogen 6"}},
      {{"-db", "db", "-rp", "autogen", "-newdb", "copy0", "-newrp", "other", "-shard", "1"},
       true,
       "Restoring db db, rp autogen, shard 1 to shard 6...\n",
       "",
       {"n1 copy0.other 6"}},
      // The import refuses a second "db", so nothing is uploaded anywhere.
      {{"-db", "db", "-rp", "autogen", "-newrp", "other", "-shard", "1"},
       true,
       "Restoring meta data... Error.\n",
       "database already exists",
       {}},
      {{"-db", "db", "-shard", "1"},
       false,
       "Skipping meta restore for single, existing shard\n"
       "Restoring db db, rp autogen, shard 1 to shard 1...\n",
       "",
       {"n1 db.autogen 1", "n2 db.autogen 1"}},
  };
  for (const Case& c : cases) {
    std::string name = "restore";
    for (const std::string& a : c.args) name += " " + a;
    SCOPED_TRACE(name);
    MetaDocument cluster(meta, doc);
    const size_t requests = meta.Requests().size();
    const size_t on1 = n1->Restores().size(), on2 = n2->Restores().size();
    std::vector<std::string> args = {"restore"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(dir.path());
    ProcessResult r = Tool(args);

    EXPECT_EQ(r.status, c.err.empty() ? 0 : 1) << r.out << r.err;
    EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    if (!c.err.empty()) {
      EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
    EXPECT_EQ(r.out.find("Skipping meta restore") == std::string::npos, c.imports) << r.out;
    bool imported = false;
    const std::vector<StubRequest> sent = meta.Requests();
    for (size_t i = requests; i < sent.size(); ++i) imported |= sent[i].path == "/restore-meta";
    EXPECT_EQ(imported, c.imports);

    std::vector<std::string> uploads;
    for (const auto& [node, stub, from] :
         {std::tuple{"n1", n1.get(), on1}, {"n2", n2.get(), on2}}) {
      const std::vector<StubRestore> got = stub->Restores();
      for (size_t i = from; i < got.size(); ++i) {
        uploads.push_back(std::string(node) + " " + got[i].database + "." + got[i].policy + " " +
                          std::to_string(got[i].shard_id));
        EXPECT_TRUE(got[i].data == ShardBytes(1, 201'000));
      }
    }
    EXPECT_EQ(uploads, c.uploads);
  }
}

}  // namespace
}  // namespace rivezara::tests
