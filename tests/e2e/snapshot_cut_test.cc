// A shard snapshot whose download ends early, through the binary, over plain TCP and TLS:
// a backup lists a shard only when the whole snapshot arrived, and a shard cut short
// fails the run and is fetched again by the next one.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/fmt/fmt.h"
#include "platform/net/testcert.h"
#include "tests/e2e/backup_fixture.h"

namespace rivezara::tests {
namespace {

enum class Transport { kTcp, kTlsTrustingTheRoot, kTlsSkippingVerification };

constexpr size_t kShardSize = 20'480;

// A meta node and a data node holding shard 1 of "db", over the transport of the test.
class SnapshotCutTest : public ::testing::TestWithParam<Transport> {
 protected:
  void SetUp() override {
    std::string cert, key;
    if (Tls()) {
      auto made = net::MakeTestCertificates("IP:127.0.0.1");
      ASSERT_TRUE(made.ok()) << made.error().Text();
      certs = std::make_unique<net::TestCertificates>(std::move(made).value());
      cert = certs->cert_file;
      key = certs->key_file;
    }
    meta = Tls() ? std::make_unique<MetaStub>(cert, key) : std::make_unique<MetaStub>();
    auto started = DataStub::Start(cert, key);
    ASSERT_TRUE(started.ok()) << started.error().Text();
    node = std::move(started).value();

    meta->On("GET", "/", {{200, OneNodeSnapshot(node->Addr(), {1}), {}, {}}});
  }

  bool Tls() const { return GetParam() != Transport::kTcp; }

  // A backup run into `dir`, with `options` of the command, while the node serves shard 1
  // as `shard`, with the shard's bytes and a fixed modification time.
  ProcessResult Backup(StubShard shard, const std::string& dir,
                       const std::vector<std::string>& options = {}) {
    shard.data = ShardBytes(1, kShardSize);
    shard.last_modified = time::Time::FromUnix(1'700'000'000, 0);
    node->SetShard(1, std::move(shard));
    std::vector<std::string> args = {"-bind", meta->Addr()};
    ProcessOptions process;
    if (GetParam() == Transport::kTlsTrustingTheRoot) {
      args.push_back("-bind-tls");
      process.env = {{"SSL_CERT_FILE", certs->ca_file}, {"SSL_CERT_DIR", ""}};
    } else if (GetParam() == Transport::kTlsSkippingVerification) {
      args.insert(args.end(), {"-bind-tls", "-k"});
    }
    args.push_back("backup");
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(dir);
    return RunTool(args, process);
  }

  // The run failed at shard 1 with `cause`, and left nothing that lists or holds it.
  void ExpectShardFailed(const ProcessResult& r, const std::string& dir, const std::string& cause) {
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.ends_with(", shard 1... Error.\n")) << r.out;
    const std::string prefix =
        "backup: error backing up shard 1 from " + node->Addr() + " to " + dir + ": ";
    EXPECT_TRUE(r.err.starts_with(prefix)) << r.err;
    EXPECT_NE(r.err.find(cause, prefix.size()), std::string::npos) << r.err;
    EXPECT_TRUE(NamesEndingIn(dir, ".manifest").empty());
    EXPECT_TRUE(NamesEndingIn(dir, ".tar.gz").empty());
    EXPECT_TRUE(NamesEndingIn(dir, ".tmp").empty());
  }

  // The run's manifest lists shard 1 with all its bytes, and its file holds them.
  void ExpectWholeShard(const ProcessResult& r, const std::string& dir) {
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.find(", shard 1... Done.") != std::string::npos) << r.out;
    const std::vector<std::string> manifests = NamesEndingIn(dir, ".manifest");
    ASSERT_EQ(manifests.size(), 1u);
    const std::string manifest = *os::ReadFile(dir + "/" + manifests[0]);
    EXPECT_NE(manifest.find("\"size\": " + std::to_string(kShardSize) + ",\n"), std::string::npos)
        << manifest;
    const std::vector<std::string> files = NamesEndingIn(dir, ".s1.tar.gz");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(GunzipChecked(dir + "/" + files[0]) == ShardBytes(1, kShardSize));
  }

