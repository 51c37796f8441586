// The storage schema's messages ("internal/meta.proto", proto3, package tsdb) with their
// hand-written codec. MeasurementFieldSet, MeasurementFields and Field form the body of the
// fields index file (tsdb/field_set.h); Series and Tag are coded alike and used by nobody.
//
//   message   field         number  wire  key   in memory
//   Series    Key           1       2     0x0A  text
//             Tags          2       2     0x12  list of Tag
//   Tag       Key           1       2     0x0A  text
//             Value         2       2     0x12  text
//   MeasurementFields
//             Name          1       2     0x0A  byte string
//             Fields        2       2     0x12  list of Field
//   Field     Name          1       2     0x0A  byte string
//             Type          2       0     0x10  int32 holding a rorozeze::DataType
//   MeasurementFieldSet
//             Measurements  1       2     0x0A  list of MeasurementFields
//
// Writing: fields in number order; empty texts and a Type of 0 are left out; every element of
// a list is written, an empty one as its key and a zero length; a negative Type takes ten
// bytes; the kept unknown bytes go last. Reading merges into what the record holds, keeps the
// raw bytes of unknown fields in the order met (a group ends at the first end-group key of its
// level, whatever its number) and stops at the first error, keeping what it decoded before.
// Error texts: "proto: <Msg>: wiretype end group for non-group", "proto: <Msg>: illegal tag
// <field> (wire type <whole key>)", "proto: wrong wireType = <w> for field <F>", "proto:
// illegal wireType <w>", ErrInvalidLengthMeta, ErrIntOverflowMeta and io::ErrUnexpectedEOF.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors/result.h"
#include "storage/reads/datatypes/protowire/message.h"

namespace rivezara::tsdb::internal {

namespace protowire = storage::reads::datatypes::protowire;
using errors::Error;
using errors::Result;

extern const Error ErrInvalidLengthMeta;  // "proto: negative length found during unmarshaling"
extern const Error ErrIntOverflowMeta;    // "proto: integer overflow"

// The name the schema registers under, shared with other schemas of the system: the
// registry keeps the last registration, so Descriptor() serves this file's own bytes.
inline constexpr std::string_view kMetaFile = "internal/meta.proto";

// This schema's serialized FileDescriptorProto, gzip-compressed: built once from the
// generated descriptor, renamed to kMetaFile, with file options 63017, 63018 and 63020 true.
const std::string& MetaFileDescriptor();

template <class M>
struct MetaMessage : protowire::Message<M>, protowire::RuntimeHooks<M> {
  std::string XXX_unrecognized;  // raw unknown fields, keys included
  int32_t XXX_sizecache = 0;     // the runtime's slot; never read or written here

  protowire::DescriptorRef Descriptor() const { return {MetaFileDescriptor(), {M::kIndex}}; }
};

#define RZ_META_MESSAGE(Name, Index)                                        \
  static constexpr std::string_view kFullName = "tsdb." Name;               \
  static constexpr std::string_view kSimpleName = Name;                     \
  static constexpr int kIndex = Index;                                      \
  size_t Size() const;                                                      \
  void EncodeTo(protowire::Writer& w) const;                                \
  Error Unmarshal(std::string_view data);                                   \
  /* The runtime's dropping of unknown fields, nested messages included. */ \
  void XXX_DiscardUnknown()

struct Tag : MetaMessage<Tag> {
  RZ_META_MESSAGE("Tag", 1);
  std::string Key;
  std::string Value;
};

struct Series : MetaMessage<Series> {
  RZ_META_MESSAGE("Series", 0);
  std::string Key;
  std::vector<Tag> Tags;
};

struct Field : MetaMessage<Field> {
  RZ_META_MESSAGE("Field", 3);
  std::string Name;
  int32_t Type = 0;
};

struct MeasurementFields : MetaMessage<MeasurementFields> {
  RZ_META_MESSAGE("MeasurementFields", 2);
  std::string Name;
  std::vector<Field> Fields;
};

struct MeasurementFieldSet : MetaMessage<MeasurementFieldSet> {
  RZ_META_MESSAGE("MeasurementFieldSet", 4);
  std::vector<MeasurementFields> Measurements;
};

#undef RZ_META_MESSAGE

// Accessors that answer the empty value for an absent message.
std::string_view GetKey(const Series* m);
const std::vector<Tag>& GetTags(const Series* m);
std::string_view GetKey(const Tag* m);
std::string_view GetValue(const Tag* m);
std::string_view GetName(const MeasurementFields* m);
const std::vector<Field>& GetFields(const MeasurementFields* m);
std::string_view GetName(const Field* m);
int32_t GetType(const Field* m);
const std::vector<MeasurementFields>& GetMeasurements(const MeasurementFieldSet* m);

// Writes v as a varint at buf[offset...] and returns the offset behind it; buf must have room.
size_t encodeVarintMeta(std::span<char> buf, size_t offset, uint64_t v);
// Bytes of the varint of v, 1 to 10.
inline size_t sovMeta(uint64_t v) { return protowire::VarintSize(v); }
// Length of the whole field that starts with a key at data[0], key included; the end is not
// checked against data.
Result<size_t> skipMeta(std::string_view data);

}  // namespace rivezara::tsdb::internal
