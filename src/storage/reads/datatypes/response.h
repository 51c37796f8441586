// Responses of the filtered and grouped reads: `ReadResponse`, a sequence of frames, each a
// group, a series or the points of one value type.
//
// Wire (key byte, field):
//   ReadResponse   0A frames: every frame, also one without a member (0A 00)
//   Frame          the one member: 0A series, 12 float, 1A integer, 22 unsigned, 2A boolean,
//                  32 string, 3A group; nothing when there is no member or it is null.
//                  Decoding a member replaces the previous one whole.
//   GroupFrame     0A tag_keys, 12 partition_key_vals (each, also empty)
//   SeriesFrame    0A tags (each, also empty), 10 data_type
//   points frames  0A timestamps packed (8 bytes each), 12 values: packed doubles, packed
//                  varints (integer, unsigned, boolean), or one record per string; elements
//                  also decode unpacked, and mixed records append in arrival order.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "storage/reads/datatypes/requests.h"

namespace rivezara::storage::reads::datatypes {

enum ReadResponse_FrameType : int32_t {
  FrameTypeSeries = 0,
  FrameTypePoints = 1,
};
extern const protowire::EnumNames ReadResponse_FrameType_name;
extern const protowire::EnumValues ReadResponse_FrameType_value;

enum ReadResponse_DataType : int32_t {
  DataTypeFloat = 0,
  DataTypeInteger = 1,
  DataTypeUnsigned = 2,
  DataTypeBoolean = 3,
  DataTypeString = 4,
};
extern const protowire::EnumNames ReadResponse_DataType_name;
extern const protowire::EnumValues ReadResponse_DataType_value;
std::string String(ReadResponse_DataType v);
protowire::DescriptorRef EnumDescriptor(ReadResponse_DataType v);

struct ReadResponse_GroupFrame : StorageMessage<ReadResponse_GroupFrame> {
  RZ_STORAGE_MESSAGE("ReadResponse.GroupFrame", 4, 1);

  std::vector<std::string> TagKeys;
  std::vector<std::string> PartitionKeyVals;
};

struct ReadResponse_SeriesFrame : StorageMessage<ReadResponse_SeriesFrame> {
  RZ_STORAGE_MESSAGE("ReadResponse.SeriesFrame", 4, 2);

  std::vector<Tag> Tags;
  ReadResponse_DataType DataType = DataTypeFloat;
};

// The five points frames differ only in their values; Points names one of them.
template <class Points>
struct ReadResponse_PointsFrame : StorageMessage<ReadResponse_PointsFrame<Points>> {
  static constexpr std::string_view kFullName = Points::kFullName;
  static constexpr std::string_view kFile = "storage_common.proto";
  static constexpr int kPath[] = {4, Points::kIndex};

  std::vector<int64_t> Timestamps;
  std::vector<typename Points::Value> Values;

  size_t Size() const;
  void EncodeTo(protowire::Writer& w) const;
  errors::Error Unmarshal(std::string_view data);
};

#define RZ_POINTS(Kind, ValueType, Index)                                          \
  struct Kind##Points {                                                            \
    using Value = ValueType;                                                       \
    static constexpr std::string_view kFullName =                                  \
        "dovivevedu.platform.storage.ReadResponse." #Kind "PointsFrame";           \
    static constexpr std::string_view kName = #Kind "PointsFrame";                 \
    static constexpr int kIndex = Index;                                           \
  };                                                                               \
  using ReadResponse_##Kind##PointsFrame = ReadResponse_PointsFrame<Kind##Points>; \
  extern template struct ReadResponse_PointsFrame<Kind##Points>
RZ_POINTS(Float, double, 3);
RZ_POINTS(Integer, int64_t, 4);
RZ_POINTS(Unsigned, uint64_t, 5);
RZ_POINTS(Boolean, bool, 6);
RZ_POINTS(String, std::string, 7);
#undef RZ_POINTS

// The members of a frame's one-of: each owns its frame message, which may be null.
#define RZ_FRAME_MEMBER(Record, Frame, Member, KeyByte)                                \
  struct Record {                                                                      \
    std::unique_ptr<Frame> Member;                                                     \
    size_t Size() const { return Member ? protowire::MessageRecordSize(*Member) : 0; } \
    void EncodeTo(protowire::Writer& w) const {                                        \
      if (Member) protowire::WriteMessage(w, KeyByte, *Member);                        \
    }                                                                                  \
  }
RZ_FRAME_MEMBER(ReadResponse_Frame_Group, ReadResponse_GroupFrame, Group, 0x3A);
RZ_FRAME_MEMBER(ReadResponse_Frame_Series, ReadResponse_SeriesFrame, Series, 0x0A);
RZ_FRAME_MEMBER(ReadResponse_Frame_FloatPoints, ReadResponse_FloatPointsFrame, FloatPoints, 0x12);
RZ_FRAME_MEMBER(ReadResponse_Frame_IntegerPoints, ReadResponse_IntegerPointsFrame, IntegerPoints,
                0x1A);
RZ_FRAME_MEMBER(ReadResponse_Frame_UnsignedPoints, ReadResponse_UnsignedPointsFrame, UnsignedPoints,
                0x22);
RZ_FRAME_MEMBER(ReadResponse_Frame_BooleanPoints, ReadResponse_BooleanPointsFrame, BooleanPoints,
                0x2A);
RZ_FRAME_MEMBER(ReadResponse_Frame_StringPoints, ReadResponse_StringPointsFrame, StringPoints,
                0x32);
#undef RZ_FRAME_MEMBER

// Nothing, or one member; in the schema's order of declaration.
using isReadResponse_Frame_Data =
    std::variant<std::monostate, ReadResponse_Frame_Group, ReadResponse_Frame_Series,
                 ReadResponse_Frame_FloatPoints, ReadResponse_Frame_IntegerPoints,
                 ReadResponse_Frame_UnsignedPoints, ReadResponse_Frame_BooleanPoints,
                 ReadResponse_Frame_StringPoints>;

struct ReadResponse_Frame : StorageMessage<ReadResponse_Frame> {
  RZ_STORAGE_MESSAGE("ReadResponse.Frame", 4, 0);

  isReadResponse_Frame_Data Data;
};

// The frame's member, or nothing; each typed accessor gives the member's frame message when
// the member is of its kind, else null. An absent frame gives nothing.
const isReadResponse_Frame_Data& GetData(const ReadResponse_Frame* m);
const ReadResponse_GroupFrame* GetGroup(const ReadResponse_Frame* m);
const ReadResponse_SeriesFrame* GetSeries(const ReadResponse_Frame* m);
const ReadResponse_FloatPointsFrame* GetFloatPoints(const ReadResponse_Frame* m);
const ReadResponse_IntegerPointsFrame* GetIntegerPoints(const ReadResponse_Frame* m);
const ReadResponse_UnsignedPointsFrame* GetUnsignedPoints(const ReadResponse_Frame* m);
const ReadResponse_BooleanPointsFrame* GetBooleanPoints(const ReadResponse_Frame* m);
const ReadResponse_StringPointsFrame* GetStringPoints(const ReadResponse_Frame* m);

struct ReadResponse : StorageMessage<ReadResponse> {
  RZ_STORAGE_MESSAGE("ReadResponse", 4);

  std::vector<ReadResponse_Frame> Frames;
};

}  // namespace rivezara::storage::reads::datatypes
