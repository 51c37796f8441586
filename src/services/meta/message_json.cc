/*
 * Converts protobuf messages to JSON and back by walking their descriptors, so a new field of a
 * handled type needs no code here. Writing and reading mirror each other: a message function loops
 * over the declared fields and hands each value to a value function, which switches on the C++
 * type and calls the message function again for nested messages. Reading runs inside
 * json::Unmarshal through Target, and required fields are checked only once the whole document has
 * been read.
 */
#include "services/meta/message_json.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <cstdint>
#include <limits>

#include "platform/json/base64.h"
#include "platform/json/json.h"
#include "services/meta/command.h"

namespace rivezara::services::meta {

namespace {

namespace pb = google::protobuf;
using errors::Error;

// Reached from the default case of both switches, which covers float, double and fields declared
// as enums. A type added to one switch needs its counterpart in the other.
[[noreturn]] void Unsupported(const pb::FieldDescriptor* f) {
  errors::Panic("no JSON form for the type of field " + f->full_name());
}

// --- writing ---

void WriteMessage(json::Encoder& e, const pb::Message& m);

// The value of singular field `f`, or element `i` of repeated field `f`.
void WriteValue(json::Encoder& e, const pb::Message& m, const pb::FieldDescriptor* f, int i) {
  const pb::Reflection& r = *m.GetReflection();
  // Reflection has separate accessors for singular and repeated fields, and calling the wrong sort
  // is a fatal error; `i` is ignored for a singular field.
  const bool one = !f->is_repeated();
  switch (f->cpp_type()) {
    case pb::FieldDescriptor::CPPTYPE_INT32:
      return e.Int(one ? r.GetInt32(m, f) : r.GetRepeatedInt32(m, f, i));
    case pb::FieldDescriptor::CPPTYPE_INT64:
      return e.Int(one ? r.GetInt64(m, f) : r.GetRepeatedInt64(m, f, i));
    case pb::FieldDescriptor::CPPTYPE_UINT32:
      return e.Uint(one ? r.GetUInt32(m, f) : r.GetRepeatedUInt32(m, f, i));
    case pb::FieldDescriptor::CPPTYPE_UINT64:
      return e.Uint(one ? r.GetUInt64(m, f) : r.GetRepeatedUInt64(m, f, i));
    case pb::FieldDescriptor::CPPTYPE_BOOL:
      return e.Bool(one ? r.GetBool(m, f) : r.GetRepeatedBool(m, f, i));
    case pb::FieldDescriptor::CPPTYPE_STRING: {
      // The reference may point into scratch instead of the message, so scratch has to live as
      // long as `s` is used.
      std::string scratch;
      const std::string& s = one ? r.GetStringReference(m, f, &scratch)
                                 : r.GetRepeatedStringReference(m, f, i, &scratch);
      return e.String(f->type() == pb::FieldDescriptor::TYPE_BYTES ? json::Base64Encode(s) : s);
    }
    case pb::FieldDescriptor::CPPTYPE_MESSAGE:
      return WriteMessage(e, one ? r.GetMessage(m, f) : r.GetRepeatedMessage(m, f, i));
    default:
      Unsupported(f);
  }
}

void WriteMessage(json::Encoder& e, const pb::Message& m) {
  const pb::Descriptor& d = *m.GetDescriptor();
  const pb::Reflection& r = *m.GetReflection();
  e.BeginObject();
  // field() lists the declared fields only: extensions and unknown fields stay out.
  for (int k = 0; k < d.field_count(); ++k) {
    const pb::FieldDescriptor* f = d.field(k);
    if (!f->is_repeated()) {
      // Tests presence, not value: an optional field explicitly set to 0 is still written.
      if (!r.HasField(m, f)) continue;
      e.Key(f->name());
      WriteValue(e, m, f, 0);
      continue;
    }
    const int n = r.FieldSize(m, f);
    if (n == 0) continue;
    e.Key(f->name());
    e.BeginArray();
    for (int i = 0; i < n; ++i) WriteValue(e, m, f, i);
    e.EndArray();
  }
  e.EndObject();
}

// --- reading ---

void ReadMessage(json::Decoder& d, pb::Message* m);

// The kinds' enum when `f` is the `type` of a command envelope: the schemas keep it as a
// plain integer so that unknown kinds survive, and it reads a kind's name as well.
const pb::EnumDescriptor* KindsOf(const pb::FieldDescriptor* f) {
  // Both name and type must match. A message without a nested enum Type yields null too, and its
  // `type` is then read as a plain number.
  if (f->name() != "type" || f->cpp_type() != pb::FieldDescriptor::CPPTYPE_INT32) return nullptr;
  return f->containing_type()->FindEnumTypeByName("Type");
}

// Returns a value within lo..hi, or the number of a named kind. Such a number needs no range
// check: enum numbers fit in 32 bits, and KindsOf accepts only int32 fields.
int64_t ReadSigned(json::Decoder& d, const pb::FieldDescriptor* f, int64_t lo, int64_t hi) {
  if (const pb::EnumDescriptor* kinds = KindsOf(f); kinds && d.kind() == json::Kind::kString) {
    const pb::EnumValueDescriptor* v = kinds->FindValueByName(std::string(d.Text()));
    if (v == nullptr) {
      d.Fail(ErrUnrecognizedKind(d.Text()));
      // A placeholder: the failure recorded on the decoder is what the caller gets.
      return 0;
    }
    return v->number();
  }
  int64_t x = 0;
  json::DecodeSigned(d, x, lo, hi, f->type_name(), 0);
  return x;
}

uint64_t ReadUnsigned(json::Decoder& d, const pb::FieldDescriptor* f, uint64_t hi) {
  uint64_t x = 0;
  json::DecodeUnsigned(d, x, hi, f->type_name(), 0);
  return x;
}

template <class T>
T ReadPlain(json::Decoder& d) {
  // Starts as false or empty, so a decode that stores nothing still returns a defined value.
  T v{};
  json::Decode(d, v, 0);
  return v;
}

// Sets singular field `f` from `d`, or appends `d` to repeated field `f`.
void ReadValue(json::Decoder& d, pb::Message* m, const pb::FieldDescriptor* f) {
  const pb::Reflection& r = *m->GetReflection();
  const bool one = !f->is_repeated();
  switch (f->cpp_type()) {
    case pb::FieldDescriptor::CPPTYPE_INT32: {
      constexpr auto lo = std::numeric_limits<int32_t>::min();
      constexpr auto hi = std::numeric_limits<int32_t>::max();
      // The narrowing loses nothing because the bounds passed are those of int32: 2147483648, one
      // above hi, is an error and does not wrap.
      const auto v = static_cast<int32_t>(ReadSigned(d, f, lo, hi));
      return one ? r.SetInt32(m, f, v) : r.AddInt32(m, f, v);
    }
    case pb::FieldDescriptor::CPPTYPE_INT64: {
      constexpr auto lo = std::numeric_limits<int64_t>::min();
      constexpr auto hi = std::numeric_limits<int64_t>::max();
      const int64_t v = ReadSigned(d, f, lo, hi);
      return one ? r.SetInt64(m, f, v) : r.AddInt64(m, f, v);
    }
    case pb::FieldDescriptor::CPPTYPE_UINT32: {
      const auto v =
          static_cast<uint32_t>(ReadUnsigned(d, f, std::numeric_limits<uint32_t>::max()));
      return one ? r.SetUInt32(m, f, v) : r.AddUInt32(m, f, v);
    }
    case pb::FieldDescriptor::CPPTYPE_UINT64: {
      const uint64_t v = ReadUnsigned(d, f, std::numeric_limits<uint64_t>::max());
      return one ? r.SetUInt64(m, f, v) : r.AddUInt64(m, f, v);
    }
    case pb::FieldDescriptor::CPPTYPE_BOOL: {
      const bool v = ReadPlain<bool>(d);
      return one ? r.SetBool(m, f, v) : r.AddBool(m, f, v);
    }
    case pb::FieldDescriptor::CPPTYPE_STRING: {
      std::string v;
      if (f->type() == pb::FieldDescriptor::TYPE_BYTES) {
        const json::Bytes bytes = ReadPlain<json::Bytes>(d);
        // Protobuf keeps bytes fields in a std::string, so the decoded bytes are copied over
        // unchanged.
        v.assign(bytes.begin(), bytes.end());
      } else {
        v = ReadPlain<std::string>(d);
      }
      return one ? r.SetString(m, f, std::move(v)) : r.AddString(m, f, std::move(v));
    }
    case pb::FieldDescriptor::CPPTYPE_MESSAGE:
      // AddMessage appends the element before it is read, so a null in a list still leaves an
      // empty message in its place.
      return ReadMessage(d, one ? r.MutableMessage(m, f) : r.AddMessage(m, f));
    default:
      Unsupported(f);
  }
}

void ReadMessage(json::Decoder& d, pb::Message* m) {
  // Null is accepted for the sake of list elements; for a singular field the loop below skips null
  // before it gets here.
  if (d.kind() != json::Kind::kObject && d.kind() != json::Kind::kNull) {
    return d.FailType(m->GetDescriptor()->full_name());
  }
  const pb::Descriptor& desc = *m->GetDescriptor();
  for (int k = 0; k < desc.field_count(); ++k) {
    const pb::FieldDescriptor* f = desc.field(k);
    // The lookup goes from declared field to key, which is why keys that match no field are
    // ignored.
    json::Decoder v = d.Member(f->name());
    if (v.kind() == json::Kind::kAbsent || v.kind() == json::Kind::kNull) continue;
    if (!f->is_repeated()) {
      ReadValue(v, m, f);
      continue;
    }
    if (v.kind() != json::Kind::kArray) {
      v.FailType("list");
      // Goes on with the remaining fields; the recorded failure makes the whole read fail in the
      // end.
      continue;
    }
    // A null element reads as its type's zero, as in every list of the control interface.
    for (size_t i = 0; i < v.Size(); ++i) {
      json::Decoder element = v.Element(i);
      ReadValue(element, m, f);
    }
  }
}

// The whole document as one message, for json::Unmarshal.
struct Target {
  pb::Message* msg;
  void Bind(json::Decoder& d) { ReadMessage(d, msg); }
};

}  // namespace

std::string MarshalMessageJSON(const pb::Message& msg) {
  json::Encoder e;
  WriteMessage(e, msg);
  return e.Take();
}

Error UnmarshalMessageJSON(std::string_view json, pb::Message* msg) {
  // Reading skips absent fields and appends to repeated ones, so earlier content would otherwise
  // mix with the new.
  msg->Clear();
  Target target{msg};
  RZ_RETURN_IF_ERROR(json::Unmarshal(json, target));
  // Checks nested messages as well, and the error text lists every missing field by its path.
  if (!msg->IsInitialized()) {
    return errors::Errorf("proto: required field not set: {}", msg->InitializationErrorString());
  }
  return Error();
}

}  // namespace rivezara::services::meta
