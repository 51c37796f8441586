// TLS sessions that a data node ends without its closing alert, through the binary: a run
// that succeeds logs no error, and one whose call loses its session still fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/testcert.h"
#include "tests/e2e/backup_fixture.h"

namespace rivezara::tests {
namespace {

using namespace std::chrono_literals;

constexpr size_t kShardSize = 20'480;

// A meta node and a TLS data node holding shards 1 to 3 of "db".
class SessionEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = net::MakeTestCertificates("IP:127.0.0.1");
    ASSERT_TRUE(made.ok()) << made.error().Text();
    certs = std::make_unique<net::TestCertificates>(std::move(made).value());
    meta = std::make_unique<MetaStub>(certs->cert_file, certs->key_file);
    auto started = DataStub::Start(certs->cert_file, certs->key_file);
    ASSERT_TRUE(started.ok()) << started.error().Text();
    node = std::move(started).value();

    meta->On("GET", "/", {{200, OneNodeSnapshot(node->Addr(), {1, 2, 3}), {}, {}}});
    for (uint64_t id = 1; id <= 3; ++id) {
      node->SetShard(id, {.data = ShardBytes(id, kShardSize),
                          .last_modified = time::Time::FromUnix(1'700'000'000, 0)});
    }
  }

  ProcessResult Backup() {
    ProcessOptions process;
    process.env = {{"SSL_CERT_FILE", certs->ca_file}, {"SSL_CERT_DIR", ""}};
    return RunTool({"-bind", meta->Addr(), "-bind-tls", "backup", dir.path()}, process);
  }

  // Status 0, nothing on standard error, and every shard whole in the run's set.
  void ExpectWholeRun(const ProcessResult& r) {
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    ASSERT_EQ(NamesEndingIn(dir.path(), ".manifest").size(), 1u);
    for (uint64_t id = 1; id <= 3; ++id) {
      const std::vector<std::string> files =
          NamesEndingIn(dir.path(), ".s" + std::to_string(id) + ".tar.gz");
      ASSERT_EQ(files.size(), 1u) << id;
      EXPECT_TRUE(GunzipChecked(dir / files[0]) == ShardBytes(id, kShardSize)) << id;
    }
  }

  std::unique_ptr<net::TestCertificates> certs;
  std::unique_ptr<MetaStub> meta;
  std::unique_ptr<DataStub> node;
  os::TestDir dir;
};

// The node drops the tool's pooled session while it is idle, during each download: the
// next shard's calls go over a new session.
TEST_F(SessionEndTest, AnIdleSessionDroppedWithoutTheAlertLogsNothing) {
  node->CloseSessionsWithoutAlert(/*drop_at_downloads=*/true);
  ExpectWholeRun(Backup());
  std::vector<std::string> asked = node->Requests();
  EXPECT_EQ(std::count_if(asked.begin(), asked.end(),
                          [](const std::string& r) { return r.starts_with("download "); }),
            3);
}

// The tool ends its session with its alert; the node closes at once without one of its own.
TEST_F(SessionEndTest, ANodeThatClosesWithoutAnAlertAfterTheToolsLogsNothing) {
  node->CloseSessionsWithoutAlert(/*drop_at_downloads=*/false);
  ExpectWholeRun(Backup());
}

// A status call waits on its session when the node drops it, in its first exchange and in
// the second over a new session: the run fails as any lost call does.
TEST_F(SessionEndTest, ASessionDroppedWhileACallWaitsFailsTheRun) {
  node->SetShard(1, {.data = ShardBytes(1, kShardSize), .hold_status = true});
  node->CloseSessionsWithoutAlert(/*drop_at_downloads=*/false);
  auto run = std::async(std::launch::async, [&] { return Backup(); });
  for (size_t asked = 1; asked <= 2; ++asked) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    for (;;) {
      std::vector<std::string> requests = node->Requests();
      if (std::count(requests.begin(), requests.end(), "status 1") >= static_cast<long>(asked)) {
        break;
      }
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no status call " << asked;
      std::this_thread::sleep_for(10ms);
    }
    std::this_thread::sleep_for(100ms);  // the call waits for its answer by then
    node->DropSessionsWithoutAlert();
  }
  const ProcessResult r = run.get();
  EXPECT_EQ(r.status, 1) << r.err;
  // One line for each session lost under the call, then the reason the run failed.
  const std::string lost = "[ERR] mux: Failed to read header: read tcp ";
  size_t lines = 0;
  for (size_t at = r.err.find(lost); at != std::string::npos; at = r.err.find(lost, at + 1)) {
    EXPECT_NE(r.err.find(": tls: unexpected EOF\n", at), std::string::npos) << r.err;
    ++lines;
  }
  EXPECT_EQ(lines, 2u) << r.err;
  EXPECT_NE(r.err.find("backup: failed to determine shard status for shard 1 from host '" +
                       node->Addr() + "': rpc error: "),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(NamesEndingIn(dir.path(), ".manifest").empty());
}

}  // namespace
}  // namespace rivezara::tests
