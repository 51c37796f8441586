// The programmatic interface, with a client whose short time-out ends retried snapshot
// requests quickly.
#include "cmd/verezer-era/backup/backup.h"

#include <sys/resource.h>

#include <chrono>
#include <csignal>
#include <future>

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
  // Backs up shard 3 alone, whose snapshot request fails with `snapshot_error`.
  errors::Error BackUpShard3Failing(std::string snapshot_error) {
    tests::StubShard failing;
    failing.data = "x";
    failing.snapshot_error = std::move(snapshot_error);
    n1->SetShard(3, failing);
    CommandArgs a;
    a.Dir = dir.path();
    a.ShardID = 3;
    if (errors::Error e = cmd.Init(a)) return e;
    return cmd.Do();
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

// The only selected shard vanishing before its snapshot: a run without shard files, and
// no report of a copy that did not happen.
TEST_F(BackupCommandTest, OnlyShardGoneDuringSnapshotIsSkipped) {
  ASSERT_FALSE(BackUpShard3Failing("engine: shard not found")) << out.str();
  EXPECT_NE(out.str().find(", shard 3... Shard 3 has no data, skipping.\n"), std::string::npos)
      << out.str();
  EXPECT_EQ(out.str().find("Done. Backed up in"), std::string::npos) << out.str();
  EXPECT_EQ(err.str(), "No shards backed up.\n");
}

// Only the node's "shard not found" means the shard is gone: an error that merely
// mentions it fails the run instead of dropping the shard from the backup.
TEST_F(BackupCommandTest, OtherErrorsNamingAMissingShardFailTheRun) {
  errors::Error e = BackUpShard3Failing("engine: shard not found in cache: i/o error");
  EXPECT_NE(e.Text().find("create snapshot: engine: shard not found in cache: i/o error"),
            std::string::npos)
      << e.Text();
  EXPECT_TRUE(Files(".manifest").empty());
}

// A write that fails part-way (here: the file size limit) leaves no metadata file under
// its final name, as a crash would not.
TEST_F(BackupCommandTest, MetadataFileIsNeverLeftShort) {
  CommandArgs a;
  a.Dir = dir.path();
  ASSERT_FALSE(cmd.Init(a));
  ASSERT_GT(snapshot.size(), 16u);
  rlimit saved;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 16;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  errors::Error err = cmd.Do();
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
  EXPECT_TRUE(err);
  EXPECT_TRUE(Files(".meta").empty());
  EXPECT_TRUE(Files(".tmp").empty());
  EXPECT_TRUE(Files(".manifest").empty());

  ASSERT_FALSE(cmd.Init(a));
  ASSERT_FALSE(cmd.Do()) << out.str();
  ASSERT_EQ(Files(".meta").size(), 1u);
  EXPECT_EQ(Read(Files(".meta")[0]), snapshot);
  EXPECT_TRUE(Files(".tmp").empty());
}

// A data node whose session answers pings while the handler of one request is stuck,
// its status request or its snapshot request: the run ends at the pooled call limit with
// an error naming the shard and the node, and leaves no manifest; the pool then answers
// the next request with its own answer.
TEST_F(BackupCommandTest, NodeThatNeverAnswersEndsTheRun) {
  const std::string timedOut =
      "rpc error: no answer within 300ms: read message type: i/o deadline reached";
  struct Case {
    const char* name;
    tests::DataStub& node;
    uint64_t shard;
    bool holdStatus;
    std::string want;
  } cases[] = {
      {"status", *n1, 3, true,
       "failed to determine shard status for shard 3 from host '" + n1->Addr() + "': " + timedOut},
      {"snapshot", *n2, 4, false,
       "error backing up shard 4 from " + n2->Addr() + " to " + dir.path() +
           ": operation timed out with error: " + timedOut + "\n"},
  };
  for (const Case& c : cases) {
    auto owned = meta::control::NewClient(
        meta.Addr(), {meta::control::WithTimeout(100 * time::Millisecond),
                      meta::control::WithPooledCallLimit(300 * time::Millisecond)});
    meta::control::Client& client = *owned;
    ASSERT_FALSE(cmd.SetClient(std::move(owned)));
    c.node.SetShard(c.shard,
                    {.data = "x", .hold_status = c.holdStatus, .hold_snapshot = !c.holdStatus});
    CommandArgs a;
    a.Dir = dir.path();
    a.ShardID = c.shard;
    auto run = std::async(std::launch::async, [&] {
      if (errors::Error e = cmd.Init(a)) return e;
      return cmd.Do();
    });
    const bool prompt = run.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    c.node.ReleaseHeld();  // frees a run that would wait for ever
    errors::Error err = run.get();
    EXPECT_TRUE(prompt) << c.name << ": the run waited for the node";
    EXPECT_EQ(err.Text(), c.want) << c.name;
    EXPECT_TRUE(Files(".manifest").empty()) << c.name;
    EXPECT_TRUE(Files(".tmp").empty()) << c.name;

    auto next = client.ShardStatus(c.node.Addr(), 1);
    ASSERT_TRUE(next.ok()) << c.name << ": " << next.error().Text();
    EXPECT_EQ(next->Size, 201'000u) << c.name;
  }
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
