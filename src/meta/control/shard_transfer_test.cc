// Shard transfer against a loopback data node.
#include <gtest/gtest.h>

#include <chrono>

#include "meta/control/client.h"
#include "platform/io/adapters.h"
#include "platform/net/testcert.h"
#include "rpc/internal/messages.h"
#include "rpc/test_node.h"
#include "rpc/wrappers.h"
#include "tests/support/data_stub.h"
#include "tsdb/errors.h"

namespace rivezara::meta::control {
namespace {

using tests::DataStub;
using tests::StubShard;

class ShardTransferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto node = DataStub::Start();
    ASSERT_TRUE(node.ok()) << node.error().Text();
    node_ = std::move(node).value();
    // No meta node is asked; a short time-out ends retried snapshot requests quickly.
    client_ = NewClient("127.0.0.1:1", {WithTimeout(150 * time::Millisecond)});
  }
  std::unique_ptr<DataStub> node_;
  std::unique_ptr<Client> client_;
};

TEST_F(ShardTransferTest, StatusCarriesTheAskedIdAndTheNodesError) {
  node_->SetShard(7, StubShard{.data = "abcd", .last_modified = time::Time::FromUnixNano(1234)});
  auto st = client_->ShardStatus(node_->Addr(), 7);
  ASSERT_TRUE(st.ok()) << st.error().Text();
  EXPECT_EQ(st->ID, 7u);
  EXPECT_EQ(st->Size, 4u);
  EXPECT_EQ(st->LastModified.UnixNano(), 1234);

  auto missing = client_->ShardStatus(node_->Addr(), 8);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().Text(), "shard status: shard not found");
  EXPECT_TRUE(missing.error().Is(tsdb::ErrShardNotFound));

  // Only an error that ends in it is the storage layer's "shard not found".
  node_->SetShard(9, StubShard{.status_error = "shard not found in cache: i/o error"});
  auto failing = client_->ShardStatus(node_->Addr(), 9);
  ASSERT_FALSE(failing.ok());
  EXPECT_FALSE(failing.error().Is(tsdb::ErrShardNotFound));
}

TEST_F(ShardTransferTest, BackupCopiesTheStreamUnchanged) {
  std::string data(3 << 20, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 4096);
  node_->SetShard(3, StubShard{.data = data});
  io::StringWriter out;
  ASSERT_FALSE(client_->BackupShard(node_->Addr(), 3, out));
  EXPECT_TRUE(out.str() == data);
  EXPECT_EQ(node_->Requests(),
            (std::vector<std::string>{"snapshot 3", "download 3 /snapshots/3-1"}));
}

TEST_F(ShardTransferTest, BackupFailures) {
  node_->SetShard(3, StubShard{.data = "x", .snapshot_error = "disk full"});
  io::StringWriter out;
  errors::Error err = client_->BackupShard(node_->Addr(), 3, out);
  EXPECT_EQ(err.Text(), "operation timed out with error: create snapshot: disk full");
  for (const std::string& r : node_->Requests()) EXPECT_EQ(r, "snapshot 3");

  // A node that dies mid-stream: the bytes that came stay written, the copy fails.
  node_->SetShard(4, StubShard{.data = std::string(1 << 20, 'z'), .die_after = 1000});
  io::StringWriter partial;
  EXPECT_TRUE(client_->BackupShard(node_->Addr(), 4, partial));
  EXPECT_LE(partial.str().size(), 1000u);
}

// Over plain TCP the size the node announced is what tells a stream cut on the way from a
// whole one; more bytes than announced are the caller's to judge.
TEST_F(ShardTransferTest, AStreamShorterThanAnnouncedFails) {
  struct Case {
    const char* name;
    std::optional<uint64_t> announced;  // none: the stream's size
    std::optional<size_t> cut;
    size_t arrives;
    std::string err;  // empty: success
  } cases[] = {
      {"whole", {}, {}, 1000, ""},
      {"whole, 0 announced", 0, {}, 1000, ""},
      {"whole, fewer announced", 600, {}, 1000, ""},
      {"cut",
       {},
       600,
       600,
       "snapshot cut short: the data node announced 1000 bytes, 600 bytes arrived"},
      {"cut at the start",
       {},
       0,
       0,
       "snapshot cut short: the data node announced 1000 bytes, 0 bytes arrived"},
      {"cut, 0 announced", 0, 600, 600, ""},
  };
  const std::string data(1000, 'd');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    node_->SetShard(5, StubShard{.data = data, .announced = c.announced, .cut_after = c.cut});
    io::StringWriter out;
    uint64_t announced = 1;
    errors::Error err = client_->BackupShard(node_->Addr(), 5, out, &announced);
    EXPECT_EQ(err.Text(), c.err);
    if (err) {
      EXPECT_TRUE(err.Is(io::ErrUnexpectedEOF));
    }
    EXPECT_EQ(announced, c.announced.value_or(data.size()));
    EXPECT_EQ(out.str(), data.substr(0, c.arrives));
  }
}

