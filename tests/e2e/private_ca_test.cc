// A cluster whose certificates come from its own root, through the binary: SSL_CERT_FILE
// and SSL_CERT_DIR make the tool trust that root, for the meta node and the data nodes of
// one run alike.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/net/testcert.h"
#include "tests/e2e/backup_fixture.h"

namespace rivezara::tests {
namespace {

// A meta node and data node 1 with certificates of the cluster's root; data node 2 with
// one of another root. Node 1 holds shard 1, node 2 shard 2.
class PrivateCaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto ours = net::MakeTestCertificates("IP:127.0.0.1");
    auto theirs = net::MakeTestCertificates("IP:127.0.0.1");
    ASSERT_TRUE(ours.ok() && theirs.ok());
    root = std::make_unique<net::TestCertificates>(std::move(ours).value());
    other = std::make_unique<net::TestCertificates>(std::move(theirs).value());
    meta = std::make_unique<MetaStub>(root->cert_file, root->key_file);
    auto a = DataStub::Start(root->cert_file, root->key_file);
    auto b = DataStub::Start(other->cert_file, other->key_file);
    ASSERT_TRUE(a.ok() && b.ok());
    n1 = std::move(a).value();
    n2 = std::move(b).value();

    meta::Data doc;
    doc.DataNodes = {{1, "", n1->Addr(), false, {}}, {2, "", n2->Addr(), false, {}}};
    doc.MaxNodeID = 2;
    sm::RetentionPolicyInfo autogen = sm::DefaultRetentionPolicyInfo();
    autogen.ShardGroups = {Group(10, 0, 3600, {{1, {{1}}}, {2, {{2}}}})};
    doc.Databases = {{"db", "autogen", {autogen}, {}}};
    doc.MaxShardGroupID = 10;
    doc.MaxShardID = 2;
    meta->On("GET", "/", {{200, *doc.MarshalBinary(), {}, {}}});
    for (uint64_t id : {1, 2}) {
      StubShard s;
      s.data = ShardBytes(id, 10'000);
      (id == 1 ? *n1 : *n2).SetShard(id, std::move(s));
    }
  }

  std::unique_ptr<net::TestCertificates> root, other;
  std::unique_ptr<MetaStub> meta;
  std::unique_ptr<DataStub> n1, n2;
};

// The requests `node` received after its first `before`, each cut to its first two words
// ("download 1" without the path).
std::vector<std::string> AskedAfter(const DataStub& node, size_t before) {
  std::vector<std::string> asked = node.Requests();
  asked.erase(asked.begin(), asked.begin() + static_cast<ptrdiff_t>(before));
  for (std::string& line : asked) line = line.substr(0, line.find(' ', line.find(' ') + 1));
  return asked;
}

TEST_F(PrivateCaTest, TheRootTheEnvironmentNamesIsTrustedByEveryConnection) {
  struct Case {
    std::string name;
    std::string file, dir;  // the variables; empty: unset
    std::string shard;
    std::string failure;  // a part of the error; empty: the backup succeeds
  } cases[] = {
      {"no variable", "", "", "1", "SSL certificate problem: unable to get local issuer"},
      {"SSL_CERT_FILE", root->ca_file, "", "1", ""},
      {"SSL_CERT_DIR", "", root->ca_dir, "1", ""},
      // The data node's connection verifies against those roots, not around them.
      {"data node of another root", root->ca_file, "", "2",
       "tls: failed to verify certificate: unable to get local issuer certificate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    os::TestDir dir;
    ProcessOptions options;
    options.env = {{"SSL_CERT_FILE", c.file}, {"SSL_CERT_DIR", c.dir}};
    const DataStub& node = c.shard == "1" ? *n1 : *n2;
    const size_t before = node.Requests().size();
    const ProcessResult r = RunTool(
        {"-bind", meta->Addr(), "-bind-tls", "backup", "-shard", c.shard, dir.path()}, options);
    if (c.failure.empty()) {
      EXPECT_EQ(r.status, 0) << r.err;
      // Over the pooled session, then over a raw connection.
      const std::vector<std::string> want = {"status " + c.shard, "snapshot " + c.shard,
                                             "download " + c.shard};
      EXPECT_EQ(AskedAfter(node, before), want);
      continue;
    }
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.failure), std::string::npos) << r.err;
    EXPECT_TRUE(AskedAfter(node, before).empty());
  }
}

}  // namespace
}  // namespace rivezara::tests
