/*
 * Pins down the wire form of the response messages and the error texts of their decoders. Messages
 * are built by hand and compared byte for byte with hex strings, or decoded from such strings and
 * examined field by field, so a mistake shared by encoder and decoder still shows. Frames with a
 * member are assembled by one helper, and the failing inputs run from a table through another that
 * decodes into a fresh message.
 */
#include "storage/reads/datatypes/response.h"

#include <gtest/gtest.h>

#include "platform/io/io.h"
#include "storage/reads/datatypes/protowire/testing.h"

namespace rivezara::storage::reads::datatypes {
namespace {

using protowire::testing::Encoded;
using protowire::testing::Hex;

// Puts a frame message into the variant member that owns the slot. Both types follow from the
// slot, so {} can be passed for a null frame message.
template <class Member, class Frame>
ReadResponse_Frame FrameOf(std::unique_ptr<Frame> Member::*slot, std::unique_ptr<Frame> frame) {
  Member member;
  member.*slot = std::move(frame);
  ReadResponse_Frame f;
  f.Data = std::move(member);
  return f;
}

TEST(ReadResponse, FrameEncodings) {
  EXPECT_EQ(Encoded(ReadResponse()), "");
  ReadResponse response;
  response.Frames.emplace_back();
  // The empty frame is written with length 0 rather than dropped, so the number of frames survives
  // a round trip.
  EXPECT_EQ(Encoded(response), Hex("0A 00"));
  ReadResponse back;
  ASSERT_TRUE(back.Unmarshal(Hex("0A 00")).ok());
  ASSERT_EQ(back.Frames.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(back.Frames[0].Data));

  // The group member is written under its number 7 although the schema declares it first.
  response.Frames[0] =
      FrameOf(&ReadResponse_Frame_Group::Group, std::make_unique<ReadResponse_GroupFrame>());
  // 7 * 8 + 2 is 0x3A, and the empty group has length 0.
  EXPECT_EQ(Encoded(response.Frames[0]), Hex("3A 00"));
  EXPECT_EQ(Encoded(response), Hex("0A 02 3A 00"));

  // A member whose frame reference is null writes nothing.
  const ReadResponse_Frame null_member = FrameOf(&ReadResponse_Frame_Series::Series, {});
  EXPECT_EQ(Encoded(null_member), "");

  auto points = std::make_unique<ReadResponse_FloatPointsFrame>();
  points->Timestamps = {1};
  points->Values = {1.5};
  response.Frames[0] = FrameOf(&ReadResponse_Frame_FloatPoints::FloatPoints, std::move(points));
  // Each 8-byte element takes 10 bytes with its key and length, so the points frame has 20 (0x14)
  // bytes. Its own key and length make that 22 (0x16) for the frame. 1.5 is 0x3FF8000000000000,
  // stored lowest byte first.
  EXPECT_EQ(Encoded(response),
            Hex("0A 16 12 14 0A 08 01 00 00 00 00 00 00 00 12 08 00 00 00 00 00 00 F8 3F"));
}

TEST(ReadResponse, PointsEncodings) {
  ReadResponse_IntegerPointsFrame integers;
  integers.Values = {-1};
  // All 64 bits of -1 are set, which takes nine groups of seven bits plus a last byte 01: ten
  // bytes, length 0A.
  EXPECT_EQ(Encoded(integers), Hex("12 0A FF FF FF FF FF FF FF FF FF 01"));
  ReadResponse_UnsignedPointsFrame unsigneds;
  unsigneds.Values = {300};
  // 300 is 2 * 128 + 44; the low part 0x2C gets the continuation bit and becomes AC, then 02
  // follows.
  EXPECT_EQ(Encoded(unsigneds), Hex("12 02 AC 02"));
  ReadResponse_BooleanPointsFrame booleans;
  booleans.Values = {true, false, true};
  // False is written inside a packed block too, since leaving it out would shift the later
  // elements.
  EXPECT_EQ(Encoded(booleans), Hex("12 03 01 00 01"));
  ReadResponse_StringPointsFrame strings;
  strings.Values = {"", "a"};
  EXPECT_EQ(Encoded(strings), Hex("12 00 12 01 61"));

  ReadResponse_BooleanPointsFrame two;
  // The varint 2 decodes as true, so the number is not preserved and comes out as 1.
  ASSERT_TRUE(two.Unmarshal(Hex("12 01 02")).ok());
  EXPECT_EQ(two.Values, std::vector<bool>{true});
  EXPECT_EQ(Encoded(two), Hex("12 01 01"));

  // Unpacked and packed records append in arrival order and re-encode as one block.
  ReadResponse_FloatPointsFrame mixed;
  // Key 09 is field 1 with wire type 1, a single 8-byte element; 0A 10 opens a packed block of
  // two.
  ASSERT_TRUE(mixed
                  .Unmarshal(Hex("09 03 00 00 00 00 00 00 00 0A 10 01 00 00 00 00 00 00 00 "
                                 "02 00 00 00 00 00 00 00"))
                  .ok());
  EXPECT_EQ(mixed.Timestamps, (std::vector<int64_t>{3, 1, 2}));
  EXPECT_EQ(Encoded(mixed), Hex("0A 18 03 00 00 00 00 00 00 00 01 00 00 00 00 00 00 00 02 00 00 "
                                "00 00 00 00 00"));

  ReadResponse_IntegerPointsFrame unpacked;
  ASSERT_TRUE(unpacked.Unmarshal(Hex("10 7F 12 02 AC 02 10 01")).ok());
  EXPECT_EQ(unpacked.Values, (std::vector<int64_t>{127, 300, 1}));

  ReadResponse_UnsignedPointsFrame three;
  // Three timestamps against two values: the frame does not require equal counts, and decoding
  // keeps both as they are.
  three.Timestamps = {1, -2, 3};
  three.Values = {4, 5};
  ReadResponse_UnsignedPointsFrame copy;
  ASSERT_TRUE(copy.Unmarshal(Encoded(three)).ok());
  EXPECT_EQ(copy.Timestamps, three.Timestamps);
  EXPECT_EQ(copy.Values, three.Values);
}

TEST(ReadResponse, SeriesFrames) {
  ReadResponse_SeriesFrame series;
  series.Tags.emplace_back();
  // The enum has a fixed 32-bit underlying type, so holding a number without an enumerator is well
  // defined.
  series.DataType = static_cast<ReadResponse_DataType>(7);
  EXPECT_EQ(Encoded(series), Hex("0A 00 10 07"));
  ReadResponse_SeriesFrame back;
  ASSERT_TRUE(back.Unmarshal(Hex("0A 00 10 07")).ok());
  EXPECT_EQ(back.DataType, 7);
  EXPECT_EQ(String(back.DataType), "7");
  EXPECT_EQ(String(DataTypeBoolean), "BOOLEAN");
  series.DataType = static_cast<ReadResponse_DataType>(-1);
  EXPECT_EQ(Encoded(series), Hex("0A 00 10 FF FF FF FF FF FF FF FF FF 01"));
  // The target is not cleared first, so its tag from the first decode stays and another joins it;
  // the data type is overwritten.
  ASSERT_TRUE(back.Unmarshal(Encoded(series)).ok());
  EXPECT_EQ(back.DataType, -1);
  series.DataType = DataTypeFloat;
  EXPECT_EQ(Encoded(series), Hex("0A 00"));
}

TEST(ReadResponse, MembersReplace) {
  // A series member then a group member: the group alone remains.
  ReadResponse_Frame frame;
  // The series record carries data type 1, the group record one empty tag key, which still counts
  // as an entry.
  ASSERT_TRUE(frame.Unmarshal(Hex("0A 02 10 01 3A 02 0A 00")).ok());
  EXPECT_EQ(GetSeries(&frame), nullptr);
  ASSERT_NE(GetGroup(&frame), nullptr);
  EXPECT_EQ(GetGroup(&frame)->TagKeys.size(), 1u);

  // Two series records: the second replaces the first whole, nothing is merged.
  ASSERT_TRUE(frame.Unmarshal(Hex("0A 04 0A 00 10 05 0A 02 10 07")).ok());
  ASSERT_NE(GetSeries(&frame), nullptr);
  // The first record had one empty tag and type 5, the second only type 7; the empty tag list
  // shows that no tag was carried over.
  EXPECT_EQ(GetSeries(&frame)->DataType, 7);
  EXPECT_TRUE(GetSeries(&frame)->Tags.empty());
  EXPECT_EQ(Encoded(frame), Hex("0A 02 10 07"));

  // A member that fails to decode leaves the earlier member in place.
  EXPECT_FALSE(frame.Unmarshal(Hex("12 01 0C")).ok());
  // 0C is an end-group key, so the float points fail to decode before they could take the place of
  // the series.
  ASSERT_NE(GetSeries(&frame), nullptr);

  // A field 8 record next to a series member is skipped.
  ReadResponse_Frame skipped;
  ASSERT_TRUE(skipped.Unmarshal(Hex("42 01 00 0A 00")).ok());
  EXPECT_NE(GetSeries(&skipped), nullptr);
  // The skipped record is not stored, so encoding the frame again drops it.
  EXPECT_EQ(Encoded(skipped), Hex("0A 00"));

  ReadResponse two;
  two.Frames.resize(2);
  ASSERT_TRUE(two.Unmarshal(Hex("0A 00")).ok());
  EXPECT_EQ(two.Frames.size(), 3u);

  EXPECT_EQ(GetFloatPoints(nullptr), nullptr);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(GetData(nullptr)));
  const ReadResponse_Frame strings = FrameOf(&ReadResponse_Frame_StringPoints::StringPoints,
                                             std::make_unique<ReadResponse_StringPointsFrame>());
  EXPECT_NE(GetStringPoints(&strings), nullptr);
  EXPECT_EQ(GetIntegerPoints(&strings), nullptr);
  EXPECT_EQ(GetUnsignedPoints(&strings), nullptr);
  EXPECT_EQ(GetBooleanPoints(&strings), nullptr);
}

// Gives the message types one common function signature so that they fit in one table; the fresh
// message keeps the cases independent.
template <class M>
Error Decode(std::string_view in) {
  M m;
  return m.Unmarshal(in);
}

TEST(ReadResponse, DecodeErrors) {
  using DecodeFn = Error (*)(std::string_view);
  // Inputs cut short give a bare end-of-file text, bad keys name the message, and wrong wire types
  // name the field. A packed timestamps block of 12 bytes holds one and a half elements and counts
  // as cut short, while an eleven-byte varint overflows 64 bits. Key 15 is field 2 with wire type
  // 5.
  const struct {
    DecodeFn decode;
    std::string input;
    std::string text;
  } cases[] = {
      {Decode<ReadResponse_FloatPointsFrame>, Hex("0A 04 01 00 00 00"), "unexpected EOF"},
      {Decode<ReadResponse_FloatPointsFrame>, Hex("0A 0C 01 00 00 00 00 00 00 00 02 00 00 00 09"),
       "unexpected EOF"},
      {Decode<ReadResponse_FloatPointsFrame>, Hex("09 01 00 00"), "unexpected EOF"},
      {Decode<ReadResponse_FloatPointsFrame>, Hex("11 01 00"), "unexpected EOF"},
      {Decode<ReadResponse_FloatPointsFrame>, Hex("0C"),
       "proto: FloatPointsFrame: wiretype end group for non-group"},
      {Decode<ReadResponse_FloatPointsFrame>, Hex("08 00"),
       "proto: wrong wireType = 0 for field Timestamps"},
      {Decode<ReadResponse_FloatPointsFrame>, Hex("10 00"),
       "proto: wrong wireType = 0 for field Values"},
      {Decode<ReadResponse_IntegerPointsFrame>, Hex("12 02 AC"), "unexpected EOF"},
      {Decode<ReadResponse_IntegerPointsFrame>, Hex("12 0B FF FF FF FF FF FF FF FF FF FF 01"),
       "proto: integer overflow"},
      {Decode<ReadResponse_IntegerPointsFrame>, Hex("11 00"),
       "proto: wrong wireType = 1 for field Values"},
      {Decode<ReadResponse_UnsignedPointsFrame>, Hex("00"),
       "proto: UnsignedPointsFrame: illegal tag 0 (wire type 0)"},
      {Decode<ReadResponse_UnsignedPointsFrame>, Hex("15"),
       "proto: wrong wireType = 5 for field Values"},
      {Decode<ReadResponse_BooleanPointsFrame>, Hex("0C"),
       "proto: BooleanPointsFrame: wiretype end group for non-group"},
      {Decode<ReadResponse_BooleanPointsFrame>, Hex("12 01 80"), "unexpected EOF"},
      {Decode<ReadResponse_StringPointsFrame>, Hex("10 00"),
       "proto: wrong wireType = 0 for field Values"},
      {Decode<ReadResponse_StringPointsFrame>, Hex("0C"),
       "proto: StringPointsFrame: wiretype end group for non-group"},
      {Decode<ReadResponse_GroupFrame>, Hex("00"),
       "proto: GroupFrame: illegal tag 0 (wire type 0)"},
      {Decode<ReadResponse_GroupFrame>, Hex("08 00"),
       "proto: wrong wireType = 0 for field TagKeys"},
      {Decode<ReadResponse_GroupFrame>, Hex("10 00"),
       "proto: wrong wireType = 0 for field PartitionKeyVals"},
      {Decode<ReadResponse_SeriesFrame>, Hex("12 00"),
       "proto: wrong wireType = 2 for field DataType"},
      {Decode<ReadResponse_SeriesFrame>, Hex("08 00"), "proto: wrong wireType = 0 for field Tags"},
      {Decode<ReadResponse_SeriesFrame>, Hex("0C"),
       "proto: SeriesFrame: wiretype end group for non-group"},
      {Decode<ReadResponse_SeriesFrame>, Hex("0A 01 0C"),
       "proto: Tag: wiretype end group for non-group"},
      {Decode<ReadResponse_Frame>, Hex("0C"), "proto: Frame: wiretype end group for non-group"},
      {Decode<ReadResponse_Frame>, Hex("08 00"), "proto: wrong wireType = 0 for field Series"},
      {Decode<ReadResponse_Frame>, Hex("10 00"), "proto: wrong wireType = 0 for field FloatPoints"},
      {Decode<ReadResponse_Frame>, Hex("18 00"),
       "proto: wrong wireType = 0 for field IntegerPoints"},
      {Decode<ReadResponse_Frame>, Hex("20 00"),
       "proto: wrong wireType = 0 for field UnsignedPoints"},
      {Decode<ReadResponse_Frame>, Hex("28 00"),
       "proto: wrong wireType = 0 for field BooleanPoints"},
      {Decode<ReadResponse_Frame>, Hex("30 00"),
       "proto: wrong wireType = 0 for field StringPoints"},
      {Decode<ReadResponse_Frame>, Hex("38 00"), "proto: wrong wireType = 0 for field Group"},
      {Decode<ReadResponse>, Hex("00"), "proto: ReadResponse: illegal tag 0 (wire type 0)"},
      {Decode<ReadResponse>, Hex("08 00"), "proto: wrong wireType = 0 for field Frames"},
      {Decode<ReadResponse>, Hex("0A 02 3A 01"), "unexpected EOF"},
  };
  for (const auto& c : cases) {
    // The input bytes are printed with a mismatch, which tells the table rows apart.
    EXPECT_EQ(c.decode(c.input).Text(), c.text) << testing::PrintToString(c.input);
  }

  // A timestamps block of 16 bytes gives two and decoding goes on after it.
  ReadResponse_FloatPointsFrame ok;
  ASSERT_TRUE(ok.Unmarshal(Hex("0A 10 01 00 00 00 00 00 00 00 02 00 00 00 00 00 00 00 "
                               "11 00 00 00 00 00 00 F0 3F"))
                  .ok());
  EXPECT_EQ(ok.Timestamps, (std::vector<int64_t>{1, 2}));
  EXPECT_EQ(ok.Values, std::vector<double>{1.0});

  // What was decoded before a failure stays: the frame appended before its payload failed.
  ReadResponse partial;
  EXPECT_FALSE(partial.Unmarshal(Hex("0A 00 0A 02 3A 01")).ok());
  // The second frame announces one byte of group payload that is missing, yet it is counted.
  EXPECT_EQ(partial.Frames.size(), 2u);
}

}  // namespace
}  // namespace rivezara::storage::reads::datatypes
