#include <google/protobuf/descriptor.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>

#include "meta/data.h"
#include "meta/fixture_testing.h"
#include "meta/internal/meta.pb.h"
#include "platform/time/test_cpu_time.h"
#include "services/meta/raw_testing.h"

namespace rivezara::meta {
namespace {

using services::meta::testing::RawMessage;
using testing::SnapshotFixture;
namespace sm = ::rivezara::services::meta;

std::string Encode(const Data& d) {
  Result<std::string> bytes = d.MarshalBinary();
  EXPECT_TRUE(bytes.ok()) << bytes.error().Text();
  return bytes.ok() ? *bytes : std::string();
}

std::string Encode(const ::zorevovedi::ClusterData& pb) {
  std::string out;
  EXPECT_TRUE(pb.SerializePartialToString(&out));
  return out;
}

// A minimal valid snapshot message: an empty base catalogue and MaxNodeID.
::zorevovedi::ClusterData MinimalMessage() {
  ::zorevovedi::ClusterData pb;
  pb.set_data(*sm::Data().MarshalBinary());
  pb.set_maxnodeid(0);
  return pb;
}

TEST(SnapshotTest, RoundTrip) {
  const Data want = SnapshotFixture();
  const std::string bytes = Encode(want);
  Data got;
  ASSERT_FALSE(got.UnmarshalBinary(bytes));
  EXPECT_TRUE(got.AdminUserExists());  // alice, through her own permissions and a role
  EXPECT_TRUE(got.services::meta::Data::AdminUserExists());  // the base user "legacy"
  // The decoded document equals the source but for the two admin flags, which only
  // decoding computes; a decoded copy of the source compares equal as a whole.
  Data want_decoded = want;
  ASSERT_FALSE(want_decoded.UnmarshalBinary(bytes));
  EXPECT_EQ(got, want_decoded);
  EXPECT_EQ(got.Databases, want.Databases);
  EXPECT_EQ(static_cast<const sm::Data&>(got).Users, static_cast<const sm::Data&>(want).Users);
  EXPECT_EQ(got.DataNodes, want.DataNodes);
  EXPECT_EQ(got.MetaNodes, want.MetaNodes);
  EXPECT_EQ(got.Roles, want.Roles);
  EXPECT_EQ(got.Users, want.Users);
  EXPECT_EQ(got.Grants, want.Grants);
  EXPECT_EQ(got.Restrictions, want.Restrictions);
  EXPECT_EQ(got.LDAPConfigTOML, want.LDAPConfigTOML);
  EXPECT_EQ(got.MaxGrantID, 5u);
  EXPECT_EQ(got.MaxRestrictionID, 4u);
  EXPECT_EQ(got.Version, 9u);
  EXPECT_EQ(got.MaxNodeID, 5u);
  EXPECT_EQ(got.Term, 3u);
  EXPECT_EQ(got.Index, 41u);
  EXPECT_EQ(got.ClusterID, 777u);
  EXPECT_EQ(got.MaxShardGroupID, 5u);
  EXPECT_EQ(got.MaxShardID, 6u);
  EXPECT_EQ(Encode(got), bytes);  // deterministic
}

TEST(SnapshotTest, FieldNumbers) {
  RawMessage cd(Encode(SnapshotFixture()));
  ASSERT_TRUE(cd.ok());
  EXPECT_EQ(cd.Numbers(), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_EQ(cd.Varint(2), 5u);
  EXPECT_EQ(cd.Varint(7), 9u);
  EXPECT_EQ(cd.Sub(10).Bytes(1), SnapshotFixture().LDAPConfigTOML);

  // Field 1 is the base catalogue's own message.
  RawMessage base = cd.Sub(1);
  EXPECT_EQ(base.Varint(1), 3u);
  EXPECT_EQ(base.Varint(3), 777u);
  EXPECT_EQ(base.Sub(5, 1).Bytes(1), "db1");
  EXPECT_EQ(base.Sub(6).Bytes(1), "legacy");

  ASSERT_EQ(cd.Count(3), 2u);
  RawMessage data4 = cd.Sub(3, 0);
  EXPECT_EQ(data4.Numbers(), (std::vector<int>{1, 2, 3, 4, 5}));  // empty host, false written
  EXPECT_EQ(data4.Varint(1), 4u);
  EXPECT_EQ(data4.Bytes(2), "");
  EXPECT_EQ(data4.Bytes(3), "data4:8088");
  EXPECT_EQ(data4.Count(4), 2u);  // one entry per id, not packed
  EXPECT_EQ(data4.Varint(4, 1), 9u);
  EXPECT_EQ(data4.Varint(5), 0u);
  EXPECT_EQ(cd.Sub(3, 1).Varint(5), 1u);
  EXPECT_EQ(cd.Sub(4).Bytes(2), "meta1:8091");

  RawMessage readers = cd.Sub(5, 1);
  EXPECT_EQ(readers.Bytes(1), "readers");
  EXPECT_EQ(readers.Sub(2).Bytes(1), "db0");
  EXPECT_EQ(readers.Sub(2).Varint(2), 8u);
  EXPECT_EQ(readers.Count(3), 3u);
  EXPECT_EQ(readers.Bytes(3, 2), "carol");

  RawMessage bob = cd.Sub(6, 1);
  EXPECT_EQ(bob.Bytes(1), "bob");
  EXPECT_EQ(bob.Bytes(2), "$2a$bob");
  RawMessage bob_db0 = bob.Sub(3);
  EXPECT_EQ(bob_db0.Count(2), 2u);
  EXPECT_EQ(bob_db0.Varint(2, 0), 9u);
  EXPECT_EQ(bob_db0.Varint(2, 1), 42u);

  RawMessage g2 = cd.Sub(8, 0);
  EXPECT_EQ(g2.Numbers(), (std::vector<int>{1, 2, 3, 4, 6}));
  EXPECT_EQ(g2.Varint(1), 2u);
  EXPECT_EQ(g2.Bytes(3), "read");
  EXPECT_EQ(g2.Bytes(4), "readers");
  EXPECT_EQ(g2.Bytes(6, 1), "carol");
  RawMessage sel = g2.Sub(2);
  EXPECT_EQ(sel.Sub(1).Bytes(1), "exact");
  EXPECT_EQ(sel.Sub(1).Bytes(2), "db0");
  EXPECT_EQ(sel.Sub(2).Bytes(1), "prefix");
  RawMessage tag = sel.Sub(3, 1);
  EXPECT_EQ(tag.Bytes(1), "dc");
  EXPECT_EQ(tag.Bytes(2), "regex");
  EXPECT_EQ(tag.Bytes(3), "eu.*");

  RawMessage r4 = cd.Sub(9, 1);
  EXPECT_EQ(r4.Numbers(), (std::vector<int>{1, 2}));  // no permissions
  RawMessage empty_db = r4.Sub(2).Sub(1);
  EXPECT_EQ(empty_db.Numbers(), (std::vector<int>{1, 2}));  // empty condition still written
}

TEST(SnapshotTest, EmptyDocument) {
  const std::string bytes = Encode(Data());
  RawMessage cd(bytes);
  EXPECT_EQ(cd.Numbers(), (std::vector<int>{1, 2, 7, 10}));
  EXPECT_EQ(cd.Sub(10).Numbers(), (std::vector<int>{1}));  // TOML present, empty
  Data got;
  ASSERT_FALSE(got.UnmarshalBinary(bytes));
  EXPECT_EQ(got, Data());
  EXPECT_FALSE(got.AdminUserExists());
}

TEST(SnapshotTest, DecodingRules) {
  // Permissions come out ascending and without duplicates; an entry without numbers adds
  // no resource.
  ::zorevovedi::ClusterData pb = MinimalMessage();
  ::zorevovedi::UserInfo* u = pb.add_users();
  u->set_name("u");
  u->set_hash("h");
  ::zorevovedi::ScopedPermission* sp = u->add_permissions();
  sp->set_resource("db");
  for (int p : {8, 3, 8}) sp->add_permissions(p);
  u->add_permissions()->set_resource("");
  // Nodes keep message order; absent optional fields read as empty and false.
  for (uint64_t id : {5, 2}) {
    ::zorevovedi::NodeInfo* n = pb.add_datanodes();
    n->set_id(id);
    n->set_host("h");
  }
  // Field 5 of a grant is no field of the schema and is skipped.
  ::zorevovedi::Grant* g = pb.add_grants();
  g->set_id(7);
  for (::zorevovedi::StringMatch* m :
       {g->mutable_selector()->mutable_database(), g->mutable_selector()->mutable_measurement()}) {
    m->set_match("");
    m->set_value("");
  }
  g->mutable_unknown_fields()->AddVarint(5, 1);
  ::zorevovedi::Grant* g3 = pb.add_grants();
  *g3 = *g;
  g3->set_id(3);

  Data d;
  d.MaxRestrictionID = 9;
  ASSERT_FALSE(d.UnmarshalBinary(Encode(pb)));
  ASSERT_EQ(d.Users.size(), 1u);
  EXPECT_EQ(d.Users[0].Permissions.size(), 1u);
  EXPECT_EQ(d.Users[0].Permissions.at("db"),
            (PermissionsSet{CreateDatabasePermission, ReadDataPermission}));
  ASSERT_EQ(d.DataNodes.size(), 2u);
  EXPECT_EQ(d.DataNodes[0].ID, 5u);
  EXPECT_EQ(d.DataNodes[1], (NodeInfo{2, "h", "", false, {}}));
  // The counter is the largest id present, not the last one's.
  EXPECT_EQ(d.MaxGrantID, 7u);
  EXPECT_EQ(d.MaxRestrictionID, 9u);  // no restrictions: kept
  EXPECT_EQ(d.LDAPConfigTOML, "");    // no LDAPConfig at all
  EXPECT_EQ(d.Version, 0u);
  EXPECT_EQ(RawMessage(Encode(d)).Sub(8).Numbers(), (std::vector<int>{1, 2}));  // field 5 gone
}

TEST(SnapshotTest, CountersFollowTheDecodedLists) {
  // A document whose newest grants were deleted comes back with the largest id left.
  Data d = SnapshotFixture();
  d.Grants.pop_back();
  d.MaxGrantID = 5;
  Data got;
  ASSERT_FALSE(got.UnmarshalBinary(Encode(d)));
  EXPECT_EQ(got.MaxGrantID, 2u);
  EXPECT_EQ(got.MaxRestrictionID, 4u);
}

// The fastest of a few decodes of each text, in turn, in seconds of this thread's CPU time:
// the least disturbed by a busy machine, and blind to the time other processes take the core.
std::pair<double, double> DecodeSeconds(const std::string& small, const std::string& large) {
  const auto decode = [](const std::string& bytes) {
    return [&bytes] {
      Data d;
      EXPECT_FALSE(d.UnmarshalBinary(bytes));
    };
  };
  const auto [best_small, best_large] = time::FastestRunsInTurn(7, decode(small), decode(large));
  return {std::chrono::duration<double>(best_small).count(),
          std::chrono::duration<double>(best_large).count()};
}

// Sixteen times the input may take about sixteen times as long, never 256 (a quadratic path).
// The bound of 64 leaves room for a busy machine, whose shared caches the larger text
// overflows first (up to twice the time seen), and still catches a quadratic path that
// is a quarter of the smaller decode.
TEST(SnapshotTest, DecodingGrowsLinearly) {
  const struct {
    const char* what;
    Data (*make)(int);
    int n;
  } cases[] = {
      {"permissions of one user", testing::ManyPermissions, 16000},
      {"users and roles", testing::ManyUsersAndRoles, 2000},
  };
  for (const auto& c : cases) {
    const auto [once, sixteenfold] = DecodeSeconds(Encode(c.make(c.n)), Encode(c.make(16 * c.n)));
    EXPECT_LT(sixteenfold, 64.0 * once)
        << c.what << ": " << once << " s, then " << sixteenfold << " s";
  }
}

TEST(SnapshotTest, RejectedInputsLeaveTheDocumentUnchanged) {
  ::zorevovedi::ClusterData no_data = MinimalMessage();
  no_data.clear_data();
  ::zorevovedi::ClusterData no_max = MinimalMessage();
  no_max.clear_maxnodeid();
  ::zorevovedi::ClusterData bad_base = MinimalMessage();
  bad_base.set_data("\x08\x01");  // a catalogue without its required counters
  ::zorevovedi::ClusterData bad_grant = MinimalMessage();
  bad_grant.add_grants()->set_id(1);  // no selector
  ::zorevovedi::ClusterData bad_node = MinimalMessage();
  bad_node.add_metanodes()->set_id(1);  // no host

  const struct {
    const char* what;
    std::string bytes;
    std::string text;  // empty: any decoder error
  } cases[] = {
      {"no base catalogue", Encode(no_data), ""},
      {"no MaxNodeID", Encode(no_max), ""},
      {"base catalogue does not decode", Encode(bad_base), "unable to unmarshal data"},
      {"grant without selector", Encode(bad_grant), ""},
      {"node without host", Encode(bad_node), ""},
      {"not a message", "\xff\xff\xff", ""},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    Data d = SnapshotFixture();
    Error err = d.UnmarshalBinary(c.bytes);
    ASSERT_FALSE(err.ok()) << c.what;
    if (!c.text.empty()) {
      EXPECT_EQ(err.Text(), c.text) << c.what;
    }
    EXPECT_EQ(d, SnapshotFixture()) << c.what;
  }
}

TEST(SnapshotTest, TruncatedAndCorruptSnapshots) {
  const std::string bytes = Encode(SnapshotFixture());
  // Every prefix that cuts a field in two, or drops the required fields, is refused; a
  // prefix may end on a field boundary after both required fields and then decodes.
  size_t refused = 0;
  for (size_t n = 0; n < bytes.size(); ++n) {
    Data d;
    if (d.UnmarshalBinary(std::string_view(bytes).substr(0, n))) ++refused;
  }
  EXPECT_GT(refused, bytes.size() / 2);
  EXPECT_FALSE(Data().UnmarshalBinary(std::string_view(bytes).substr(0, bytes.size() - 1)).ok());
  // Flipping any byte never crashes; whatever decodes encodes again.
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::string corrupt = bytes;
    corrupt[i] = static_cast<char>(corrupt[i] ^ 0xA5);
    Data d;
    if (d.UnmarshalBinary(corrupt).ok()) {
      EXPECT_TRUE(d.MarshalBinary().ok()) << i;
    }
  }
}

TEST(SnapshotTest, SchemasRegisterUnderTheirOwnPaths) {
  const google::protobuf::DescriptorPool* pool = google::protobuf::DescriptorPool::generated_pool();
  const google::protobuf::Descriptor* cd = pool->FindMessageTypeByName("zorevovedi.ClusterData");
  ASSERT_NE(cd, nullptr);
  EXPECT_EQ(cd->file()->name(), "meta/internal/meta.proto");
  EXPECT_EQ(cd->FindFieldByName("LDAPConfig")->message_type()->full_name(),
            "zorevovedi.LDAPConfig");
  const google::protobuf::Descriptor* base = pool->FindMessageTypeByName("meta.Data");
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(base->file()->name(), "services/meta/internal/meta.proto");
  // Getters of an absent message give zero values.
  EXPECT_EQ(::zorevovedi::ClusterData().ldapconfig().toml(), "");
}

}  // namespace
}  // namespace rivezara::meta
