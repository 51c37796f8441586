// Records to and from JSON.
//
// A record describes its fields once, in order, with a member template that serves both
// directions:
//
//   struct Entry {
//     std::string database;
//     uint64_t shard_id = 0;
//     time::Time expiration;
//     template <class B>
//     void Bind(B& b) {
//       b.Field("database", database, json::kOmitEmpty);
//       b.Field("shardID", shard_id, json::kString);
//       b.Field("expiration", expiration);
//     }
//   };
//
// Field types: std::string, bool, integers and enums, double, time::Time (RFC 3339 text),
// Bytes (base64 text), std::vector, std::map with text keys, std::optional, and records
// (types with Bind; an embedded record binds by calling its Bind with the same binder).
//
// Decoding: a key matches a field's key exactly or, when no key of the object does,
// without regard to ASCII letter case; keys without a field are ignored; a missing key or
// null leaves the field as it was (null empties lists, maps and byte strings and resets
// optionals); a
// JSON value of the wrong kind is an error, as is a number that does not fit the field
// (a fraction or exponent for an integer, a negative number for an unsigned one). kString
// fields take only a JSON string holding the decimal number. Decoding goes on after a
// field's error so the rest of the record is filled; the first error is the result.
//
// Limits: reading takes time in proportion to the text, however many keys an object has,
// whichever keys they are and in whatever order they come, and however deep its values go;
// no part of it recurses over the levels of the text. A document nested deeper than
// kMaxDepth arrays and objects is refused before any of it is decoded ("json: nesting
// deeper than 1000 levels"). A NUL byte in or before the value is an error ("json:
// unexpected NUL byte (at column C)"); Unmarshal refuses one after the value as it refuses
// any other byte but blanks, and DecodeFirst reads no further than the first value.
//
// Encoding: compact, keys in the order of the fields, empty lists, maps and byte strings
// as null, map keys in ascending byte order, kOmitEmpty fields left out when false, 0,
// empty or absent (records and times are never left out), kString numbers in quotes.
// MarshalIndent puts each key, element and closing bracket on a line of its own,
// indented per level, with a blank after each colon; {} and [] stay on one line.
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/errors/result.h"
#include "platform/time/time.h"

namespace rivezara::json {

using errors::Error;
using errors::Result;

// Field options.
inline constexpr unsigned kOmitEmpty = 1;
inline constexpr unsigned kString = 2;  // a number written as a JSON string

// The deepest nesting of arrays and objects read; the top-level value is the first level.
// The cluster's own documents nest a handful of levels.
inline constexpr int kMaxDepth = 1000;

// A byte string; base64 text in JSON.
using Bytes = std::vector<uint8_t>;

class Decoder;
class Encoder;

template <class T>
concept Record = requires(T& v, Decoder& d) {
  v.Bind(d);
};

// The kinds of JSON values, as named in error texts.
enum class Kind { kAbsent, kNull, kBool, kNumber, kString, kArray, kObject };

namespace internal {
class Document;
}  // namespace internal

// A position in a parsed document: a value, or the absence of one.
class Decoder {
 public:
  template <class T>
  void Field(std::string_view key, T& field, unsigned options = 0);

  // Building blocks of the overloads below.
  Kind kind() const;
  // Records the first error of the whole decoding.
  void Fail(Error e);
  // Fails with "json: cannot unmarshal <kind> into <where> of type <type>".
  void FailType(std::string_view type);
  size_t Size() const;  // elements of an array, members of an object
  Decoder Element(size_t i) const;
  std::string_view MemberKey(size_t i) const;
  Decoder MemberValue(size_t i) const;
  // The member for `key`: exact match, else the first match without regard to case.
  Decoder Member(std::string_view key) const;
  const Error& error() const;
  // The key of the field being decoded (empty at the top level), for error texts.
  std::string_view key() const { return key_; }

  // Scalars; the text form of a number for kString fields.
  bool Bool() const;
  std::string_view Text() const;
  bool IsInteger() const;  // a number without fraction or exponent
  bool IsNegative() const;
  int64_t Int() const;
  uint64_t Uint() const;
  double Float() const;