TEST_F(ShardTransferTest, RestoreSendsExactlyTheAnnouncedBytes) {
  io::StringReader longer("0123456789");
  ASSERT_FALSE(client_->RestoreShard(node_->Addr(), "db", "rp", 9, 4, longer));
  io::StringReader empty("");
  ASSERT_FALSE(client_->RestoreShard(node_->Addr(), "db", "rp", 10, 0, empty));
  auto restores = node_->Restores();
  ASSERT_EQ(restores.size(), 2u);
  EXPECT_EQ(restores[0].data, "0123");
  EXPECT_EQ(restores[0].database, "db");
  EXPECT_EQ(restores[0].policy, "rp");
  EXPECT_EQ(restores[0].shard_id, 9u);
  EXPECT_EQ(restores[1].size, 0u);

  // Bytes past the size are not read, so a reader inside a larger stream stays where the
  // shard ends: also through the caller's buffer, smaller than the shard and no divisor of it.
  EXPECT_EQ(longer.Remaining(), 6u);
  char buffer[3];
  io::StringReader through("0123456789abc");
  ASSERT_FALSE(client_->RestoreShard(node_->Addr(), "db", "rp", 11, 10, through, buffer));
  EXPECT_EQ(node_->Restores().at(2).data, "0123456789");
  EXPECT_EQ(through.Remaining(), 3u);

  io::StringReader shorter("01");
  EXPECT_EQ(client_->RestoreShard(node_->Addr(), "db", "rp", 9, 4, shorter).Text(),
            "write shard: EOF");
  io::StringReader any("0123");
  EXPECT_EQ(client_->RestoreShard(node_->Addr(), "db", "rp", 9, -1, any).Text(),
            "restore shard: negative size -1");
  node_->FailRestores("no space");
  io::StringReader again("0123");
  EXPECT_EQ(client_->RestoreShard(node_->Addr(), "db", "rp", 9, 4, again).Text(),
            "restore shard: no space");
}

// A node that goes silent on a raw connection: after a snapshot's first bytes, and after
// taking an upload without answering. The limit ends each operation, naming the node.
TEST(RawInactivityLimit, SilentNodeEndsTheTransfer) {
  rpc::TestNode::Options o;
  o.handler = [](const tlv::Frame& f) -> std::optional<tlv::Frame> {
    if (f.type != rpc::CreateShardSnapshotRequestMessage) return std::nullopt;
    rpc::CreateShardSnapshotResponse resp;
    resp.Path = "/snapshots/1";
    return tlv::Frame{rpc::CreateShardSnapshotResponseMessage, *resp.MarshalBinary()};
  };
  o.raw = [](net::Conn& conn) {
    errors::Result<tlv::Frame> request = tlv::ReadTLV(conn);
    if (request.ok() && request->type == rpc::DownloadShardSnapshotRequestMessage) {
      (void)conn.Write("abc");
    }
    char buf[4096];
    while (conn.Read(buf).ok()) {
    }
  };
  auto node = rpc::TestNode::Start(std::move(o));
  ASSERT_TRUE(node.ok()) << node.error().Text();
  const std::string addr = (*node)->Addr();
  auto client = NewClient(
      "127.0.0.1:1", {WithTimeout(time::Second), WithRawInactivityLimit(200 * time::Millisecond)});
  const std::string reason = "no data moved for 200ms on the connection to data node " + addr;

  auto start = std::chrono::steady_clock::now();
  io::StringWriter out;
  errors::Error err = client->BackupShard(addr, 1, out);
  EXPECT_EQ(err.Text(), reason);
  EXPECT_TRUE(err.Is(net::ErrDeadlineExceeded));
  EXPECT_EQ(out.str(), "abc");

  io::StringReader data("0123456789");
  err = client->RestoreShard(addr, "db", "rp", 1, 10, data);
  EXPECT_EQ(err.Text(), "unmarshal binary: read message type: " + reason);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

// A data node whose certificate does not verify: the pooled snapshot request is not
// retried for the whole time-out.
TEST(ShardTransferTLS, CertificateThatDoesNotVerifyEndsTheBackupAtOnce) {
  auto certs = net::MakeTestCertificates("DNS:localhost");
  ASSERT_TRUE(certs.ok()) << certs.error().Text();
  rpc::TestNode::Options o;
  o.handler = [](const tlv::Frame&) { return std::optional<tlv::Frame>(); };
  o.cert_file = certs->cert_file;
  o.key_file = certs->key_file;
  auto node = rpc::TestNode::Start(std::move(o));
  ASSERT_TRUE(node.ok()) << node.error().Text();
  net::TlsSettings trusting;
  trusting.root_ca_file = certs->ca_file;
  // The certificate names localhost; the client dials 127.0.0.1.
  auto client =
      NewClient("127.0.0.1:1", {WithTLS(trusting, true, false), WithTimeout(5 * time::Second)});
  auto start = std::chrono::steady_clock::now();
  io::StringWriter out;
  errors::Error err = client->BackupShard((*node)->Addr(), 1, out);
  EXPECT_TRUE(err.Is(net::ErrCertificate)) << err.Text();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

}  // namespace
}  // namespace rivezara::meta::control
