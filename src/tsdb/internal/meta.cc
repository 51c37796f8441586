/*
 * Turns the schema's messages into protobuf bytes and back through a few shared templates.
 * Decoding runs through DecodeRecords, which reads one key at a time, hands it to the message's
 * lambda and keeps the raw bytes of what the lambda does not know; list elements are decoded
 * through DecodeAppend. Encoding relies on Size and EncodeTo agreeing byte for byte, since a
 * nested record's length stands before its body. A field added to a message therefore has to go
 * into its Size, EncodeTo and Unmarshal together.
 */
#include "tsdb/internal/meta.h"

namespace rivezara::tsdb::internal {

namespace pw = protowire;

const Error ErrInvalidLengthMeta = Error::New(std::string(pw::kInvalidLengthText));
const Error ErrIntOverflowMeta = Error::New(std::string(pw::kIntOverflowText));

namespace {

// Has to stay below the two errors it is built from: objects of one source file are initialized in
// the order they are defined.
const pw::FileErrors kMetaErrors{ErrInvalidLengthMeta, ErrIntOverflowMeta};

// Decodes the records of message `M`: `field(reader, key)` decodes a known field and answers
// true, or answers false for a field it does not know, whose raw bytes are then kept.
template <class M, class F>
Error DecodeRecords(std::string_view data, M& m, F&& field) {
  pw::Reader r(data, kMetaErrors);
  while (!r.done()) {
    // Taken before the key is read, so that the kept bytes of an unknown field include its key.
    const size_t start = r.pos();
    RZ_ASSIGN_OR_RETURN(const pw::Key key, r.RawKey());
    // Tested before the field number, so the key 04, which carries field 0 and wire type 4,
    // reports the end group and not an illegal tag.
    if (key.wire_type == pw::kEndGroup) {
      return errors::Errorf("proto: {}: wiretype end group for non-group", M::kSimpleName);
    }
    if (key.field <= 0) {
      return errors::Errorf("proto: {}: illegal tag {} (wire type {})", M::kSimpleName, key.field,
                            key.raw);
    }
    // The lambdas here answer false without touching the reader, so SkipField starts from the
    // state RawKey left.
    RZ_ASSIGN_OR_RETURN(const bool known, field(r, key));
    if (!known) {
      RZ_RETURN_IF_ERROR(r.SkipField());
      m.XXX_unrecognized.append(data.substr(start, r.pos() - start));
    }
  }
  return {};
}

// A decoded known field: its error, or true.
Result<bool> Known(Error e) {
  // An Error tests true when it holds a failure; success becomes true, which tells DecodeRecords
  // that the field has been consumed.
  if (e) return e;
  return true;
}

// Counts the key and length prefix of an element as well as its body, so an empty element still
// adds two bytes (12 00).
template <class M>
size_t ListSize(const std::vector<M>& list) {
  size_t n = 0;
  for (const M& m : list) n += pw::MessageRecordSize(m);
  return n;
}

template <class M>
void WriteList(pw::Writer& w, uint8_t key, const std::vector<M>& list) {
  for (const M& m : list) pw::WriteMessage(w, key, m);
}

template <class M>
void DiscardAll(std::vector<M>& list) {
  for (M& m : list) m.XXX_DiscardUnknown();
}

// The accessors return lists by reference, so the answer for a null message needs an object that
// outlives the call.
const std::vector<Tag> kNoTags;
const std::vector<Field> kNoFields;
const std::vector<MeasurementFields> kNoMeasurements;

}  // namespace

namespace {

// Series and MeasurementFields share one shape: a byte string as field 1 and a list of
// messages as field 2.
template <class M, class Elem>
size_t NamedListSize(const M& m, const std::string& name, const std::vector<Elem>& list) {
  // The unknown bytes go out verbatim, with no key or length of their own, so their plain size is
  // enough.
  return pw::BytesFieldSize(name) + ListSize(list) + m.XXX_unrecognized.size();
}

template <class M, class Elem>
void EncodeNamedList(pw::Writer& w, const M& m, const std::string& name,
                     const std::vector<Elem>& list) {
  // A key is the field number shifted left by three, plus the wire type: 1 << 3 | 2 gives 0x0A,
  // and 2 << 3 | 2 gives 0x12.
  pw::WriteBytesField(w, 0x0A, name);
  WriteList(w, 0x12, list);
  w.Raw(m.XXX_unrecognized);
}

// The two field names serve the error texts, such as "wrong wireType = 0 for field Fields".
template <class M, class Elem>
Error DecodeNamedList(std::string_view data, M& m, std::string_view name_field, std::string& name,
                      std::string_view list_field, std::vector<Elem>& list) {
  return DecodeRecords(data, m, [&](pw::Reader& r, const pw::Key& key) -> Result<bool> {
    switch (key.field) {
      case 1:
        // A second occurrence of the name replaces the first, while each occurrence of field 2
        // adds an element.
        return Known(pw::DecodeBytes(r, key, name_field, name));
      case 2:
        return Known(pw::DecodeAppend(r, key, list_field, list));
      default:
        return false;
    }
  });
}

}  // namespace

size_t Series::Size() const { return NamedListSize(*this, Key, Tags); }
void Series::EncodeTo(pw::Writer& w) const { EncodeNamedList(w, *this, Key, Tags); }
Error Series::Unmarshal(std::string_view data) {
  return DecodeNamedList(data, *this, "Key", Key, "Tags", Tags);
}

void Series::XXX_DiscardUnknown() {
  XXX_unrecognized.clear();
  DiscardAll(Tags);
}

size_t Tag::Size() const {
  return pw::BytesFieldSize(Key) + pw::BytesFieldSize(Value) + XXX_unrecognized.size();
}

void Tag::EncodeTo(pw::Writer& w) const {
  pw::WriteBytesField(w, 0x0A, Key);
  pw::WriteBytesField(w, 0x12, Value);
  w.Raw(XXX_unrecognized);
}

Error Tag::Unmarshal(std::string_view data) {
  return DecodeRecords(data, *this, [this](pw::Reader& r, const pw::Key& key) -> Result<bool> {
    switch (key.field) {
      case 1:
        return Known(pw::DecodeBytes(r, key, "Key", Key));
      case 2:
        return Known(pw::DecodeBytes(r, key, "Value", Value));
      default:
        return false;
    }
  });
}

// A Tag holds no messages, so the recursion started by Series ends here.
void Tag::XXX_DiscardUnknown() { XXX_unrecognized.clear(); }

size_t MeasurementFields::Size() const { return NamedListSize(*this, Name, Fields); }
void MeasurementFields::EncodeTo(pw::Writer& w) const { EncodeNamedList(w, *this, Name, Fields); }
Error MeasurementFields::Unmarshal(std::string_view data) {
  return DecodeNamedList(data, *this, "Name", Name, "Fields", Fields);
}

void MeasurementFields::XXX_DiscardUnknown() {
  XXX_unrecognized.clear();
  DiscardAll(Fields);
}

size_t Field::Size() const {
  return pw::BytesFieldSize(Name) + pw::VarintFieldSize(pw::Widen(Type)) + XXX_unrecognized.size();
}

void Field::EncodeTo(pw::Writer& w) const {
  pw::WriteBytesField(w, 0x0A, Name);
  // Size widens Type in the same way; if one of them did not, a negative Type would be counted and
  // written with different lengths.
  pw::WriteVarintField(w, 0x10, pw::Widen(Type));
  w.Raw(XXX_unrecognized);
}

Error Field::Unmarshal(std::string_view data) {
  return DecodeRecords(data, *this, [this](pw::Reader& r, const pw::Key& key) -> Result<bool> {
    switch (key.field) {
      case 1:
        return Known(pw::DecodeBytes(r, key, "Name", Name));
      case 2:
        return Known(pw::DecodeInt32(r, key, "Type", Type));
      default:
        return false;
    }
  });
}

void Field::XXX_DiscardUnknown() { XXX_unrecognized.clear(); }

size_t MeasurementFieldSet::Size() const {
  return ListSize(Measurements) + XXX_unrecognized.size();
}

void MeasurementFieldSet::EncodeTo(pw::Writer& w) const {
  WriteList(w, 0x0A, Measurements);
  w.Raw(XXX_unrecognized);
}

Error MeasurementFieldSet::Unmarshal(std::string_view data) {
  return DecodeRecords(data, *this, [this](pw::Reader& r, const pw::Key& key) -> Result<bool> {
    if (key.field != 1) return false;
    return Known(pw::DecodeAppend(r, key, "Measurements", Measurements));
  });
}

void MeasurementFieldSet::XXX_DiscardUnknown() {
  XXX_unrecognized.clear();
  DiscardAll(Measurements);
}

// The views point into the message, so they hold only while it lives and its text is unchanged.
std::string_view GetKey(const Series* m) { return m ? std::string_view(m->Key) : ""; }
const std::vector<Tag>& GetTags(const Series* m) { return m ? m->Tags : kNoTags; }
std::string_view GetKey(const Tag* m) { return m ? std::string_view(m->Key) : ""; }
std::string_view GetValue(const Tag* m) { return m ? std::string_view(m->Value) : ""; }
std::string_view GetName(const MeasurementFields* m) { return m ? std::string_view(m->Name) : ""; }
const std::vector<Field>& GetFields(const MeasurementFields* m) {
  return m ? m->Fields : kNoFields;
}
std::string_view GetName(const Field* m) { return m ? std::string_view(m->Name) : ""; }
int32_t GetType(const Field* m) { return m ? m->Type : 0; }
const std::vector<MeasurementFields>& GetMeasurements(const MeasurementFieldSet* m) {
  return m ? m->Measurements : kNoMeasurements;
}

// For example, v = 300 at offset 1 fills buf[1] and buf[2] with AC 02 and returns 3.
size_t encodeVarintMeta(std::span<char> buf, size_t offset, uint64_t v) {
  pw::Writer w(buf.subspan(offset));
  w.Varint(v);
  return offset + w.written();
}

Result<size_t> skipMeta(std::string_view data) { return pw::SkipLength(data, kMetaErrors); }

}  // namespace rivezara::tsdb::internal
