/*
 * Encodes and decodes the span messages on top of the protowire helpers. Encoding relies on two
 * methods that must agree byte for byte: Size gives the length written in front of a nested
 * message, and EncodeTo writes its body. Unmarshal gives DecodeRecords a callback that picks a
 * member by field number and skips unknown ones; it clears nothing first, so decoding merges into
 * the existing message. The failure a span's EncodeTo can report is a start outside the Timestamp
 * range, and Trace passes it on.
 */
#include "pkg/tracing/wire/span.h"

namespace rivezara::pkg::tracing::wire {

namespace pw = protowire;

namespace {

// Given to each DecodeRecords call below, so callers can match length and overflow failures
// against the error values exported by span.h.
const pw::FileErrors kErrors{ErrInvalidLengthBinary, ErrIntOverflowBinary};

// The Timestamp message of a start time that passes CheckTimestamp.
size_t TimestampSize(const time::Time& t) {
  // A negative second count becomes a huge unsigned value and takes ten varint bytes, so the zero
  // time needs 1 + 10 = 11 bytes, while 1970 with 0 nanos needs none.
  return pw::VarintFieldSize(static_cast<uint64_t>(t.Unix())) +
         pw::VarintFieldSize(pw::Widen(t.Nanosecond()));
}

// Size uses the same check as EncodeTo, so both treat a bad start alike.
bool InRange(const time::Time& t) { return CheckTimestamp(t.Unix(), t.Nanosecond()).ok(); }

// Decodes a fresh Timestamp and checks its range; the start changes only on success.
Error DecodeStart(std::string_view data, time::Time& start) {
  // Starting from 0 rather than from the old start means an omitted member counts as 0: the
  // payload 10 07 gives 0 seconds and 7 nanos.
  int64_t seconds = 0;
  int32_t nanos = 0;
  RZ_RETURN_IF_ERROR(pw::DecodeRecords(data, kErrors, "Timestamp",
                                       [&](pw::Reader& r, const pw::Key& key) -> Error {
                                         switch (key.field) {
                                           case 1:
                                             return pw::DecodeInt64(r, key, "Seconds", seconds);
                                           case 2:
                                             return pw::DecodeInt32(r, key, "Nanos", nanos);
                                           default:
                                             return r.SkipField();
                                         }
                                       }));
  RZ_RETURN_IF_ERROR(CheckTimestamp(seconds, nanos));
  start = time::Time::FromUnix(seconds, nanos);
  return {};
}

}  // namespace

void Field_NumericVal::EncodeTo(pw::Writer& w) const {
  // The key is field 3 shifted left by 3, plus wire type 1 for eight fixed bytes: 24 + 1 = 0x19.
  // With the value that makes the 9 bytes Size returns.
  w.Key(0x19);
  w.Fixed64(static_cast<uint64_t>(NumericVal));
}

// Counts the key and length even for an empty string, which is written as 22 00.
size_t Field_StringVal::Size() const { return pw::BytesRecordSize(StringVal.size()); }

void Field_StringVal::EncodeTo(pw::Writer& w) const { w.Bytes(0x22, StringVal); }

size_t Field::Size() const {
  // Key and FieldType cost nothing at their defaults, but a value that is set is counted even when
  // it is zero, matching EncodeTo.
  return pw::BytesFieldSize(Key) + pw::VarintFieldSize(pw::Widen(FieldType)) + pw::OneofSize(Value);
}

void Field::EncodeTo(pw::Writer& w) const {
  pw::WriteBytesField(w, 0x0A, Key);
  pw::WriteVarintField(w, 0x10, pw::Widen(FieldType));
  pw::OneofEncode(Value, w);
}

Error Field::Unmarshal(std::string_view data) {
  return pw::DecodeRecords(
      data, kErrors, "Field", [this](pw::Reader& r, const pw::Key& key) -> Error {
        switch (key.field) {
          case 1:
            return pw::DecodeBytes(r, key, "Key", Key);
          case 2:
            // Numbers without an enumerator are kept, not rejected; 10 05 stores 5.
            return pw::DecodeInt32(r, key, "FieldType", FieldType);
          case 3: {
            // The wire type is checked before reading, so 18 00 fails as a varint instead of being
            // read as eight fixed bytes.
            RZ_RETURN_IF_ERROR(pw::ExpectWireType(key, pw::kFixed64, "NumericVal"));
            RZ_ASSIGN_OR_RETURN(const uint64_t v, r.Fixed64());
            // Assigning the variant drops whichever alternative was held, so the last value record
            // in the input wins. The cast keeps the bits: eight FF bytes become -1.
            Value = Field_NumericVal{static_cast<int64_t>(v)};
            return {};
          }
          case 4: {
            RZ_RETURN_IF_ERROR(pw::ExpectWireType(key, pw::kBytes, "StringVal"));
            RZ_ASSIGN_OR_RETURN(const std::string_view s, r.Bytes());
            // Copies the viewed bytes, so the field does not depend on the input buffer staying
            // alive.
            Value = Field_StringVal{std::string(s)};
            return {};
          }
          default:
            return r.SkipField();
        }
      });
}

size_t SpanContext::Size() const {
  // Zero IDs are left out, so a context with both at 0 has size 0.
  return pw::VarintFieldSize(TraceID) + pw::VarintFieldSize(SpanID);
}

void SpanContext::EncodeTo(pw::Writer& w) const {
  pw::WriteVarintField(w, 0x08, TraceID);
  pw::WriteVarintField(w, 0x10, SpanID);
}

Error SpanContext::Unmarshal(std::string_view data) {
  return pw::DecodeRecords(data, kErrors, "SpanContext",
                           [this](pw::Reader& r, const pw::Key& key) -> Error {
                             switch (key.field) {
                               case 1:
                                 return pw::DecodeInt64(r, key, "TraceID", TraceID);
                               case 2:
                                 return pw::DecodeInt64(r, key, "SpanID", SpanID);
                               default:
                                 return r.SkipField();
                             }
                           });
}

size_t Span::Size() const {
  // Has to equal what EncodeTo writes even when that fails: an out-of-range start counts as an
  // empty record, so an otherwise empty span measures 2 + 2 = 4 bytes.
  size_t n = pw::MessageRecordSize(Context) + pw::VarintFieldSize(ParentSpanID) +
             pw::BytesFieldSize(Name) +
             pw::BytesRecordSize(InRange(Start) ? TimestampSize(Start) : 0) +
             pw::RepeatedBytesSize(Labels);
  for (const Field& field : Fields) n += pw::MessageRecordSize(field);
  return n;
}

Error Span::EncodeTo(pw::Writer& w) const {
  pw::WriteMessage(w, 0x0A, Context);
  pw::WriteVarintField(w, 0x10, ParentSpanID);
  pw::WriteBytesField(w, 0x1A, Name);
  w.Key(0x22);
  // The key is already out, so a zero length closes the record before the error is returned.
  // Labels and fields are then not written.
  if (Error err = CheckTimestamp(Start.Unix(), Start.Nanosecond())) {
    w.Varint(0);
    return err;
  }
  // Must match the bytes of the next two calls; 1 second and 5 nanos give length 4 and then 08 01
  // 10 05.
  w.Varint(TimestampSize(Start));
  pw::WriteVarintField(w, 0x08, static_cast<uint64_t>(Start.Unix()));
  pw::WriteVarintField(w, 0x10, pw::Widen(Start.Nanosecond()));
  for (const std::string& label : Labels) w.Bytes(0x2A, label);
  for (const Field& field : Fields) pw::WriteMessage(w, 0x32, field);
  return {};
}

Error Span::Unmarshal(std::string_view data) {
  return pw::DecodeRecords(data, kErrors, "Span",
                           [this](pw::Reader& r, const pw::Key& key) -> Error {
                             switch (key.field) {
                               case 1:
                                 // Decodes into the existing context, so two context records, one
                                 // with each ID, end up combined.
                                 return pw::DecodeEmbedded(r, key, "Context", Context);
                               case 2:
                                 return pw::DecodeInt64(r, key, "ParentSpanID", ParentSpanID);
                               case 3:
                                 return pw::DecodeBytes(r, key, "Name", Name);
                               case 4: {
                                 RZ_RETURN_IF_ERROR(pw::ExpectWireType(key, pw::kBytes, "Start"));
                                 RZ_ASSIGN_OR_RETURN(const std::string_view payload, r.Bytes());
                                 return DecodeStart(payload, Start);
                               }
                               case 5:
                                 // Labels and fields are appended, so decoding twice into the same
                                 // span keeps the entries of both inputs.
                                 return pw::DecodeAppendBytes(r, key, "Labels", Labels);
                               case 6:
                                 return pw::DecodeAppend(r, key, "Fields", Fields);
                               default:
                                 return r.SkipField();
                             }
                           });
}

size_t Trace::Size() const {
  size_t n = 0;
  for (const Span& span : Spans) n += pw::MessageRecordSize(span);
  return n;
}

Error Trace::EncodeTo(pw::Writer& w) const {
  for (const Span& span : Spans) {
    w.Key(0x0A);
    // The length goes out before the body, so a Size that disagrees with EncodeTo would shift
    // everything after it. An empty span gives 0A 0F and 15 bytes.
    w.Varint(span.Size());
    // Stops at the first span that fails; the spans before it are already in the writer.
    RZ_RETURN_IF_ERROR(span.EncodeTo(w));
  }
  return {};
}

Error Trace::Unmarshal(std::string_view data) {
  return pw::DecodeRecords(data, kErrors, "Trace",
                           [this](pw::Reader& r, const pw::Key& key) -> Error {
                             if (key.field != 1) return r.SkipField();
                             return pw::DecodeAppend(r, key, "Spans", Spans);
                           });
}

uint64_t GetTraceID(const SpanContext* m) { return m == nullptr ? 0 : m->TraceID; }
uint64_t GetSpanID(const SpanContext* m) { return m == nullptr ? 0 : m->SpanID; }
SpanContext GetContext(const Span* m) { return m == nullptr ? SpanContext() : m->Context; }
uint64_t GetParentSpanID(const Span* m) { return m == nullptr ? 0 : m->ParentSpanID; }
// The view points into the message, so it is valid only while the message lives and its name is
// unchanged.
std::string_view GetName(const Span* m) { return m == nullptr ? std::string_view() : m->Name; }
time::Time GetStart(const Span* m) { return m == nullptr ? time::Time() : m->Start; }

const std::vector<std::string>& GetLabels(const Span* m) {
  // Static, so the reference returned for a null message stays valid after the call.
  static const std::vector<std::string> kNone;
  return m == nullptr ? kNone : m->Labels;
}

const std::vector<Field>& GetFields(const Span* m) {
  static const std::vector<Field> kNone;
  return m == nullptr ? kNone : m->Fields;
}

const std::vector<Span>& GetSpans(const Trace* m) {
  static const std::vector<Span> kNone;
  return m == nullptr ? kNone : m->Spans;
}

std::string_view GetKey(const Field* m) { return m == nullptr ? std::string_view() : m->Key; }
Field_FieldType GetFieldType(const Field* m) {
  return m == nullptr ? FieldTypeString : m->FieldType;
}

const isField_Value& GetValue(const Field* m) {
  static const isField_Value kNone;
  return m == nullptr ? kNone : m->Value;
}

int64_t GetNumericVal(const Field* m) {
  // get_if gives null when another alternative is held, so an unset value, a string value and a
  // stored 0 all return 0. Use GetValue to tell them apart.
  const auto* v = m == nullptr ? nullptr : std::get_if<Field_NumericVal>(&m->Value);
  return v == nullptr ? 0 : v->NumericVal;
}

std::string_view GetStringVal(const Field* m) {
  const auto* v = m == nullptr ? nullptr : std::get_if<Field_StringVal>(&m->Value);
  return v == nullptr ? std::string_view() : std::string_view(v->StringVal);
}

}  // namespace rivezara::pkg::tracing::wire