 private:
  friend class internal::Document;
  struct State;
  Decoder(const void* node, State* state, std::string_view key)
      : node_(node), state_(state), key_(key) {}
  const void* node_;  // a value of the parsed document, or null when absent
  State* state_;
  std::string_view key_;  // of the field being decoded, for error texts
};

// Writes JSON text.
class Encoder {
 public:
  // Compact with an empty `indent`, otherwise one item per line indented by `indent` per
  // level.
  explicit Encoder(std::string indent = "") : indent_(std::move(indent)) {}

  template <class T>
  void Field(std::string_view key, const T& field, unsigned options = 0);

  void BeginObject() { Open('{'); }
  void EndObject() { Close('}'); }
  void BeginArray() { Open('['); }
  void EndArray() { Close(']'); }
  void Key(std::string_view key);
  void Null() { Scalar("null"); }
  void Bool(bool b) { Scalar(b ? "true" : "false"); }
  void Int(int64_t v) { Scalar(std::to_string(v)); }
  void Uint(uint64_t v) { Scalar(std::to_string(v)); }
  void Float(double v);  // NaN and infinities fail
  void String(std::string_view s);
  void Fail(Error e);

  const Error& error() const { return err_; }
  std::string Take() { return std::move(out_); }

 private:
  void Item();  // separator and line break before an element or key
  void Open(char bracket);
  void Close(char bracket);
  void Scalar(std::string_view text);
  std::string out_;
  std::string indent_;
  std::vector<bool> empty_;  // per open bracket: nothing written in it yet
  bool after_key_ = false;
  Error err_;
};

// --- decoding of each field type ---

void Decode(Decoder& d, std::string& v, unsigned options);
void Decode(Decoder& d, bool& v, unsigned options);
void Decode(Decoder& d, double& v, unsigned options);
void Decode(Decoder& d, time::Time& v, unsigned options);
void Decode(Decoder& d, Bytes& v, unsigned options);
// Integers: checked against [lo, hi].
void DecodeSigned(Decoder& d, int64_t& v, int64_t lo, int64_t hi, std::string_view type,
                  unsigned options);
void DecodeUnsigned(Decoder& d, uint64_t& v, uint64_t hi, std::string_view type, unsigned options);

template <class T>
requires(std::is_integral_v<T> && !std::is_same_v<T, bool>) ||
    std::is_enum_v<T> void Decode(Decoder& d, T& v, unsigned options) {
  using I = std::conditional_t<std::is_enum_v<T>, std::underlying_type<T>, std::type_identity<T>>;
  using U = typename I::type;
  if constexpr (std::is_signed_v<U>) {
    int64_t x = static_cast<int64_t>(v);
    DecodeSigned(d, x, std::numeric_limits<U>::min(), std::numeric_limits<U>::max(),
                 std::is_same_v<U, int64_t> ? "int64" : "int", options);
    v = static_cast<T>(x);
  } else {
    uint64_t x = static_cast<uint64_t>(v);
    DecodeUnsigned(d, x, std::numeric_limits<U>::max(),
                   std::is_same_v<U, uint64_t> ? "uint64" : "uint", options);
    v = static_cast<T>(x);
  }
}

template <class T>
void Decode(Decoder& d, std::vector<T>& v, unsigned options) {
  if (d.kind() == Kind::kNull) return v.clear();
  if (d.kind() != Kind::kArray) return d.FailType("list");
  v.clear();
  v.resize(d.Size());
  for (size_t i = 0; i < v.size(); ++i) {
    Decoder e = d.Element(i);
    Decode(e, v[i], options);
  }
}

template <class T>
void Decode(Decoder& d, std::map<std::string, T>& v, unsigned options) {
  if (d.kind() == Kind::kNull) return v.clear();
  if (d.kind() != Kind::kObject) return d.FailType("map");
  for (size_t i = 0; i < d.Size(); ++i) {
    Decoder e = d.MemberValue(i);
    Decode(e, v[std::string(d.MemberKey(i))], options);
  }
}

template <class T>
void Decode(Decoder& d, std::optional<T>& v, unsigned options) {
  if (d.kind() == Kind::kNull) return v.reset();
  if (!v) v.emplace();
  Decode(d, *v, options);
}

template <Record T>
void Decode(Decoder& d, T& v, unsigned) {
  if (d.kind() == Kind::kNull) return;
  if (d.kind() != Kind::kObject) return d.FailType("record");
  v.Bind(d);
}

template <class T>
void Decoder::Field(std::string_view key, T& field, unsigned options) {
  Decoder member = Member(key);
  if (member.kind() != Kind::kAbsent) Decode(member, field, options);
}

// --- encoding of each field type ---

void Encode(Encoder& e, const std::string& v, unsigned options);
void Encode(Encoder& e, bool v, unsigned options);
void Encode(Encoder& e, double v, unsigned options);
void Encode(Encoder& e, const time::Time& v, unsigned options);
void Encode(Encoder& e, const Bytes& v, unsigned options);
void EncodeSigned(Encoder& e, int64_t v, unsigned options);
void EncodeUnsigned(Encoder& e, uint64_t v, unsigned options);

template <class T>
requires(std::is_integral_v<T> && !std::is_same_v<T, bool>) ||
    std::is_enum_v<T> void Encode(Encoder& e, T v, unsigned options) {
  if constexpr (std::is_enum_v<T>) {
    Encode(e, static_cast<std::underlying_type_t<T>>(v), options);
  } else if constexpr (std::is_signed_v<T>) {
    EncodeSigned(e, v, options);
  } else {
    EncodeUnsigned(e, v, options);
  }
}

template <class T>
void Encode(Encoder& e, const std::vector<T>& v, unsigned options) {
  if (v.empty()) return e.Null();
  e.BeginArray();
  for (const T& item : v) Encode(e, item, options);
  e.EndArray();
}

template <class T>
void Encode(Encoder& e, const std::map<std::string, T>& v, unsigned options) {
  if (v.empty()) return e.Null();
  e.BeginObject();
  for (const auto& [key, item] : v) {
    e.Key(key);
    Encode(e, item, options);
  }
  e.EndObject();
}

template <class T>
void Encode(Encoder& e, const std::optional<T>& v, unsigned options) {
  if (!v) return e.Null();
  Encode(e, *v, options);
}

template <Record T>
void Encode(Encoder& e, const T& v, unsigned) {
  e.BeginObject();
  // Bind only reads the fields when it is given an Encoder.
  const_cast<T&>(v).Bind(e);
  e.EndObject();
}

// Whether a kOmitEmpty field is left out.
template <class T>
bool IsEmpty(const T& v) {
  if constexpr (Record<T> || std::is_same_v<T, time::Time>) {
    return false;
  } else if constexpr (requires { v.empty(); }) {
    return v.empty();
  } else if constexpr (requires { v.has_value(); }) {
    return !v.has_value();
  } else {
    return v == T{};
  }
}

template <class T>
void Encoder::Field(std::string_view key, const T& field, unsigned options) {
  if ((options & kOmitEmpty) != 0 && IsEmpty(field)) return;
  Key(key);
  Encode(*this, field, options);
}

// --- whole documents ---

namespace internal {
// A parsed document that owns its values.
class Document {
 public:
  Document();
  ~Document();
  // With `whole`, nothing but blanks may follow the first value.
  Error Parse(std::string_view body, bool whole);
  Decoder Root();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

template <class T>
Error DecodeBody(std::string_view body, T& v, bool whole) {
  Document doc;
  RZ_RETURN_IF_ERROR(doc.Parse(body, whole));
  Decoder root = doc.Root();
  Decode(root, v, 0);
  return root.error();
}

template <class T>
Result<std::string> EncodeWith(const T& v, std::string indent) {
  Encoder e(std::move(indent));
  Encode(e, v, 0);
  if (e.error()) return e.error();
  return e.Take();
}
}  // namespace internal

// Decodes the first JSON value of `body` into `v`; whatever follows it is not read.
template <class T>
Error DecodeFirst(std::string_view body, T& v) {
  return internal::DecodeBody(body, v, false);
}

// Decodes `body`, which must hold exactly one JSON value, into `v`; nothing but blanks may
// follow it.
template <class T>
Error Unmarshal(std::string_view body, T& v) {
  return internal::DecodeBody(body, v, true);
}

template <class T>
Result<std::string> Marshal(const T& v) {
  return internal::EncodeWith(v, "");
}

template <class T>
Result<std::string> MarshalIndent(const T& v, std::string indent = "  ") {
  return internal::EncodeWith(v, std::move(indent));
}

}  // namespace rivezara::json
