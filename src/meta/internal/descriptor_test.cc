// The descriptors of the cluster schema: every type at its path in the file's own bytes, the
// indices that snapshot and command readers rely on, and bytes apart from the base schema's.
#include "platform/protodesc/descriptor.h"

#include <gtest/gtest.h>

#include "meta/internal/meta.pb.h"
#include "platform/protodesc/testing.h"
#include "services/meta/internal/meta.pb.h"

namespace rivezara::meta::internal {
namespace {

using protodesc::Descriptor;
using protodesc::EnumDescriptor;
using Path = std::vector<int>;

TEST(ClusterSchemaDescriptor, EveryTypeAtItsPath) {
  const google::protobuf::FileDescriptor& file = *::zorevovedi::Command::descriptor()->file();
  EXPECT_EQ(file.name(), "meta/internal/meta.proto");
  EXPECT_EQ(file.message_type_count(), 66);
  protodesc::testing::ExpectEveryTypeAtItsPath(file);
}

TEST(ClusterSchemaDescriptor, IndicesOfTheFile) {
  EXPECT_EQ(Descriptor(::zorevovedi::Command()).path, Path{0});
  EXPECT_EQ(Descriptor(::zorevovedi::Response()).path, Path{32});
  EXPECT_EQ(Descriptor(::zorevovedi::ClusterData()).path, Path{34});
  EXPECT_EQ(Descriptor(::zorevovedi::NodeInfo()).path, Path{35});
  EXPECT_EQ(Descriptor(::zorevovedi::UserInfo()).path, Path{39});
  EXPECT_EQ(Descriptor(::zorevovedi::SetLDAPConfigCommand()).path, Path{65});
  EXPECT_EQ(EnumDescriptor(::zorevovedi::Command_Type_CreateDatabaseCommand).path, (Path{0, 0}));
}

// Both schemas carry the short name "internal/meta.proto" and the same message names: each
// message describes itself with its own file.
TEST(ClusterSchemaDescriptor, ApartFromTheBaseSchema) {
  const auto cluster = Descriptor(::zorevovedi::Command());
  const auto base = Descriptor(::meta::Command());
  EXPECT_NE(cluster.compressed, base.compressed);
  EXPECT_EQ(protodesc::testing::Unpack(cluster.compressed).package(), "zorevovedi");
  EXPECT_EQ(protodesc::testing::Unpack(base.compressed).package(), "meta");
  EXPECT_NE(EnumDescriptor(::zorevovedi::Command_Type_CreateDatabaseCommand).compressed,
            EnumDescriptor(::meta::Command_Type_CreateDatabaseCommand).compressed);
}

}  // namespace
}  // namespace rivezara::meta::internal
