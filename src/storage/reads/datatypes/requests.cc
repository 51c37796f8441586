/*
 * Turns the storage read requests and their small companion messages into wire bytes and back.
 * Size and EncodeTo of a message must cover the same fields under the same conditions, because
 * length prefixes are taken from the sizes. Unmarshal gives DecodeRecords a callback that picks
 * the target by field number and writes straight into the message without resetting it, so fields
 * absent from the input keep their values. Fields 1 to 3, common to four requests, go through
 * Selection when writing and DecodeSelection when reading.
 */
#include "storage/reads/datatypes/requests.h"

#include <cstdint>

#include "platform/hash/hash.h"
#include "storage/reads/datatypes/schema.h"

namespace rivezara::storage::reads::datatypes {

namespace pw = protowire;
using errors::Error;

// Number 1 has no name here, and the text of such a value is the number itself, "1".
const pw::EnumNames ReadGroupRequest_Group_name = {{0, "GROUP_NONE"}, {2, "GROUP_BY"}};
// Built from the name table, so it must stay below it: objects in one source file are initialised
// in the order of their definitions.
const pw::EnumValues ReadGroupRequest_Group_value = pw::ValuesOf(ReadGroupRequest_Group_name);
const pw::EnumNames Aggregate_AggregateType_name = {{0, "NONE"}, {1, "SUM"}, {2, "COUNT"}};
const pw::EnumValues Aggregate_AggregateType_value = pw::ValuesOf(Aggregate_AggregateType_name);

std::string String(ReadGroupRequest_Group v) {
  return pw::EnumText(ReadGroupRequest_Group_name, v);
}
pw::DescriptorRef EnumDescriptor(ReadGroupRequest_Group) {
  // The path goes by position in the schema: message 1, the same index as in ReadGroupRequest's
  // kPath, then its enum 0. The argument only selects the overload; its value plays no part.
  return {pw::RegisteredFile(kStorageCommonFile), {1, 0}};
}
std::string String(Aggregate_AggregateType v) {
  return pw::EnumText(Aggregate_AggregateType_name, v);
}
pw::DescriptorRef EnumDescriptor(Aggregate_AggregateType) {
  // Message 2 is Aggregate, as in its kPath, and 0 is the enum inside it.
  return {pw::RegisteredFile(kStorageCommonFile), {2, 0}};
}

namespace {

// Fields 1 to 3 of the four requests: a source, the embedded range and a predicate.
struct Selection {
  // Borrowed from the request, which keeps ownership. A Selection is built for a single call and
  // must not outlive the request. Null means that the field is absent.
  const Any* source;
  // A reference, since the range is part of the request and is written even when both ends are
  // zero, as 12 00.
  const TimestampRange& range;
  const Predicate* predicate;

