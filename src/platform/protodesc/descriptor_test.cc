// The descriptor operations over the runtime's own schema, google/protobuf/descriptor.proto,
// which is always in the generated pool and nests messages and enums.
#include "platform/protodesc/descriptor.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <gtest/gtest.h>

#include <thread>

#include "platform/protodesc/testing.h"

namespace rivezara::protodesc {
namespace {

namespace pb = google::protobuf;
using testing::FullNameAt;
using testing::Unpack;

// A file that is sure to be registered in the generated pool, reached through a type that
// descriptor.proto itself declares.
const pb::FileDescriptor& RuntimeSchema() { return *pb::FileDescriptorProto::descriptor()->file(); }

TEST(ProtoDescriptor, EveryTypeOfANestingFileIsAtItsPath) {
  testing::ExpectEveryTypeAtItsPath(RuntimeSchema());
}

TEST(ProtoDescriptor, PathsGoFromTheTopLevelDown) {
  // descriptor.proto: FileDescriptorSet, FileDescriptorProto, DescriptorProto {ExtensionRange,
  // ReservedRange}, ExtensionRangeOptions, FieldDescriptorProto {enum Type, enum Label}, ...
  EXPECT_EQ(Descriptor(*pb::FileDescriptorProto::descriptor()).path, std::vector<int>{1});
  // ReservedRange is the second message nested in DescriptorProto, itself the file's third
  // message, hence 2, 1. A temporary will do, as the path depends on the type and not on the
  // contents.
  EXPECT_EQ(Descriptor(pb::DescriptorProto::ReservedRange()).path, (std::vector<int>{2, 1}));
  // The enum is the second one inside message 4, hence 4, 1.
  EXPECT_EQ(EnumDescriptor(pb::FieldDescriptorProto::LABEL_OPTIONAL).path,
            (std::vector<int>{4, 1}));
  EXPECT_EQ(Descriptor(pb::DescriptorProto()).compressed, CompressedFile(RuntimeSchema()));
}

TEST(ProtoDescriptor, BytesHoldTheRegisteredFileWithJsonNames) {
  const pb::FileDescriptorProto file = Unpack(CompressedFile(RuntimeSchema()));
  EXPECT_EQ(file.name(), "google/protobuf/descriptor.proto");
  EXPECT_EQ(file.package(), "google.protobuf");
  const pb::DescriptorProto& field = file.message_type(4);
  // The index 4 is written by hand, so the test stops here if another message sits there.
  ASSERT_EQ(field.name(), "FieldDescriptorProto");
  // Without this flag the loop would pass silently if no field were named json_name.
  bool seen = false;
  for (const pb::FieldDescriptorProto& f : field.field()) {
    if (f.name() != "json_name") continue;
    seen = true;
    EXPECT_EQ(f.json_name(), "jsonName");
  }
  EXPECT_TRUE(seen);
}

void Rename(pb::FileDescriptorProto& file) { file.set_name("renamed.proto"); }

TEST(ProtoDescriptor, BuiltOncePerFileAndEdit) {
  // Each thread writes a slot of its own, so the array needs no lock.
  const std::string* first[4] = {};
  {
    // Leaving this block joins the threads, so all four slots are filled before they are compared.
    std::jthread threads[4];
    for (int i = 0; i < 4; ++i) {
      threads[i] = std::jthread([&first, i] { first[i] = &CompressedFile(RuntimeSchema()); });
    }
  }
  // Addresses are compared, not contents: a second build would give equal bytes in another place.
  for (const std::string* bytes : first) EXPECT_EQ(bytes, first[0]);
  EXPECT_EQ(&CompressedFile(RuntimeSchema()), first[0]);

  // The edit is part of the cache key, so the renamed bytes are a separate entry and the plain one
  // must keep its registered name.
  const std::string& renamed = CompressedFile(RuntimeSchema(), Rename);
  EXPECT_NE(&renamed, first[0]);
  EXPECT_EQ(&CompressedFile(RuntimeSchema(), Rename), &renamed);
  EXPECT_EQ(Unpack(renamed).name(), "renamed.proto");
  EXPECT_EQ(Unpack(*first[0]).name(), "google/protobuf/descriptor.proto");
}

TEST(ProtoDescriptorDeathTest, RefusesAFileOfAnotherPool) {
  // The child process runs the test binary afresh instead of continuing from a bare fork, which
  // matters once a process has had other threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  pb::DescriptorPool pool;
  pb::FileDescriptorProto proto;
  proto.set_name("elsewhere.proto");
  const pb::FileDescriptor* file = pool.BuildFile(proto);
  ASSERT_NE(file, nullptr);
  EXPECT_DEATH((void)CompressedFile(*file), "elsewhere.proto asked outside the generated pool");
}

TEST(ProtoDescriptor, FullNameAtRefusesPathsThatLeadNowhere) {
  const pb::FileDescriptorProto file = Unpack(CompressedFile(RuntimeSchema()));
  EXPECT_EQ(FullNameAt(file, {2, 1}, false), "google.protobuf.DescriptorProto.ReservedRange");
  // In order: no index at all, a negative one, one past the top-level messages, one past the
  // nested messages, then an enum index past the file's enums and one past those of message 4.
  for (const auto& [path, is_enum] :
       std::vector<std::pair<std::vector<int>, bool>>{{{}, false},
                                                      {{-1}, false},
                                                      {{1000}, false},
                                                      {{2, 9}, false},
                                                      {{0}, true},
                                                      {{4, 7}, true}}) {
    EXPECT_EQ(FullNameAt(file, path, is_enum), "") << ::testing::PrintToString(path);
  }
}

}  // namespace
}  // namespace rivezara::protodesc
