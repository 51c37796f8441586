/*
 * Pins the generated PortableData message: its place in the descriptor pool, its required fields
 * and its exact wire bytes.
 */
#include <google/protobuf/descriptor.h>
#include <gtest/gtest.h>

#include "internal/data.pb.h"

namespace rivezara::cmd::zerovor::backup_util::internal {
namespace {

TEST(PortableData, RegisteredUnderItsSchemaFile) {
  const auto* d = google::protobuf::DescriptorPool::generated_pool()->FindMessageTypeByName(
      "backup_util.PortableData");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->file()->name(), "internal/data.proto");
  EXPECT_EQ(d->index(), 0);
  EXPECT_EQ(d->field_count(), 2);
}

TEST(PortableData, RequiredFieldsAndGetters) {
  ::backup_util::PortableData m;
  EXPECT_EQ(m.data(), "");
  EXPECT_EQ(m.maxnodeid(), 0u);
  EXPECT_FALSE(m.IsInitialized());
  m.set_data("ab");
  m.set_maxnodeid(300);
  std::string wire = m.SerializeAsString();
  // 0x0a is field 1 with a length, here 2; 0x10 is field 2 as a varint, where 300 = 44 + 2 * 128
  // becomes ac 02. "ab" is a literal of its own because \x02 would otherwise take in the hex
  // digits a and b.
  EXPECT_EQ(wire, std::string("\x0a\x02"
                              "ab"
                              "\x10\xac\x02",
                              7));
  ::backup_util::PortableData back;
  ASSERT_TRUE(back.ParseFromString(wire));
  EXPECT_EQ(back.ShortDebugString(), "Data: \"ab\" MaxNodeID: 300");
  back.Clear();
  EXPECT_FALSE(back.has_data());
}

}  // namespace
}  // namespace rivezara::cmd::zerovor::backup_util::internal
