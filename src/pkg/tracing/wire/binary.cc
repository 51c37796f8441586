/*
 * Holds the enum tables, error values and registry entries of binary.proto, which the codec and
 * the registry lookups share. Registration runs as a static initialiser, so the schema names can
 * be looked up without an explicit call.
 */
#include "pkg/tracing/wire/span.h"
#include "storage/reads/datatypes/protowire/runtime.h"

namespace rivezara::pkg::tracing::wire {

namespace pw = protowire;

namespace {
constexpr std::string_view kFile = "binary.proto";
}  // namespace

// Number 5 has no name, so String gives "5" for it.
const pw::EnumNames Field_FieldType_name = {
    {0, "STRING"}, {1, "BOOL"}, {2, "INT_64"}, {3, "UINT_64"}, {4, "DURATION"}, {6, "FLOAT_64"},
};
const pw::EnumValues Field_FieldType_value = pw::ValuesOf(Field_FieldType_name);

const Error ErrInvalidLengthBinary = Error::New(std::string(pw::kInvalidLengthText));
const Error ErrIntOverflowBinary = Error::New(std::string(pw::kIntOverflowText));

std::string String(Field_FieldType v) { return pw::EnumText(Field_FieldType_name, v); }

// The path reads as message 3 (Field), then enum 0 inside it.
pw::DescriptorRef EnumDescriptor(Field_FieldType) { return {pw::RegisteredFile(kFile), {3, 0}}; }

namespace {

// Defined after the enum tables because statics in one source file are initialised in order.
[[maybe_unused]] const bool kRegistered = [] {
  for (std::string_view name :
       {SpanContext::kFullName, Span::kFullName, Trace::kFullName, Field::kFullName}) {
    pw::RegisterType(name);
  }
  pw::RegisterEnum("wire.Field_FieldType", Field_FieldType_value, Field_FieldType_name);
  pw::RegisterFile(kFile, pw::CompressedFileDescriptor(kFile));
  return true;
}();

}  // namespace

}  // namespace rivezara::pkg::tracing::wire
