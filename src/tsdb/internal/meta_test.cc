// The storage schema's codec against its field table, libprotobuf's generated classes as an
// independent decoder, the reader's error texts, and the registered descriptor.
#include "tsdb/internal/meta.h"

#include <google/protobuf/descriptor.pb.h>
#include <gtest/gtest.h>

#include "platform/io/io.h"
#include "platform/protodesc/testing.h"
#include "storage/reads/datatypes/protowire/registry.h"
#include "storage/reads/datatypes/protowire/testing.h"
#include "tsdb/internal/meta.pb.h"

namespace rivezara::tsdb::internal {
namespace {

namespace pb = google::protobuf;
using protowire::testing::Encoded;
using protowire::testing::Hex;

// The lengths nest: the field takes 2 + 5 bytes for its name and 2 for its type, hence 09; the
// measurement takes 5 for "cpu" and 2 + 9 for the field, hence 0x10. The second measurement has no
// fields and ends after its name.
TEST(MetaCodec, BytesOfASmallFieldSet) {
  MeasurementFieldSet set;
  MeasurementFields& cpu = set.Measurements.emplace_back();
  cpu.Name = "cpu";
  cpu.Fields.push_back({});
  cpu.Fields.back().Name = "value";
  cpu.Fields.back().Type = 1;
  MeasurementFields& m = set.Measurements.emplace_back();
  m.Name = "m";
  const std::string bytes = Encoded(set);
  EXPECT_EQ(bytes, Hex("0A 10 0A 03 63 70 75 12 09 0A 05 76 61 6C 75 65 10 01"
                       "0A 03 0A 01 6D"));

  ::tsdb::MeasurementFieldSet theirs;
  // A length that Size and EncodeTo get wrong in the same way would still fail in this parser,
  // which shares no code with them.
  ASSERT_TRUE(theirs.ParseFromString(bytes));
  ASSERT_EQ(theirs.measurements_size(), 2);
  EXPECT_EQ(theirs.measurements(0).name(), "cpu");
  ASSERT_EQ(theirs.measurements(0).fields_size(), 1);
  EXPECT_EQ(theirs.measurements(0).fields(0).name(), "value");
  EXPECT_EQ(theirs.measurements(0).fields(0).type(), 1);
  EXPECT_EQ(theirs.measurements(1).name(), "m");
  EXPECT_EQ(theirs.measurements(1).fields_size(), 0);
}

TEST(MetaCodec, ZeroValuesAndNegativeTypes) {
  MeasurementFields empty_field;
  empty_field.Fields.emplace_back();
  // The element must survive although it has no content: dropping it would change the number of
  // fields a reader gets back.
  EXPECT_EQ(Encoded(empty_field), Hex("12 00"));
  EXPECT_EQ(Encoded(Field()), "");

  Field x;
  x.Name = "x";
  x.Type = -1;
  // The type -1 is sign-extended to 64 bits: nine bytes FF carry 63 of them and the closing 01
  // carries the last.
  EXPECT_EQ(Encoded(x), Hex("0A 01 78 10 FF FF FF FF FF FF FF FF FF 01"));
  Field back;
  // Unmarshal returns an Error, which tests true on failure, so ASSERT_FALSE means that decoding
  // succeeded.
  ASSERT_FALSE(back.Unmarshal(Encoded(x)));
  EXPECT_EQ(back.Type, -1);

  MeasurementFieldSet none;
  EXPECT_FALSE(none.Unmarshal(""));
  EXPECT_TRUE(none.Measurements.empty());
}

// Pairs each message with the generated class of the same name; a message added to the schema
// needs its own line here and a place in the DecodeNoise list.
TEST(MetaCodec, SameBytesAsLibprotobuf) {
  protowire::testing::ExpectSameCodec<Series, ::tsdb::Series>(40);
  protowire::testing::ExpectSameCodec<Tag, ::tsdb::Tag>(20);
  protowire::testing::ExpectSameCodec<MeasurementFields, ::tsdb::MeasurementFields>(40);
  protowire::testing::ExpectSameCodec<Field, ::tsdb::Field>(20);
  protowire::testing::ExpectSameCodec<MeasurementFieldSet, ::tsdb::MeasurementFieldSet>(40);
  protowire::testing::DecodeNoise<Series, Tag, MeasurementFields, Field, MeasurementFieldSet>(
      20000);
}

// A group of the unknown field 5 holding field 1 = 1 survives in every message and is
// written after the known fields.
TEST(MetaCodec, UnknownFieldsKeptAndWrittenLast) {
  // 2B is field 5 with wire type 3, which opens the group, and 2C is field 5 with wire type 4,
  // which closes it.
  const std::string group = Hex("2B 08 01 2C");
  auto check = [&](auto m, const std::string& known) {
    // The group is put first in the input, so the encoding below can match only if the known field
    // has moved ahead of it.
    ASSERT_FALSE(m.Unmarshal(group + known));
    EXPECT_EQ(m.XXX_unrecognized, group);
    EXPECT_EQ(Encoded(m), known + group);
    m.XXX_DiscardUnknown();
    EXPECT_EQ(Encoded(m), known);
  };
  check(Series(), Hex("0A 01 61"));
  check(Tag(), Hex("12 01 62"));
  check(MeasurementFields(), Hex("0A 01 63"));
  // Field 2 is a number here, so its key is 10 and not the 12 of the other messages.
  check(Field(), Hex("10 03"));
  check(MeasurementFieldSet(), Hex("0A 03 0A 01 6D"));

  // A group ends at the first end-group key of its level, whatever its number; nested
  // groups are followed.
  Field f;
  // 2B opens group 5 and 33 opens group 6 inside it; 34 closes the inner one. 0C is an end-group
  // key of field 1, yet it closes group 5, and 10 02 is then read as Type.
  ASSERT_FALSE(f.Unmarshal(Hex("2B 33 08 01 34 0C 10 02")));
  EXPECT_EQ(f.XXX_unrecognized, Hex("2B 33 08 01 34 0C"));
  EXPECT_EQ(f.Type, 2);

  // Nested unknown bytes are dropped by the set's own hook.
  MeasurementFieldSet set;
  // The outer length 08 covers the field's key, its length and six bytes of body: 10 01 and the
  // four-byte group.
  ASSERT_FALSE(set.Unmarshal(Hex("0A 08 12 06 10 01") + group));
  set.XXX_DiscardUnknown();
  // The lengths are worked out again from what is left, so 08 shrinks to 04 and 06 to 02.
  EXPECT_EQ(Encoded(set), Hex("0A 04 12 02 10 01"));
}

// Pins the exact texts, so rewording an error in the reader or in DecodeRecords shows up here.
TEST(MetaCodec, ReaderErrors) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string want;
  };
  // The two long keys show the field number being cut to 32 bits. 80 80 80 80 80 01 is 2^35, and
  // shifted right by three it is 2^32, which becomes 0. 80 80 80 80 40 is 2^34, which leaves 2^31
  // and becomes -2147483648. The text still prints the full key.
  const Case cases[] = {
      {"key 00", Hex("00"), "proto: MeasurementFieldSet: illegal tag 0 (wire type 0)"},
      {"end group", Hex("04"), "proto: MeasurementFieldSet: wiretype end group for non-group"},
      // The second number is the whole key, not its wire type.
      {"field 0 of a long key", Hex("80 80 80 80 80 01"),
       "proto: MeasurementFieldSet: illegal tag 0 (wire type 34359738368)"},
      {"negative field", Hex("80 80 80 80 40"),
       "proto: MeasurementFieldSet: illegal tag -2147483648 (wire type 17179869184)"},
      {"wrong wire type", Hex("08 01"), "proto: wrong wireType = 0 for field Measurements"},
      {"length past the end", Hex("0A 05 0A 01"), "unexpected EOF"},
      {"key cut", Hex("80"), "unexpected EOF"},
      {"key too long", Hex("FF FF FF FF FF FF FF FF FF FF 01"), "proto: integer overflow"},
      {"negative length", Hex("0A FF FF FF FF FF FF FF FF FF 01"),
       "proto: negative length found during unmarshaling"},
      {"unknown wire type 6", Hex("2E"), "proto: illegal wireType 6"},
      {"unknown wire type 7", Hex("2F"), "proto: illegal wireType 7"},
      {"unknown field past the end", Hex("29 01 02"), "unexpected EOF"},
      {"open group", Hex("2B 08 01"), "unexpected EOF"},
      {"nested wrong wire type", Hex("0A 02 12 00 0A 02 10 01"),
       "proto: wrong wireType = 0 for field Fields"},
      {"nested field error", Hex("0A 04 12 02 08 01"), "proto: wrong wireType = 0 for field Name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh record for each case, because decoding merges into what is already there.
    MeasurementFieldSet m;
    const Error err = m.Unmarshal(c.bytes);
    EXPECT_EQ(err.Text(), c.want);
  }
  MeasurementFieldSet m;
  EXPECT_TRUE(m.Unmarshal(Hex("00")).Text().starts_with("proto: MeasurementFieldSet:"));
  // Checks the identity of the error and not just its text, so callers can compare against the
  // exported constant.
  EXPECT_TRUE(m.Unmarshal(Hex("FF FF FF FF FF FF FF FF FF FF 01")).Is(ErrIntOverflowMeta));
  // The length varint is cut here: 80 announces another byte that is not there.
  EXPECT_TRUE(m.Unmarshal(Hex("0A 80")).Is(io::ErrUnexpectedEOF));
  // The tag's single byte is the key of its first field, so the nested decoder runs out where the
  // length should be.
  EXPECT_EQ(Series().Unmarshal(Hex("12 01 0A")).Text(), "unexpected EOF");
  EXPECT_EQ(Tag().Unmarshal(Hex("10 01")).Text(), "proto: wrong wireType = 0 for field Value");
  EXPECT_EQ(Field().Unmarshal(Hex("12 00")).Text(), "proto: wrong wireType = 2 for field Type");
  // The text names the message being decoded, Field here and MeasurementFieldSet in the table
  // above.
  EXPECT_EQ(Field().Unmarshal(Hex("04")).Text(), "proto: Field: wiretype end group for non-group");
}

// After an error the record keeps what it decoded, a partly decoded last element included;
// decoding merges into what the record holds.
TEST(MetaCodec, PartialDecodeAndMerge) {
  MeasurementFieldSet m;
  // The second record sets its name to "b" and then meets key 08, field 1 as a varint, which
  // fails.
  EXPECT_TRUE(m.Unmarshal(Hex("0A 03 0A 01 61 0A 05 0A 01 62 08 01")));
  ASSERT_EQ(m.Measurements.size(), 2u);
  EXPECT_EQ(m.Measurements[0].Name, "a");
  EXPECT_EQ(m.Measurements[1].Name, "b");

  Field f;
  ASSERT_FALSE(f.Unmarshal(Hex("0A 01 61 10 02")));
  // This input has no type, so the 2 from the first call stays while the name is replaced.
  ASSERT_FALSE(f.Unmarshal(Hex("0A 01 62")));
  EXPECT_EQ(f.Name, "b");
  EXPECT_EQ(f.Type, 2);

  MeasurementFields into;
  into.Fields.emplace_back().Name = "x";
  MeasurementFields from;
  from.Name = "n";
  from.Fields.emplace_back().Name = "y";
  // Merging follows the same rules as decoding: the set name is taken over and the list of the
  // source is appended behind the existing "x".
  into.XXX_Merge(from);
  EXPECT_EQ(Encoded(into), Hex("0A 01 6E 12 03 0A 01 78 12 03 0A 01 79"));
}

TEST(MetaCodec, AccessorsTextAndHooks) {
  // GetName is overloaded for two message types, so a bare nullptr would be ambiguous.
  EXPECT_EQ(GetName(static_cast<const Field*>(nullptr)), "");
  EXPECT_EQ(GetType(static_cast<const Field*>(nullptr)), 0);
  EXPECT_TRUE(GetMeasurements(nullptr).empty());
  EXPECT_TRUE(GetFields(nullptr).empty());
  EXPECT_TRUE(GetTags(nullptr).empty());
  EXPECT_EQ(GetValue(static_cast<const Tag*>(nullptr)), "");
  Field f;
  f.Name = "v";
  f.Type = 3;
  EXPECT_EQ(GetType(&f), 3);
  EXPECT_EQ(f.String(), "Name: \"v\" Type: 3");

  auto det = f.XXX_Marshal("", true);
  ASSERT_TRUE(det.ok());
  EXPECT_EQ(*det, Hex("0A 01 76 10 03"));
  std::string buf;
  // Reserves more than the five bytes needed; both values of the flag must give the same encoding.
  buf.reserve(16);
  auto fast = f.XXX_Marshal(std::move(buf), false);
  ASSERT_TRUE(fast.ok());
  EXPECT_EQ(*fast, Hex("0A 01 76 10 03"));
  EXPECT_EQ(f.XXX_Size(), 5u);

  f.Reset();
  EXPECT_EQ(Encoded(f), "");

  std::string out(12, '\0');
  // 300 is 2 * 128 + 44: the low seven bits, 0x2C, go first with the continuation bit set as AC,
  // followed by 02.
  EXPECT_EQ(encodeVarintMeta(out, 1, 300), 3u);
  EXPECT_EQ(out.substr(1, 2), Hex("AC 02"));
  EXPECT_EQ(sovMeta(0), 1u);
  // At seven bits a byte, nine bytes hold 63 bits, so the full 64 need a tenth.
  EXPECT_EQ(sovMeta(~uint64_t{0}), 10u);
  // The group takes four bytes; the trailing 10 already belongs to the next field and is not
  // counted.
  auto skipped = skipMeta(Hex("2B 08 01 2C 10"));
  ASSERT_TRUE(skipped.ok());
  EXPECT_EQ(*skipped, 4u);
}

TEST(MetaSchema, RegisteredDescriptor) {
  const std::string_view registered = protowire::RegisteredFile("internal/meta.proto");
  EXPECT_EQ(registered, MetaFileDescriptor());
  const auto [compressed, path] = MeasurementFieldSet().Descriptor();
  EXPECT_EQ(compressed, MetaFileDescriptor());
  // The path is the message's index in the file, so kIndex must follow the order of message_type
  // checked further down.
  EXPECT_EQ(path, std::vector<int>{4});
  EXPECT_EQ(Series().Descriptor().path, std::vector<int>{0});
  EXPECT_EQ(Tag().Descriptor().path, std::vector<int>{1});
  EXPECT_EQ(MeasurementFields().Descriptor().path, std::vector<int>{2});
  EXPECT_EQ(Field().Descriptor().path, std::vector<int>{3});
  for (std::string_view name : {"tsdb.Series", "tsdb.Tag", "tsdb.MeasurementFields", "tsdb.Field",
                                "tsdb.MeasurementFieldSet"}) {
    EXPECT_TRUE(protowire::RegisteredType(name).has_value()) << name;
  }

  const pb::FileDescriptorProto file = protodesc::testing::Unpack(MetaFileDescriptor());
  EXPECT_EQ(file.name(), "internal/meta.proto");
  EXPECT_EQ(file.package(), "tsdb");
  EXPECT_EQ(file.syntax(), "proto3");
  EXPECT_EQ(file.dependency_size(), 0);
  ASSERT_EQ(file.message_type_size(), 5);
  const char* names[] = {"Series", "Tag", "MeasurementFields", "Field", "MeasurementFieldSet"};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(file.message_type(i).name(), names[i]);
  // Message 3 is Field and its field 1, counted from zero, is Type, whose number on the wire is 2.
  const pb::FieldDescriptorProto& type = file.message_type(3).field(1);
  EXPECT_EQ(type.name(), "Type");
  EXPECT_EQ(type.json_name(), "Type");
  EXPECT_EQ(type.number(), 2);
  EXPECT_EQ(type.type(), pb::FieldDescriptorProto::TYPE_INT32);
  EXPECT_EQ(file.message_type(4).field(0).label(), pb::FieldDescriptorProto::LABEL_REPEATED);

  // The options were added as unknown fields by number, so they are read back through reflection
  // and not through named accessors.
  const pb::UnknownFieldSet& options =
      file.options().GetReflection()->GetUnknownFields(file.options());
  ASSERT_EQ(options.field_count(), 3);
  const int numbers[] = {63017, 63018, 63020};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(options.field(i).number(), numbers[i]);
    EXPECT_EQ(options.field(i).varint(), 1u);
  }
}

}  // namespace
}  // namespace rivezara::tsdb::internal
