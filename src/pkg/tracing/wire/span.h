// Trace span messages of binary.proto (protocol package "wire").
//
// Wire (key byte, field), written in this order:
//   SpanContext  08 trace_id, 10 span_id
//   Span         0A context (always), 10 parent_span_id, 1A name, 22 start_time (always),
//                2A labels (each, also empty), 32 fields (each, also empty)
//   Trace        0A spans (each)
//   Field        0A key, 10 field_type, then the one-of value also at its zero value:
//                19 numeric_val (8 bytes little-endian) or 22 string_val
// A span's start outside years 1 to 9999 fails its encoding after 22 00 with the range error
// of the time conversion. Decoding a start_time replaces the whole start.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "pkg/tracing/wire/timestamp.h"
#include "platform/errors/errors.h"
#include "platform/time/time.h"
#include "storage/reads/datatypes/protowire/message.h"
#include "storage/reads/datatypes/protowire/registry.h"

namespace rivezara::pkg::tracing::wire {

namespace protowire = storage::reads::datatypes::protowire;
using errors::Error;

// The error values of binary.proto.
extern const Error ErrInvalidLengthBinary;
extern const Error ErrIntOverflowBinary;

enum Field_FieldType : int32_t {
  FieldTypeString = 0,
  FieldTypeBool = 1,
  FieldTypeInt64 = 2,
  FieldTypeUint64 = 3,
  FieldTypeDuration = 4,
  FieldTypeFloat64 = 6,
};
extern const protowire::EnumNames Field_FieldType_name;
extern const protowire::EnumValues Field_FieldType_value;
std::string String(Field_FieldType v);
protowire::DescriptorRef EnumDescriptor(Field_FieldType v);

// The schema names of the binary.proto messages.
#define RZ_WIRE_MESSAGE(Name, Index)                          \
  static constexpr std::string_view kFullName = "wire." Name; \
  static constexpr std::string_view kFile = "binary.proto";   \
  static constexpr int kPath[] = {Index};                     \
  size_t Size() const;                                        \
  Error Unmarshal(std::string_view data)

// The one-of records of a field's value.
struct Field_NumericVal {
  int64_t NumericVal = 0;
  size_t Size() const { return 9; }
  void EncodeTo(protowire::Writer& w) const;
};
struct Field_StringVal {
  std::string StringVal;
  size_t Size() const;
  void EncodeTo(protowire::Writer& w) const;
};
using isField_Value = std::variant<std::monostate, Field_NumericVal, Field_StringVal>;

// A typed field of a span: a string value for FieldTypeString, 64 bits of NumericVal for the
// other types; the codec does not check the pairing.
struct Field : protowire::Message<Field> {
  RZ_WIRE_MESSAGE("Field", 3);
  void EncodeTo(protowire::Writer& w) const;

  std::string Key;
  Field_FieldType FieldType = FieldTypeString;
  isField_Value Value;
};

struct SpanContext : protowire::Message<SpanContext> {
  RZ_WIRE_MESSAGE("SpanContext", 0);
  void EncodeTo(protowire::Writer& w) const;

  uint64_t TraceID = 0;
  uint64_t SpanID = 0;
};

struct Span : protowire::Message<Span> {
  RZ_WIRE_MESSAGE("Span", 1);
  Error EncodeTo(protowire::Writer& w) const;

  SpanContext Context;
  uint64_t ParentSpanID = 0;
  std::string Name;
  time::Time Start;  // the zero time, 0001-01-01T00:00:00Z, when new
  std::vector<std::string> Labels;
  std::vector<Field> Fields;
};

struct Trace : protowire::Message<Trace> {
  RZ_WIRE_MESSAGE("Trace", 2);
  Error EncodeTo(protowire::Writer& w) const;

  std::vector<Span> Spans;
};

#undef RZ_WIRE_MESSAGE

// Getters; an absent (null) message gives the defaults.
uint64_t GetTraceID(const SpanContext* m);
uint64_t GetSpanID(const SpanContext* m);
SpanContext GetContext(const Span* m);
uint64_t GetParentSpanID(const Span* m);
std::string_view GetName(const Span* m);
time::Time GetStart(const Span* m);
const std::vector<std::string>& GetLabels(const Span* m);
const std::vector<Field>& GetFields(const Span* m);
const std::vector<Span>& GetSpans(const Trace* m);
std::string_view GetKey(const Field* m);
Field_FieldType GetFieldType(const Field* m);
const isField_Value& GetValue(const Field* m);
int64_t GetNumericVal(const Field* m);
std::string_view GetStringVal(const Field* m);

}  // namespace rivezara::pkg::tracing::wire
