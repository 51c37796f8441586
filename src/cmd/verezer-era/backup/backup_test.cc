// The programmatic interface, with a client whose short time-out ends retried snapshot
// requests quickly.
#include "cmd/verezer-era/backup/backup.h"

#include "meta/control/client.h"
#include "platform/io/adapters.h"
#include "tests/e2e/backup_fixture.h"

namespace rivezara::cmd::verezer_era::backup {
namespace {

class BackupCommandTest : public tests::BackupCluster {
 protected:
  void SetUp() override {
    BackupCluster::SetUp();
    cmd.Stdout = &out;
    cmd.Stderr = &err;
    ASSERT_FALSE(cmd.SetClient(meta::control::NewClient(
        meta.Addr(), {meta::control::WithTimeout(100 * time::Millisecond)})));
  }
  io::StringWriter out, err;
  Command cmd;
};

TEST_F(BackupCommandTest, ShardGoneDuringSnapshotLeavesNothing) {
  tests::StubShard gone;
  gone.data = "x";
  gone.snapshot_error = "engine: shard not found";
  n1->SetShard(3, gone);
  CommandArgs a;
  a.Dir = dir.path();
  a.CollectStats = true;
  ASSERT_FALSE(cmd.Init(a));
  // The estimate counts the metadata and the three shards whose status answers.
  ProgressStatus before = cmd.GetProgressStatus();
  EXPECT_EQ(before.fileCount, 4u);
  EXPECT_EQ(before.totalSize, snapshot.size() + 201'000 + 1 + 204'000);

  ASSERT_FALSE(cmd.Do()) << out.str();
  EXPECT_NE(out.str().find(", shard 3... Shard 3 has no data, skipping.\n"), std::string::npos)
      << out.str();
  EXPECT_TRUE(Files(".s3.tar.gz").empty());
  EXPECT_TRUE(Files(".tmp").empty());
  std::string manifest = Read(Files(".manifest")[0]);
  EXPECT_EQ(manifest.find("\"shardID\": 3"), std::string::npos);
  ProgressStatus after = cmd.GetProgressStatus();
  EXPECT_EQ(after.progress.size(), 3u);  // the metadata and shards 1 and 4
  EXPECT_FALSE(after.timeCompleted.IsZero());
}

TEST_F(BackupCommandTest, LifeCycle) {
  EXPECT_EQ(cmd.Do().Text(), "backup command must call Init() before calling Do()");
  CommandArgs a;
  EXPECT_EQ(cmd.Init(a).Text(), "directory is required");
  a.Dir = dir.path();
  ASSERT_FALSE(cmd.Init(a));
  EXPECT_EQ(cmd.Dir(), dir.path());
  EXPECT_EQ(String(Strategy::OnlyMeta), "only-meta");
  EXPECT_EQ(String(static_cast<Strategy>(7)), "incremental");
}

}  // namespace
}  // namespace rivezara::cmd::verezer_era::backup
