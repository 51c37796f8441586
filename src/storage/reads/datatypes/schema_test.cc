// Registration at start, compressed descriptors, schema paths, text forms and runtime hooks.
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include "storage/reads/datatypes/protowire/registry.h"
#include "storage/reads/datatypes/protowire/testing.h"
#include "storage/reads/datatypes/response.h"

namespace rivezara::storage::reads::datatypes {
namespace {

namespace pb = google::protobuf;
using protowire::testing::Encoded;

// Unpacks a complete gzip stream in pieces of at most 4096 bytes; an error is reported as a test
// failure, and the bytes produced so far are still returned.
std::string Gunzip(std::string_view in) {
  z_stream z{};
  // 15 window bits allow the largest window, and adding 16 makes zlib expect a gzip header and
  // trailer.
  EXPECT_EQ(inflateInit2(&z, 15 + 16), Z_OK);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  std::string out;
  char buf[4096];
  int rc = Z_OK;
  // Z_OK means more may follow. Input that ends early gives an error code once no progress is
  // possible, so the loop ends then too.
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(buf, sizeof buf - z.avail_out);
  }
  EXPECT_EQ(rc, Z_STREAM_END);
  inflateEnd(&z);
  return out;
}

// The schema file that a compressed descriptor holds.
pb::FileDescriptorProto Unpack(std::string_view compressed) {
  pb::FileDescriptorProto file;
  EXPECT_TRUE(file.ParseFromString(Gunzip(compressed)));
  return file;
}

// Looks up the descriptor that the linked protobuf code carries, the reference for these tests;
// null when no such file is linked in.
const pb::FileDescriptor* Generated(const std::string& name) {
  return pb::DescriptorPool::generated_pool()->FindFileByName(name);
}

TEST(Schema, FilesRegisteredAtStart) {
  for (const std::string name : {"predicate.proto", "storage_common.proto"}) {
    SCOPED_TRACE(name);
    const pb::FileDescriptorProto file = Unpack(protowire::RegisteredFile(name));
    ASSERT_NE(Generated(name), nullptr);
    pb::FileDescriptorProto expected;
    Generated(name)->CopyTo(&expected);
    // CopyTo leaves JSON names out, so they are copied separately; without them the comparison
    // would fail, as the registered file has them.
    Generated(name)->CopyJsonNameTo(&expected);
    // Both sides are serialized by the same library, so the compression and the field order of the
    // stored bytes do not matter.
    EXPECT_EQ(file.SerializeAsString(), expected.SerializeAsString());
    EXPECT_TRUE(file.message_type(0).field(0).has_json_name());
    EXPECT_EQ(file.name(), name);
    EXPECT_EQ(file.package(), "dovivevedu.platform.storage");
    EXPECT_EQ(file.syntax(), "proto3");
  }
  const pb::FileDescriptor* common = Generated("storage_common.proto");
  ASSERT_EQ(common->dependency_count(), 3);
  EXPECT_EQ(common->dependency(0)->name(), "google/protobuf/empty.proto");
  EXPECT_EQ(common->dependency(1)->name(), "google/protobuf/any.proto");
  EXPECT_EQ(common->dependency(2)->name(), "predicate.proto");
  const pb::ServiceDescriptor* storage = common->FindServiceByName("Storage");
  ASSERT_NE(storage, nullptr);
  const struct {
    std::string method, input, output;
    bool streams;
  } methods[] = {
      {"ReadFilter", "ReadFilterRequest", "ReadResponse", true},
      {"ReadGroup", "ReadGroupRequest", "ReadResponse", true},
      {"TagKeys", "TagKeysRequest", "StringValuesResponse", true},
      {"TagValues", "TagValuesRequest", "StringValuesResponse", true},
      {"Capabilities", "google.protobuf.Empty", "CapabilitiesResponse", false},
  };
  // The table has five rows in schema order, and the loop indexes both sides by the same number.
  ASSERT_EQ(storage->method_count(), 5);
  for (int i = 0; i < 5; ++i) {
    const pb::MethodDescriptor* m = storage->method(i);
    EXPECT_EQ(m->name(), methods[i].method);
    // The table has short names for the package's own messages and a full name for protobuf's
    // Empty type, so either may match.
    EXPECT_TRUE(m->input_type()->full_name() == methods[i].input ||
                m->input_type()->name() == methods[i].input);
    EXPECT_EQ(m->output_type()->name(), methods[i].output);
    EXPECT_EQ(m->server_streaming(), methods[i].streams);
    EXPECT_FALSE(m->client_streaming());
  }
}

TEST(Schema, EnumsAndTypesRegistered) {
  const struct {
    std::string name;
    const protowire::EnumValues* values;
    const protowire::EnumNames* names;
  } enums[] = {
      {"Node_Type", &Node_Type_value, &Node_Type_name},
      {"Node_Comparison", &Node_Comparison_value, &Node_Comparison_name},
      {"Node_Logical", &Node_Logical_value, &Node_Logical_name},
      {"ReadGroupRequest_Group", &ReadGroupRequest_Group_value, &ReadGroupRequest_Group_name},
      {"ReadGroupRequest_HintFlags", &ReadGroupRequest_HintFlags_value,
       &ReadGroupRequest_HintFlags_name},
      {"Aggregate_AggregateType", &Aggregate_AggregateType_value, &Aggregate_AggregateType_name},
      {"ReadResponse_FrameType", &ReadResponse_FrameType_value, &ReadResponse_FrameType_name},
      {"ReadResponse_DataType", &ReadResponse_DataType_value, &ReadResponse_DataType_name},
  };
  for (const auto& e : enums) {
    const std::string name = "dovivevedu.platform.storage." + e.name;
    // These compare addresses: the registry has to hand out the very tables defined in the code,
    // not equal copies.
    EXPECT_EQ(protowire::RegisteredEnumValues(name), e.values) << name;
    EXPECT_EQ(protowire::RegisteredEnumNames(name), e.names) << name;
    // The tables hold exactly the schema's values.
    std::string schema_name = e.name;
    // Registered names join message and enum with an underscore, schema names with a dot:
    // Node_Type becomes Node.Type. Only the first underscore is replaced, and the table's names
    // all have one.
    schema_name[schema_name.find('_')] = '.';
    const pb::EnumDescriptor* d = pb::DescriptorPool::generated_pool()->FindEnumTypeByName(
        "dovivevedu.platform.storage." + schema_name);
    ASSERT_NE(d, nullptr) << schema_name;
    // With equal sizes and a lookup for each schema value, an extra entry in a table cannot go
    // unnoticed.
    ASSERT_EQ(static_cast<int>(e.names->size()), d->value_count());
    for (int i = 0; i < d->value_count(); ++i) {
      EXPECT_EQ(e.names->at(d->value(i)->number()), d->value(i)->name());
      EXPECT_EQ(e.values->at(d->value(i)->name()), d->value(i)->number());
    }
  }
  for (const std::string name : {"Node",
                                 "Predicate",
                                 "ReadFilterRequest",
                                 "ReadGroupRequest",
                                 "Aggregate",
                                 "Tag",
                                 "ReadResponse",
                                 "ReadResponse.Frame",
                                 "ReadResponse.GroupFrame",
                                 "ReadResponse.SeriesFrame",
                                 "ReadResponse.FloatPointsFrame",
                                 "ReadResponse.IntegerPointsFrame",
                                 "ReadResponse.UnsignedPointsFrame",
                                 "ReadResponse.BooleanPointsFrame",
                                 "ReadResponse.StringPointsFrame",
                                 "CapabilitiesResponse",
                                 "TimestampRange",
                                 "TagKeysRequest",
                                 "TagValuesRequest",
                                 "StringValuesResponse"}) {
    EXPECT_EQ(protowire::RegisteredType("dovivevedu.platform.storage." + name),
              protowire::TypeKind::kMessage)
        << name;
  }
  // The entry type that protobuf creates for a map field is registered as a kind of its own, not
  // as a message.
  EXPECT_EQ(protowire::RegisteredType("dovivevedu.platform.storage.CapabilitiesResponse.CapsEntry"),
            protowire::TypeKind::kStringMap);
}

TEST(SchemaDeathTest, DuplicateEnumIsFatal) {
  // Start-up has registered this enum already, so one more call is a duplicate. The statement runs
  // in a child process, whose exit leaves this one running.
  EXPECT_DEATH(protowire::RegisterEnum("dovivevedu.platform.storage.Node_Type", Node_Type_value,
                                       Node_Type_name),
               "proto: duplicate enum registered: dovivevedu.platform.storage.Node_Type");
}

// The type that a schema path names in its file.
std::string AtPath(const protowire::DescriptorRef& ref, bool is_enum) {
  const pb::FileDescriptorProto file = Unpack(ref.compressed);
  // Path numbers are indexes: the first selects a top-level message, later ones nested messages,
  // and for an enum the last one selects among the message's enums. {4, 1} is therefore
  // ReadResponse.DataType as an enum path but ReadResponse.GroupFrame as a message path, which is
  // why the caller says which is meant.
  const pb::DescriptorProto* m = &file.message_type(ref.path[0]);
  std::string name = file.package() + "." + m->name();
  for (size_t i = 1; i < ref.path.size(); ++i) {
    if (is_enum && i + 1 == ref.path.size()) return name + "." + m->enum_type(ref.path[i]).name();
    m = &m->nested_type(ref.path[i]);
    name += "." + m->name();
  }
  return name;
}

// Compares two facts a message type states about itself, its path and its full name, so a wrong
// index shows up as the name of another type.
template <class M>
void ExpectPath() {
  EXPECT_EQ(AtPath(M().Descriptor(), false), M::kFullName);
}

TEST(Schema, DescriptorPaths) {
  ExpectPath<Node>();
  ExpectPath<Predicate>();
  ExpectPath<ReadFilterRequest>();
  ExpectPath<ReadGroupRequest>();
  ExpectPath<Aggregate>();
  ExpectPath<Tag>();
  ExpectPath<ReadResponse>();
  ExpectPath<ReadResponse_Frame>();
  ExpectPath<ReadResponse_GroupFrame>();
  ExpectPath<ReadResponse_SeriesFrame>();
  ExpectPath<ReadResponse_FloatPointsFrame>();
  ExpectPath<ReadResponse_IntegerPointsFrame>();
  ExpectPath<ReadResponse_UnsignedPointsFrame>();
  ExpectPath<ReadResponse_BooleanPointsFrame>();
  ExpectPath<ReadResponse_StringPointsFrame>();
  ExpectPath<CapabilitiesResponse>();
  ExpectPath<TimestampRange>();
  ExpectPath<TagKeysRequest>();
  ExpectPath<TagValuesRequest>();
  ExpectPath<StringValuesResponse>();
  const std::string p = "dovivevedu.platform.storage.";
  EXPECT_EQ(AtPath(EnumDescriptor(NodeTypeTagRef), true), p + "Node.Type");
  EXPECT_EQ(AtPath(EnumDescriptor(ComparisonLess), true), p + "Node.Comparison");
  EXPECT_EQ(AtPath(EnumDescriptor(LogicalOr), true), p + "Node.Logical");
  EXPECT_EQ(AtPath(EnumDescriptor(GroupBy), true), p + "ReadGroupRequest.Group");
  EXPECT_EQ(AtPath(EnumDescriptor(AggregateTypeSum), true), p + "Aggregate.AggregateType");
  EXPECT_EQ(AtPath(EnumDescriptor(DataTypeString), true), p + "ReadResponse.DataType");
}

TEST(SchemaDeathTest, ShortBufferIsFatal) {
  Tag tag;
  tag.Key = "abc";
  // The tag needs 5 bytes, 0A 03 and the three letters, and gets 4. Key and length still fit, so
  // the failure comes at offset 2, where 3 bytes are needed and 2 are left.
  std::string buf(tag.Size() - 1, '\0');
  EXPECT_DEATH(static_cast<void>(tag.MarshalTo(buf)),
               "needs 3 bytes at offset 2 of a 4-byte buffer");
}

TEST(Schema, TextForms) {
  Tag tag;
  tag.Key = "a";
  EXPECT_EQ(tag.String(), "key: \"a\"");
  // Texts that are not UTF-8 are shown, escaped.
  Node node;
  node.NodeType = NodeTypeLiteral;
  node.Value = Node_StringValue{"\xFF"};
  // Byte 0xFF appears as octal 377, and the type by its enum name instead of its number.
  EXPECT_EQ(node.String(), "node_type: LITERAL string_value: \"\\377\"");
  ReadFilterRequest filter;
  EXPECT_EQ(filter.String(), "range { }");
}

TEST(Schema, RuntimeHooks) {
  ReadGroupRequest into;
  into.GroupKeys = {"x"};
  // Set only on the receiving side, to see that merging does not clear what the other side lacks.
  into.Aggregate = std::make_unique<Aggregate>();
  ReadGroupRequest from;
  from.GroupKeys = {"y"};
  from.Hints.bits = 1;
  from.Range.End = 9;
  into.XXX_Merge(from);
  // Repeated fields are joined, receiver first; hints and range end take the other's values, and
  // the aggregate stays.
  EXPECT_EQ(into.GroupKeys, (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(into.Hints.bits, 1u);
  EXPECT_EQ(into.Range.End, 9);
  EXPECT_NE(into.Aggregate, nullptr);

  const std::string bytes = Encoded(into);
  EXPECT_EQ(into.XXX_Size(), bytes.size());
  auto deterministic = into.XXX_Marshal("pre", true);
  ASSERT_TRUE(deterministic.ok());
  // With true the encoding is appended to the given text; with false, below, it replaces the old
  // contents.
  EXPECT_EQ(*deterministic, "pre" + bytes);
  std::string buf = "old contents that get overwritten";
  auto own = into.XXX_Marshal(buf, false);
  ASSERT_TRUE(own.ok());
  EXPECT_EQ(*own, bytes);

  ReadGroupRequest back;
  ASSERT_TRUE(back.XXX_Unmarshal(bytes).ok());
  EXPECT_EQ(Encoded(back), bytes);
  // Known fields have to survive this call, so the bytes stay the same.
  back.XXX_DiscardUnknown();
  EXPECT_EQ(Encoded(back), bytes);
}

}  // namespace
}  // namespace rivezara::storage::reads::datatypes