  size_t Size() const {
    // A record counts its key, its length prefix and its body, so a present but empty source still
    // adds two bytes while a null one adds none.
    return (source ? pw::MessageRecordSize(*source) : 0) + pw::MessageRecordSize(range) +
           (predicate ? pw::MessageRecordSize(*predicate) : 0);
  }
  void EncodeTo(pw::Writer& w) const {
    // The key bytes are the field number times eight plus 2, the length-delimited type: 0A, 12 and
    // 1A for fields 1, 2 and 3. The null tests must match those in Size.
    if (source) pw::WriteMessage(w, 0x0A, *source);
    pw::WriteMessage(w, 0x12, range);
    if (predicate) pw::WriteMessage(w, 0x1A, *predicate);
  }
};

// Decodes fields 1 to 3 of a request; `source_name` is the source's in-code name.
Error DecodeSelection(pw::Reader& r, const pw::Key& key, std::string_view source_name,
                      std::unique_ptr<Any>& source, TimestampRange& range,
                      std::unique_ptr<Predicate>& predicate) {
  // Also serves as the fallback for requests with further fields. They must handle their own
  // numbers before calling it, because whatever is not 1 to 3 is skipped here without an error.
  switch (key.field) {
    case 1:
      return pw::DecodeMessageRef(r, key, source_name, source);
    case 2:
      // Decodes into the existing range, so repeated records merge: 12 02 08 01 followed by 12 02
      // 10 02 gives Start 1 and End 2.
      return pw::DecodeEmbedded(r, key, "Range", range);
    case 3:
      return pw::DecodeMessageRef(r, key, "Predicate", predicate);
    default:
      return r.SkipField();
  }
}

}  // namespace

// A zero end takes no space. The cast keeps the bits of a negative number, so -1 becomes the
// largest unsigned value and takes ten bytes after its key.
size_t TimestampRange::Size() const {
  return pw::VarintFieldSize(static_cast<uint64_t>(Start)) +
         pw::VarintFieldSize(static_cast<uint64_t>(End));
}

void TimestampRange::EncodeTo(pw::Writer& w) const {
  pw::WriteVarintField(w, 0x08, static_cast<uint64_t>(Start));
  pw::WriteVarintField(w, 0x10, static_cast<uint64_t>(End));
}

Error TimestampRange::Unmarshal(std::string_view data) {
  return pw::DecodeRecords(data, kStorageCommonErrors, "TimestampRange",
                           [this](pw::Reader& r, const pw::Key& key) -> Error {
                             switch (key.field) {
                               case 1:
                                 return pw::DecodeInt64(r, key, "Start", Start);
                               case 2:
                                 return pw::DecodeInt64(r, key, "End", End);
                               default:
                                 return r.SkipField();
                             }
                           });
}

// Widen extends the sign to 64 bits, so a negative enum number takes ten bytes rather than five.
// EncodeTo must widen in the same way or the size would be wrong.
size_t Aggregate::Size() const { return pw::VarintFieldSize(pw::Widen(Type)); }

void Aggregate::EncodeTo(pw::Writer& w) const { pw::WriteVarintField(w, 0x08, pw::Widen(Type)); }

Error Aggregate::Unmarshal(std::string_view data) {
  return pw::DecodeRecords(data, kStorageCommonErrors, "Aggregate",
                           [this](pw::Reader& r, const pw::Key& key) -> Error {
                             if (key.field != 1) return r.SkipField();
                             // The number is stored without a check against the name table, so a
                             // type unknown here survives decoding and is written out again.
                             return pw::DecodeInt32(r, key, "Type", Type);
                           });
}

// An empty part leaves no trace on the wire: a tag with only the value "a" is 12 01 61. A reader
// cannot tell an empty key from a missing one.
size_t Tag::Size() const { return pw::BytesFieldSize(Key) + pw::BytesFieldSize(Value); }

void Tag::EncodeTo(pw::Writer& w) const {
  pw::WriteBytesField(w, 0x0A, Key);
  pw::WriteBytesField(w, 0x12, Value);
}

Error Tag::Unmarshal(std::string_view data) {
  return pw::DecodeRecords(data, kStorageCommonErrors, "Tag",
                           [this](pw::Reader& r, const pw::Key& key) -> Error {
                             switch (key.field) {
                               case 1:
                                 return pw::DecodeBytes(r, key, "Key", Key);
                               case 2:
                                 return pw::DecodeBytes(r, key, "Value", Value);
                               default:
                                 return r.SkipField();
                             }
                           });
}

size_t ReadFilterRequest::Size() const {
  return Selection{ReadSource.get(), Range, Predicate.get()}.Size();
}

void ReadFilterRequest::EncodeTo(pw::Writer& w) const {
  Selection{ReadSource.get(), Range, Predicate.get()}.EncodeTo(w);
}

Error ReadFilterRequest::Unmarshal(std::string_view data) {
  return pw::DecodeRecords(
      data, kStorageCommonErrors, "ReadFilterRequest", [this](pw::Reader& r, const pw::Key& key) {
        // The name is used in error texts only; the field number decides where the record goes.
        return DecodeSelection(r, key, "ReadSource", ReadSource, Range, Predicate);
      });
}

size_t ReadGroupRequest::Size() const {
  // The 5 stands for the hints: one key byte and four fixed bytes, counted under the same test for
  // non-zero bits as in EncodeTo.
  return Selection{ReadSource.get(), Range, Predicate.get()}.Size() +
         pw::RepeatedBytesSize(GroupKeys) + pw::VarintFieldSize(pw::Widen(Group)) +
         (Aggregate ? pw::MessageRecordSize(*Aggregate) : 0) + (Hints.bits != 0 ? 5 : 0);
}

void ReadGroupRequest::EncodeTo(pw::Writer& w) const {
  Selection{ReadSource.get(), Range, Predicate.get()}.EncodeTo(w);
  // Each group key becomes a record of its own, the empty ones too: {"a", ""} gives 22 01 61 22
  // 00. Dropping empty keys would shift the positions of the others.
  pw::WriteRepeatedBytes(w, 0x22, GroupKeys);
  pw::WriteVarintField(w, 0x28, pw::Widen(Group));
  if (Aggregate) pw::WriteMessage(w, 0x32, *Aggregate);
  if (Hints.bits != 0) {
    // Field 7 with wire type 5 makes 3D. Bits of 5 follow as 05 00 00 00, lowest byte first.
    w.Key(0x3D);
    w.Fixed32(Hints.bits);
  }
}

Error ReadGroupRequest::Unmarshal(std::string_view data) {
  return pw::DecodeRecords(data, kStorageCommonErrors, "ReadGroupRequest",
                           [this](pw::Reader& r, const pw::Key& key) -> Error {
                             switch (key.field) {
                               case 4:
                                 // Adds to the list, so decoding twice into one request collects
                                 // the keys of both inputs.
                                 return pw::DecodeAppendBytes(r, key, "GroupKeys", GroupKeys);
                               case 5:
                                 return pw::DecodeInt32(r, key, "Group", Group);
                               case 6:
                                 // A record of length zero still creates the object: after 32 00
                                 // the aggregate is present with its default type, which differs
                                 // from having none.
                                 return pw::DecodeMessageRef(r, key, "Aggregate", Aggregate);
                               case 7: {
                                 // Checked before the bits are touched, so a record of the wrong
                                 // type leaves the earlier hints in place.
                                 RZ_RETURN_IF_ERROR(pw::ExpectWireType(key, pw::kFixed32, "Hints"));
                                 // Cleared before the read, so that truncated input leaves zero
                                 // and not the hints of an earlier record.
                                 Hints.bits = 0;
                                 RZ_ASSIGN_OR_RETURN(Hints.bits, r.Fixed32());
                                 return {};
                               }
                               default:
                                 // Reached only for numbers other than 4 to 7; the helper takes 1
                                 // to 3 and skips the rest.
                                 return DecodeSelection(r, key, "ReadSource", ReadSource, Range,
                                                        Predicate);
                             }
                           });
}

size_t TagKeysRequest::Size() const {
  return Selection{TagsSource.get(), Range, Predicate.get()}.Size();
}

void TagKeysRequest::EncodeTo(pw::Writer& w) const {
  Selection{TagsSource.get(), Range, Predicate.get()}.EncodeTo(w);
}

Error TagKeysRequest::Unmarshal(std::string_view data) {
  return pw::DecodeRecords(
      data, kStorageCommonErrors, "TagKeysRequest", [this](pw::Reader& r, const pw::Key& key) {
        return DecodeSelection(r, key, "TagsSource", TagsSource, Range, Predicate);
      });
}

size_t TagValuesRequest::Size() const {
  return Selection{TagsSource.get(), Range, Predicate.get()}.Size() + pw::BytesFieldSize(TagKey);
}

void TagValuesRequest::EncodeTo(pw::Writer& w) const {
  Selection{TagsSource.get(), Range, Predicate.get()}.EncodeTo(w);
  pw::WriteBytesField(w, 0x22, TagKey);
}

Error TagValuesRequest::Unmarshal(std::string_view data) {
  return pw::DecodeRecords(data, kStorageCommonErrors, "TagValuesRequest",
                           [this](pw::Reader& r, const pw::Key& key) -> Error {
                             // Field 4 has to be caught here, since DecodeSelection would skip it
                             // as unknown and the tag key would be lost.
                             if (key.field == 4) return pw::DecodeBytes(r, key, "TagKey", TagKey);
                             return DecodeSelection(r, key, "TagsSource", TagsSource, Range,
                                                    Predicate);
                           });
}

// Counts empty strings as well, each as a key and a zero length, in step with WriteRepeatedBytes.
size_t StringValuesResponse::Size() const { return pw::RepeatedBytesSize(Values); }

void StringValuesResponse::EncodeTo(pw::Writer& w) const {
  pw::WriteRepeatedBytes(w, 0x0A, Values);
}

Error StringValuesResponse::Unmarshal(std::string_view data) {
  return pw::DecodeRecords(data, kStorageCommonErrors, "StringValuesResponse",
                           [this](pw::Reader& r, const pw::Key& key) -> Error {
                             if (key.field != 1) return r.SkipField();
                             return pw::DecodeAppendBytes(r, key, "Values", Values);
                           });
}

namespace {

// Size of the entry's body, without its outer key and length. Both parts count even when empty,
// unlike in Tag: key "a" with an empty value is 3 + 2 = 5 bytes.
size_t CapsEntrySize(const std::string& key, const std::string& value) {
  return pw::BytesRecordSize(key.size()) + pw::BytesRecordSize(value.size());
}

// One map entry: field 1 the key, field 2 the value, whatever their wire types; other
// records are skipped. Either part may be missing and is then empty.
Error DecodeCapsEntry(std::string_view entry, std::map<std::string, std::string>& caps) {
  // This reader ends with the entry. A length inside that reaches beyond it fails, even when the
  // surrounding input has bytes left.
  pw::Reader r(entry, kStorageCommonErrors);
  std::string key;
  std::string value;
  while (!r.done()) {
    RZ_ASSIGN_OR_RETURN(const pw::Key k, r.RawKey());
    if (k.field == 1 || k.field == 2) {
      // Read as length and text without looking at the wire type: 08 01 61 yields the key "a". The
      // assignment replaces earlier text, so the last of several keys or values in an entry wins.
      RZ_ASSIGN_OR_RETURN(const std::string_view text, r.Bytes());
      (k.field == 1 ? key : value).assign(text);
    } else {
      RZ_RETURN_IF_ERROR(r.SkipField());
    }
  }
  // Done only after the whole entry has been read, so a broken entry leaves the map as it was. An
  // empty entry stores an empty value under the empty key, and an equal key takes the later value.
  caps.insert_or_assign(std::move(key), std::move(value));
  return {};
}

}  // namespace

size_t CapabilitiesResponse::Size() const {
  size_t n = 0;
  for (const auto& [key, value] : Caps) n += pw::BytesRecordSize(CapsEntrySize(key, value));
  return n;
}

void CapabilitiesResponse::EncodeTo(pw::Writer& w) const {
  for (const auto& [key, value] : Caps) {
    w.Key(0x0A);
    // The prefix must equal what the next two writes produce, so both are unconditional, as in
    // CapsEntrySize. The second 0A is field 1 of the entry, not of the response.
    w.Varint(CapsEntrySize(key, value));
    w.Bytes(0x0A, key);
    w.Bytes(0x12, value);
  }
}

Error CapabilitiesResponse::Unmarshal(std::string_view data) {
  return pw::DecodeRecords(data, kStorageCommonErrors, "CapabilitiesResponse",
                           [this](pw::Reader& r, const pw::Key& key) -> Error {
                             if (key.field != 1) return r.SkipField();
                             // The outer record's type is checked, in contrast to the types inside
                             // the entry.
                             RZ_RETURN_IF_ERROR(pw::ExpectWireType(key, pw::kBytes, "Caps"));
                             RZ_ASSIGN_OR_RETURN(const std::string_view entry, r.Bytes());
                             return DecodeCapsEntry(entry, Caps);
                           });
}

}  // namespace rivezara::storage::reads::datatypes

// Covers the same parts as ==: the tag key, the two addresses, and the start and end. A part
// compared there but left out here would only add collisions; one hashed here but not compared
// would break lookups.
size_t std::hash<rivezara::storage::reads::datatypes::TagValuesRequest>::operator()(
    const rivezara::storage::reads::datatypes::TagValuesRequest& m) const {
  // Every part goes through the keyed hash: a request cannot choose tag keys that collide,
  // nor trade its range's start against its end as it could in a sum.
  size_t h = rivezara::hash::String{}(m.TagKey);
  for (const uint64_t part :
       {reinterpret_cast<uintptr_t>(m.TagsSource.get()),
        reinterpret_cast<uintptr_t>(m.Predicate.get()), static_cast<uint64_t>(m.Range.Start),
        static_cast<uint64_t>(m.Range.End)}) {
    // Each round hashes the previous result mixed with the next part, so the order of the list is
    // part of the value.
    h = rivezara::hash::Integer{}(h ^ part);
  }
  return h;
}
