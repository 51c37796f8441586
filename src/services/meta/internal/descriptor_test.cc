// The descriptors of the base catalogue's schema: every type at its path in the file's own
// bytes, and the indices the catalogue's readers rely on.
#include "platform/protodesc/descriptor.h"

#include <gtest/gtest.h>

#include "platform/protodesc/testing.h"
#include "services/meta/internal/meta.pb.h"

namespace rivezara::services::meta::internal {
namespace {

using protodesc::Descriptor;
using protodesc::EnumDescriptor;
using Path = std::vector<int>;

TEST(BaseSchemaDescriptor, EveryTypeAtItsPath) {
  const google::protobuf::FileDescriptor& file = *::meta::Data::descriptor()->file();
  EXPECT_EQ(file.name(), "services/meta/internal/meta.proto");
  EXPECT_EQ(file.message_type_count(), 43);
  protodesc::testing::ExpectEveryTypeAtItsPath(file);
}

TEST(BaseSchemaDescriptor, IndicesOfTheFile) {
  EXPECT_EQ(Descriptor(::meta::Data()).path, Path{0});
  EXPECT_EQ(Descriptor(::meta::ShardInfo()).path, Path{6});
  EXPECT_EQ(Descriptor(::meta::UserPrivilege()).path, Path{11});
  EXPECT_EQ(Descriptor(::meta::Command()).path, Path{12});
  EXPECT_EQ(Descriptor(::meta::DropShardCommand()).path, Path{42});
  EXPECT_EQ(EnumDescriptor(::meta::Command_Type_CreateNodeCommand).path, (Path{12, 0}));
  EXPECT_EQ(EnumDescriptor(::meta::Command_Type_CreateNodeCommand).compressed,
            Descriptor(::meta::Data()).compressed);
}

}  // namespace
}  // namespace rivezara::services::meta::internal