  std::unique_ptr<net::TestCertificates> certs;
  std::unique_ptr<MetaStub> meta;
  std::unique_ptr<DataStub> node;
};

std::string CutShort(size_t arrived) {
  return fmt::format("snapshot cut short: the data node announced {} bytes, {} bytes arrived",
                     kShardSize, arrived);
}

// A close without the closing alert is what TLS reports for a cut, before any count.
TEST_P(SnapshotCutTest, AStreamCutShortOfTheAnnouncedSizeFailsTheShard) {
  for (size_t at : {size_t{0}, size_t{512}, size_t{10'000}, size_t{16'384}, kShardSize - 1}) {
    SCOPED_TRACE(at);
    os::TestDir dir;
    const ProcessResult r = Backup({.cut_after = at}, dir.path());
    ExpectShardFailed(r, dir.path(), Tls() ? "tls: unexpected EOF" : CutShort(at));
  }
}

// Without a size only TLS can tell a cut: plain TCP keeps what arrived, as the README says.
TEST_P(SnapshotCutTest, AStreamCutWithoutASizeFailsOverTls) {
  for (bool inRecord : {false, true}) {
    if (inRecord && !Tls()) continue;
    SCOPED_TRACE(inRecord ? "inside a record" : "at a record's end");
    os::TestDir dir;
    const ProcessResult r =
        Backup({.announced = 0, .cut_after = 10'000, .cut_in_record = inRecord}, dir.path());
    if (Tls()) {
      ExpectShardFailed(r, dir.path(), "tls: unexpected EOF");
      continue;
    }
    EXPECT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> files = NamesEndingIn(dir.path(), ".s1.tar.gz");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(GunzipChecked(dir / files[0]).size(), 10'000u);
  }
}

TEST_P(SnapshotCutTest, AWholeStreamIsKeptWhateverTheNodeAnnounced) {
  struct Case {
    const char* name;
    std::optional<uint64_t> announced;  // none: the stream's size
    std::string warning;
  } cases[] = {
      {"the size", {}, ""},
      {"0", 0, ""},
      {"fewer bytes", 10'000,
       "Warning: shard 1: the data node announced 10000 bytes, 20480 bytes arrived\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    os::TestDir dir;
    const ProcessResult r = Backup({.announced = c.announced}, dir.path());
    ExpectWholeShard(r, dir.path());
    EXPECT_EQ(r.err, c.warning);
  }
}

TEST_P(SnapshotCutTest, TheRunAfterACutFetchesTheShardAgain) {
  os::TestDir dir;
  const ProcessResult cut = Backup({.cut_after = 16'384}, dir.path(), {"-strategy", "full"});
  ExpectShardFailed(cut, dir.path(), Tls() ? "tls: unexpected EOF" : CutShort(16'384));
  const size_t before = node->Requests().size();
  const ProcessResult again = Backup({}, dir.path());
  ExpectWholeShard(again, dir.path());
  const std::vector<std::string> asked = node->Requests();
  ASSERT_EQ(asked.size(), before + 3);
  EXPECT_TRUE(asked.back().starts_with("download 1 ")) << asked.back();
}

INSTANTIATE_TEST_SUITE_P(Transports, SnapshotCutTest,
                         ::testing::Values(Transport::kTcp, Transport::kTlsTrustingTheRoot,
                                           Transport::kTlsSkippingVerification),
                         [](const ::testing::TestParamInfo<Transport>& info) {
                           switch (info.param) {
                             case Transport::kTcp:
                               return "Tcp";
                             case Transport::kTlsTrustingTheRoot:
                               return "TlsTrustingTheRoot";
                             default:
                               return "TlsSkippingVerification";
                           }
                         });

}  // namespace
}  // namespace rivezara::tests
