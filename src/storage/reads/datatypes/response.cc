/*
 * Sizes, encodes and decodes the group, series, frame and response messages, and defines the name
 * tables of two response enums. Size and EncodeTo cover the same fields, and their byte counts
 * have to agree, since a nested message is written behind its length. Decoding runs through
 * DecodeRecords, which hands each record's key to a lambda; the lambda picks the field by number
 * and skips unknown ones. A frame keeps its member in a variant, which decoding replaces and the
 * typed accessors only read.
 */
#include "storage/reads/datatypes/response.h"

#include "storage/reads/datatypes/schema.h"

namespace rivezara::storage::reads::datatypes {

namespace pw = protowire;
using errors::Error;

const pw::EnumNames ReadResponse_FrameType_name = {{0, "SERIES"}, {1, "POINTS"}};
// Derived from the table above and therefore defined after it: namespace-scope objects of one
// source file are initialized in the order of their definitions.
const pw::EnumValues ReadResponse_FrameType_value = pw::ValuesOf(ReadResponse_FrameType_name);
const pw::EnumNames ReadResponse_DataType_name = {
    {0, "FLOAT"}, {1, "INTEGER"}, {2, "UNSIGNED"}, {3, "BOOLEAN"}, {4, "STRING"},
};
const pw::EnumValues ReadResponse_DataType_value = pw::ValuesOf(ReadResponse_DataType_name);

std::string String(ReadResponse_DataType v) { return pw::EnumText(ReadResponse_DataType_name, v); }
pw::DescriptorRef EnumDescriptor(ReadResponse_DataType) {
  // The path holds indexes, not field numbers: message 4 of the file, then enum 1 inside it. The
  // argument only selects the overload.
  return {pw::RegisteredFile(kStorageCommonFile), {4, 1}};
}

size_t ReadResponse_GroupFrame::Size() const {
  return pw::RepeatedBytesSize(TagKeys) + pw::RepeatedBytesSize(PartitionKeyVals);
}

void ReadResponse_GroupFrame::EncodeTo(pw::Writer& w) const {
  // A key byte is the field number times 8 plus the wire type, so 0x0A is field 1 and 0x12 is
  // field 2, both length-delimited.
  pw::WriteRepeatedBytes(w, 0x0A, TagKeys);
  pw::WriteRepeatedBytes(w, 0x12, PartitionKeyVals);
}

Error ReadResponse_GroupFrame::Unmarshal(std::string_view data) {
  return pw::DecodeRecords(
      data, kStorageCommonErrors, "GroupFrame", [this](pw::Reader& r, const pw::Key& key) -> Error {
        switch (key.field) {
          case 1:
            return pw::DecodeAppendBytes(r, key, "TagKeys", TagKeys);
          case 2:
            return pw::DecodeAppendBytes(r, key, "PartitionKeyVals", PartitionKeyVals);
          default:
            return r.SkipField();
        }
      });
}

size_t ReadResponse_SeriesFrame::Size() const {
  // Zero adds nothing, as EncodeTo leaves that field out. A negative number is widened to 64 bits
  // and takes ten varint bytes after the key, so -1 adds 11.
  size_t n = pw::VarintFieldSize(pw::Widen(DataType));
  for (const Tag& tag : Tags) n += pw::MessageRecordSize(tag);
  return n;
}

void ReadResponse_SeriesFrame::EncodeTo(pw::Writer& w) const {
  for (const Tag& tag : Tags) pw::WriteMessage(w, 0x0A, tag);
  pw::WriteVarintField(w, 0x10, pw::Widen(DataType));
}

Error ReadResponse_SeriesFrame::Unmarshal(std::string_view data) {
  return pw::DecodeRecords(data, kStorageCommonErrors, "SeriesFrame",
                           [this](pw::Reader& r, const pw::Key& key) -> Error {
                             switch (key.field) {
                               case 1:
                                 return pw::DecodeAppend(r, key, "Tags", Tags);
                               case 2:
                                 // Numbers without an enumerator are kept: 7 is stored as 7 and
                                 // encodes as 7 again.
                                 return pw::DecodeInt32(r, key, "DataType", DataType);
                               default:
                                 return r.SkipField();
                             }
                           });
}

size_t ReadResponse_Frame::Size() const { return pw::OneofSize(Data); }

void ReadResponse_Frame::EncodeTo(pw::Writer& w) const { pw::OneofEncode(Data, w); }

namespace {

// Decodes a member record into a fresh frame message, which replaces the member only once it
// has decoded completely.
template <class Member, class Frame>
Error DecodeMember(pw::Reader& r, const pw::Key& key, std::string_view field,
                   std::unique_ptr<Frame> Member::*slot, isReadResponse_Frame_Data& data) {
  auto frame = std::make_unique<Frame>();
  // On failure data still holds the earlier member, because nothing is assigned before this point.
  RZ_RETURN_IF_ERROR(pw::DecodeEmbedded(r, key, field, *frame));
  Member member;
  member.*slot = std::move(frame);
  data = std::move(member);
  return {};
}

}  // namespace

Error ReadResponse_Frame::Unmarshal(std::string_view data) {
  return pw::DecodeRecords(
      data, kStorageCommonErrors, "Frame", [this](pw::Reader& r, const pw::Key& key) -> Error {
        switch (key.field) {
          case 1:
            // The slot pointer fixes both template types, so the case number, the error name and
            // the slot have to mean the same member.
            return DecodeMember(r, key, "Series", &ReadResponse_Frame_Series::Series, Data);
          case 2:
            return DecodeMember(r, key, "FloatPoints", &ReadResponse_Frame_FloatPoints::FloatPoints,
                                Data);
          case 3:
            return DecodeMember(r, key, "IntegerPoints",
                                &ReadResponse_Frame_IntegerPoints::IntegerPoints, Data);
          case 4:
            return DecodeMember(r, key, "UnsignedPoints",
                                &ReadResponse_Frame_UnsignedPoints::UnsignedPoints, Data);
          case 5:
            return DecodeMember(r, key, "BooleanPoints",
                                &ReadResponse_Frame_BooleanPoints::BooleanPoints, Data);
          case 6:
            return DecodeMember(r, key, "StringPoints",
                                &ReadResponse_Frame_StringPoints::StringPoints, Data);
          case 7:
            return DecodeMember(r, key, "Group", &ReadResponse_Frame_Group::Group, Data);
          default:
            return r.SkipField();
        }
      });
}

namespace {

// Null comes back in three cases: no frame, a member of another kind, or the right member holding
// a null pointer. The frame keeps ownership, so the pointer is good only until the member is
// replaced or the frame is destroyed.
template <class Member, class Frame>
const Frame* MemberFrame(const ReadResponse_Frame* m, std::unique_ptr<Frame> Member::*slot) {
  const Member* member = m == nullptr ? nullptr : std::get_if<Member>(&m->Data);
  return member == nullptr ? nullptr : (member->*slot).get();
}

}  // namespace

const isReadResponse_Frame_Data& GetData(const ReadResponse_Frame* m) {
  // Static because a reference to it is returned; a default variant holds its first alternative,
  // the empty one.
  static const isReadResponse_Frame_Data kNone;
  return m == nullptr ? kNone : m->Data;
}
const ReadResponse_GroupFrame* GetGroup(const ReadResponse_Frame* m) {
  return MemberFrame(m, &ReadResponse_Frame_Group::Group);
}
const ReadResponse_SeriesFrame* GetSeries(const ReadResponse_Frame* m) {
  return MemberFrame(m, &ReadResponse_Frame_Series::Series);
}
const ReadResponse_FloatPointsFrame* GetFloatPoints(const ReadResponse_Frame* m) {
  return MemberFrame(m, &ReadResponse_Frame_FloatPoints::FloatPoints);
}
const ReadResponse_IntegerPointsFrame* GetIntegerPoints(const ReadResponse_Frame* m) {
  return MemberFrame(m, &ReadResponse_Frame_IntegerPoints::IntegerPoints);
}
const ReadResponse_UnsignedPointsFrame* GetUnsignedPoints(const ReadResponse_Frame* m) {
  return MemberFrame(m, &ReadResponse_Frame_UnsignedPoints::UnsignedPoints);
}
const ReadResponse_BooleanPointsFrame* GetBooleanPoints(const ReadResponse_Frame* m) {
  return MemberFrame(m, &ReadResponse_Frame_BooleanPoints::BooleanPoints);
}
const ReadResponse_StringPointsFrame* GetStringPoints(const ReadResponse_Frame* m) {
  return MemberFrame(m, &ReadResponse_Frame_StringPoints::StringPoints);
}

size_t ReadResponse::Size() const {
  size_t n = 0;
  // A frame without a member still counts two bytes, its key and a zero length.
  for (const ReadResponse_Frame& frame : Frames) n += pw::MessageRecordSize(frame);
  return n;
}

void ReadResponse::EncodeTo(pw::Writer& w) const {
  for (const ReadResponse_Frame& frame : Frames) pw::WriteMessage(w, 0x0A, frame);
}

Error ReadResponse::Unmarshal(std::string_view data) {
  return pw::DecodeRecords(data, kStorageCommonErrors, "ReadResponse",
                           [this](pw::Reader& r, const pw::Key& key) -> Error {
                             if (key.field != 1) return r.SkipField();
                             // Frames are added to those already present, and each is appended
                             // before its payload is decoded, so a failure can leave a partly
                             // filled last frame.
                             return pw::DecodeAppend(r, key, "Frames", Frames);
                           });
}

}  // namespace rivezara::storage::reads::datatypes
