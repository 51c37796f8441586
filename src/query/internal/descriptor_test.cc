// The descriptors of the iterator options schema: every message at its index in the file's
// own bytes, which are not those of the FROM-list schema of the same short name.
#include "platform/protodesc/descriptor.h"

#include <gtest/gtest.h>

#include "platform/protodesc/testing.h"
#include "query/internal/internal.pb.h"
#include "rorozeze/internal/internal.pb.h"

namespace rivezara::query::internal {
namespace {

using protodesc::Descriptor;
using Path = std::vector<int>;

TEST(IteratorOptionsSchemaDescriptor, EveryMessageAtItsIndex) {
  const google::protobuf::FileDescriptor& file = *::query::IteratorOptions::descriptor()->file();
  EXPECT_EQ(file.name(), "query/internal/internal.proto");
  EXPECT_EQ(file.message_type_count(), 8);
  protodesc::testing::ExpectEveryTypeAtItsPath(file);
  EXPECT_EQ(Descriptor(::query::Point()).path, Path{0});
  EXPECT_EQ(Descriptor(::query::IteratorOptions()).path, Path{2});
  EXPECT_EQ(Descriptor(::query::Measurement()).path, Path{4});
  EXPECT_EQ(Descriptor(::query::VarRef()).path, Path{7});
  EXPECT_NE(Descriptor(::query::Measurement()).compressed,
            Descriptor(::rorozeze::Measurement()).compressed);
}

}  // namespace
}  // namespace rivezara::query::internal
