/*
 * Pins the span codec to exact bytes and error texts, then compares it with the classes protoc
 * generates from the same schema. Hand-written hex covers defaults, presence rules, merging, range
 * failures and malformed input, while the comparison at the end covers broader input. The last
 * test ties the registered names and descriptor paths to the generated descriptors, so reordering
 * messages in the schema shows up here.
 */
#include "pkg/tracing/wire/span.h"

#include <google/protobuf/descriptor.h>
#include <gtest/gtest.h>

#include "binary.pb.h"
#include "platform/io/io.h"
#include "storage/reads/datatypes/protowire/testing.h"

namespace rivezara::pkg::tracing::wire {
namespace {

using protowire::testing::Encoded;
using protowire::testing::ExpectSameCodec;
using protowire::testing::Hex;

// An empty context (0A 00), then a start record of 11 bytes: key 08 and the ten-byte varint of
// -62135596800, the second count of the zero time. The start is written although it is unset,
// because its zero value is not 1970.
const std::string kEmptySpan = Hex("0A 00 22 0B 08 80 92 B8 C3 98 FE FF FF FF 01");

TEST(Span, Encodings) {
  EXPECT_EQ(Encoded(Span()), kEmptySpan);
  EXPECT_EQ(Encoded(SpanContext()), "");
  EXPECT_EQ(Encoded(Trace()), "");
  Trace trace;
  trace.Spans.emplace_back();
  // The empty span is 15 bytes long, hence the length 0F.
  EXPECT_EQ(Encoded(trace), Hex("0A 0F") + kEmptySpan);

  // The start's zone plays no part.
  Span epoch;
  // The instant is 0 seconds and 0 nanos, so both Timestamp members are left out, but the start
  // record itself remains as 22 00.
  epoch.Start = time::Time::FromUnix(0, 0).In(time::Zone::Fixed("X", -7200));
  EXPECT_EQ(Encoded(epoch), Hex("0A 00 22 00"));

  Span full;
  full.Context.TraceID = 1;
  full.Context.SpanID = 2;
  full.ParentSpanID = 3;
  full.Name = "n";
  full.Start = time::Time::FromUnix(1, 5);
  // The empty label and the default field must survive as 2A 00 and 32 00; dropping them would
  // change the number of entries the reader gets.
  full.Labels = {"", "l"};
  full.Fields.emplace_back();
  EXPECT_EQ(Encoded(full),
            Hex("0A 04 08 01 10 02 10 03 1A 01 6E 22 04 08 01 10 05 2A 00 2A 01 6C 32 00"));

  Field field;
  field.Key = "k";
  field.FieldType = FieldTypeInt64;
  // Gives tag 19 and the number 1 in eight bytes, lowest byte first.
  field.Value = Field_NumericVal{1};
  EXPECT_EQ(Encoded(field), Hex("0A 01 6B 10 02 19 01 00 00 00 00 00 00 00"));
  // A fresh Field clears the key and type, so the remaining bytes come from the value alone and
  // show that it is written even at its default.
  field = Field();
  field.Value = Field_StringVal{};
  EXPECT_EQ(Encoded(field), Hex("22 00"));
  field.Value = Field_NumericVal{};
  EXPECT_EQ(Encoded(field), Hex("19 00 00 00 00 00 00 00 00"));
}

TEST(Span, StartOutOfRange) {
  Span late;
  late.Start = time::Time::FromUnix(253402300800, 0);  // 10000-01-01T00:00:00Z
  // Two bytes for the empty context and two for the start key with its zero length; the rejected
  // seconds are not counted.
  EXPECT_EQ(late.Size(), 4u);
  auto bytes = late.Marshal();
  ASSERT_FALSE(bytes.ok());
  EXPECT_EQ(bytes.error().Text(), "timestamp: seconds:253402300800 nanos:0 after 10000-01-01");
  // The encoding stops after the key and a zero length.
  std::string buf(late.Size(), '\x55');
  EXPECT_FALSE(late.MarshalTo(buf).ok());
  EXPECT_EQ(buf, Hex("0A 00 22 00"));

  Span early;
  // One nanosecond before year 1. The nanos are in range, so the failure comes from the seconds.
  early.Start = time::Time::FromUnix(-62135596801, 999'999'999);
  EXPECT_EQ(early.Marshal().error().Text(),
            "timestamp: seconds:-62135596801 nanos:999999999 before 0001-01-01");
  Trace trace;
  // A single bad span fails the whole trace.
  trace.Spans.push_back(std::move(late));
  EXPECT_FALSE(trace.Marshal().ok());
}

TEST(Span, Decoding) {
  Span span;
  // Input without a start_time leaves the start alone, whereas an empty start_time, as below, sets
  // it to 1970.
  ASSERT_TRUE(span.Unmarshal(Hex("0A 00")).ok());
  EXPECT_EQ(span.Start, time::Time());
  // The decoded start is in UTC, whatever zone the start had.
  span.Start = time::Time::FromUnix(5, 0).In(time::Zone::Fixed("X", 3600));
  ASSERT_TRUE(span.Unmarshal(Hex("22 00")).ok());
  EXPECT_EQ(span.Start, time::Time::FromUnix(0, 0));
  EXPECT_TRUE(span.Start.Location().IsUTC());

  // A later start_time replaces the earlier one whole.
  ASSERT_TRUE(span.Unmarshal(Hex("22 02 08 05 22 02 10 07")).ok());
  EXPECT_EQ(span.Start.Unix(), 0);
  EXPECT_EQ(span.Start.Nanosecond(), 7);

  // An out-of-range start fails and leaves the start as it was.
  const struct {
    std::string input;
    std::string text;
  } bad[] = {
      {Hex("22 07 08 80 83 D1 FF AF 07"),
       "timestamp: seconds:253402300800 nanos:0 after 10000-01-01"},
      {Hex("22 06 10 80 94 EB DC 03"),
       "timestamp: seconds:0 nanos:1000000000: nanos not in range [0, 1e9)"},
      {Hex("22 0B 10 FF FF FF FF FF FF FF FF FF 01"),
       "timestamp: seconds:0 nanos:-1: nanos not in range [0, 1e9)"},
  };
  // Each case gets a new span with a known start, so a partial write by a failing decode would be
  // seen.
  for (const auto& b : bad) {
    Span s;
    s.Start = time::Time::FromUnix(42, 0);
    EXPECT_EQ(s.Unmarshal(b.input).Text(), b.text);
    EXPECT_EQ(s.Start, time::Time::FromUnix(42, 0));
  }

  Span labels;
  ASSERT_TRUE(labels.Unmarshal(Hex("2A 00 2A 00")).ok());
  EXPECT_EQ(labels.Labels, (std::vector<std::string>{"", ""}));

  // The context merges: members present in the bytes replace the old ones.
  Span ctx;
  ASSERT_TRUE(ctx.Unmarshal(Hex("0A 02 08 01 0A 02 10 02")).ok());
  EXPECT_EQ(ctx.Context.TraceID, 1u);
  EXPECT_EQ(ctx.Context.SpanID, 2u);

  Field f;
  // Type 5 has no enumerator and is kept as a number. The string "a" comes first and the numeric
  // value second, so only the numeric one remains, with eight FF bytes read as -1.
  ASSERT_TRUE(f.Unmarshal(Hex("10 05 22 01 61 19 FF FF FF FF FF FF FF FF")).ok());
  EXPECT_EQ(f.FieldType, 5);
  EXPECT_EQ(String(f.FieldType), "5");
  EXPECT_EQ(String(FieldTypeFloat64), "FLOAT_64");
  EXPECT_EQ(GetNumericVal(&f), -1);
  EXPECT_EQ(GetStringVal(&f), "");
}

TEST(Span, DecodeErrors) {
  using DecodeFn = Error (*)(std::string_view);
  // Lambdas without captures convert to plain function pointers, so each row can pick its own
  // message type. The rows cover truncated input, illegal tags, stray end groups and, for the
  // known fields, a wrong wire type.
  const struct {
    DecodeFn decode;
    std::string input;
    std::string text;
  } cases[] = {
      {[](std::string_view in) { return Field().Unmarshal(in); }, Hex("19 01 02 03"),
       "unexpected EOF"},
      {[](std::string_view in) { return Field().Unmarshal(in); }, Hex("0C"),
       "proto: Field: wiretype end group for non-group"},
      {[](std::string_view in) { return Field().Unmarshal(in); }, Hex("00"),
       "proto: Field: illegal tag 0 (wire type 0)"},
      {[](std::string_view in) { return Field().Unmarshal(in); }, Hex("08 00"),
       "proto: wrong wireType = 0 for field Key"},
      {[](std::string_view in) { return Field().Unmarshal(in); }, Hex("12 00"),
       "proto: wrong wireType = 2 for field FieldType"},
      {[](std::string_view in) { return Field().Unmarshal(in); }, Hex("18 00"),
       "proto: wrong wireType = 0 for field NumericVal"},
      {[](std::string_view in) { return Field().Unmarshal(in); }, Hex("20 00"),
       "proto: wrong wireType = 0 for field StringVal"},
      {[](std::string_view in) { return SpanContext().Unmarshal(in); }, Hex("0C"),
       "proto: SpanContext: wiretype end group for non-group"},
      {[](std::string_view in) { return SpanContext().Unmarshal(in); }, Hex("0A 00"),
       "proto: wrong wireType = 2 for field TraceID"},
      {[](std::string_view in) { return SpanContext().Unmarshal(in); }, Hex("12 00"),
       "proto: wrong wireType = 2 for field SpanID"},
      {[](std::string_view in) { return Span().Unmarshal(in); }, Hex("0C"),
       "proto: Span: wiretype end group for non-group"},
      {[](std::string_view in) { return Span().Unmarshal(in); }, Hex("02 00"),
       "proto: Span: illegal tag 0 (wire type 2)"},
      {[](std::string_view in) { return Span().Unmarshal(in); }, Hex("08 00"),
       "proto: wrong wireType = 0 for field Context"},
      {[](std::string_view in) { return Span().Unmarshal(in); }, Hex("12 00"),
       "proto: wrong wireType = 2 for field ParentSpanID"},
      {[](std::string_view in) { return Span().Unmarshal(in); }, Hex("18 00"),
       "proto: wrong wireType = 0 for field Name"},
      {[](std::string_view in) { return Span().Unmarshal(in); }, Hex("20 00"),
       "proto: wrong wireType = 0 for field Start"},
      {[](std::string_view in) { return Span().Unmarshal(in); }, Hex("28 00"),
       "proto: wrong wireType = 0 for field Labels"},
      {[](std::string_view in) { return Span().Unmarshal(in); }, Hex("30 00"),
       "proto: wrong wireType = 0 for field Fields"},
      {[](std::string_view in) { return Span().Unmarshal(in); }, Hex("32 01 0C"),
       "proto: Field: wiretype end group for non-group"},
      {[](std::string_view in) { return Trace().Unmarshal(in); }, Hex("0C"),
       "proto: Trace: wiretype end group for non-group"},
      {[](std::string_view in) { return Trace().Unmarshal(in); }, Hex("08 00"),
       "proto: wrong wireType = 0 for field Spans"},
      {[](std::string_view in) { return Trace().Unmarshal(in); },
       Hex("0A FF FF FF FF FF FF FF FF 7F"), "proto: negative length found during unmarshaling"},
  };
  for (const auto& c : cases) {
    // Prints the raw input on failure, since many rows share the same expected text.
    EXPECT_EQ(c.decode(c.input).Text(), c.text) << testing::PrintToString(c.input);
  }
  // A span length whose end overflows the position: the binary file's own error value.
  Trace trace;
  // The first span is valid and empty; the second claims 2^63 - 1 bytes, which cannot be added to
  // a position past 0.
  EXPECT_TRUE(
      trace.Unmarshal(Hex("0A 00 0A FF FF FF FF FF FF FF FF 7F")).Is(ErrInvalidLengthBinary));
  // The outer length of 11 is correct. Inside it, key 10 is followed by ten bytes that all have
  // the continuation bit set, so the varint runs past 64 bits. The error crosses from the nested
  // span to the trace with its identity intact.
  EXPECT_TRUE(
      trace.Unmarshal(Hex("0A 0B 10 80 80 80 80 80 80 80 80 80 80")).Is(ErrIntOverflowBinary));
}

TEST(Span, GettersAndReset) {
  EXPECT_EQ(GetTraceID(nullptr), 0u);
  EXPECT_EQ(GetSpanID(nullptr), 0u);
  // The getter returns a default context by value, which encodes to nothing.
  EXPECT_EQ(Encoded(GetContext(nullptr)), "");
  EXPECT_EQ(GetParentSpanID(nullptr), 0u);
  EXPECT_EQ(GetName(nullptr), "");
  EXPECT_EQ(GetStart(nullptr), time::Time());
  EXPECT_TRUE(GetLabels(nullptr).empty());
  EXPECT_TRUE(GetFields(nullptr).empty());
  EXPECT_TRUE(GetSpans(nullptr).empty());
  EXPECT_EQ(GetKey(nullptr), "");
  EXPECT_EQ(GetFieldType(nullptr), FieldTypeString);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(GetValue(nullptr)));
  Span span;
  // Sets every member of the span, including one empty label and one empty field, so Reset has
  // something to clear in each.
  ASSERT_TRUE(span.Unmarshal(Hex("0A 02 08 07 10 01 1A 01 6E 22 00 2A 00 32 00")).ok());
  EXPECT_EQ(GetTraceID(&span.Context), 7u);
  EXPECT_EQ(GetName(&span), "n");
  // Reset must bring back the zero time too, not 1970; otherwise the start record would be 22 00.
  span.Reset();
  EXPECT_EQ(Encoded(span), kEmptySpan);
}

TEST(Span, SameCodecAsGenerated) {
  // Each hand-written message is paired with the generated class of the same schema name.
  ExpectSameCodec<SpanContext, ::wire::SpanContext>(150);
  ExpectSameCodec<Span, ::wire::Span>(150);
  ExpectSameCodec<Trace, ::wire::Trace>(150);
  ExpectSameCodec<Field, ::wire::Field>(150);
  protowire::testing::DecodeNoise<SpanContext, Span, Trace, Field>(20000);
}

TEST(Span, Registration) {
  for (const std::string name : {"wire.SpanContext", "wire.Span", "wire.Trace", "wire.Field"}) {
    EXPECT_EQ(protowire::RegisteredType(name), protowire::TypeKind::kMessage) << name;
  }
  // Compares addresses: the registry has to refer to the package's own table, not to an equal
  // copy.
  EXPECT_EQ(protowire::RegisteredEnumValues("wire.Field_FieldType"), &Field_FieldType_value);
  EXPECT_EQ(Field_FieldType_value.at("INT_64"), 2);
  EXPECT_FALSE(protowire::RegisteredFile("binary.proto").empty());
  // The path is the message's position in binary.proto, and an enum nested in a message adds its
  // own index, as in {3, 0}.
  EXPECT_EQ(Span().Descriptor().path, std::vector<int>{1});
  EXPECT_EQ(EnumDescriptor(FieldTypeBool).path, (std::vector<int>{3, 0}));
  const auto* file =
      google::protobuf::DescriptorPool::generated_pool()->FindFileByName("binary.proto");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->message_type(3)->enum_type(0)->full_name(), "wire.Field.FieldType");
  // Looks up each kPath index in the generated descriptor, so a wrong index in span.h fails by
  // name.
  EXPECT_EQ(file->message_type(Trace::kPath[0])->full_name(), Trace::kFullName);
  EXPECT_EQ(file->message_type(SpanContext::kPath[0])->full_name(), SpanContext::kFullName);
  EXPECT_EQ(file->message_type(Field::kPath[0])->full_name(), Field::kFullName);
  EXPECT_EQ(file->dependency(0)->name(), "google/protobuf/timestamp.proto");

  Span span;
  span.Name = "op";
  span.Start = time::Time::FromUnix(0, 0);
  // The context and start print even when empty, because they are always present on the wire; the
  // zero parent ID and the empty lists are left out.
  EXPECT_EQ(span.String(), "context { } name: \"op\" start_time { }");
}

}  // namespace
}  // namespace rivezara::pkg::tracing::wire
