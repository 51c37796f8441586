// The descriptors of the FROM-list schema: every message at its index in the file's own bytes.
#include "platform/protodesc/descriptor.h"

#include <gtest/gtest.h>

#include "platform/protodesc/testing.h"
#include "rorozeze/internal/internal.pb.h"

namespace rivezara::rorozeze::internal {
namespace {

using Path = std::vector<int>;

TEST(SourcesSchemaDescriptor, EveryMessageAtItsIndex) {
  const google::protobuf::FileDescriptor& file = *::rorozeze::Measurements::descriptor()->file();
  EXPECT_EQ(file.name(), "rorozeze/internal/internal.proto");
  protodesc::testing::ExpectEveryTypeAtItsPath(file);
  EXPECT_EQ(protodesc::Descriptor(::rorozeze::Measurements()).path, Path{0});
  EXPECT_EQ(protodesc::Descriptor(::rorozeze::Measurement()).path, Path{1});
}

}  // namespace
}  // namespace rivezara::rorozeze::internal
