// Field values of a point, their kinds and their text form, and the bounds of a point.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>

#include "platform/errors/errors.h"

namespace rivezara::models {

using errors::Error;

enum class FieldType : int {
  Integer = 0,
  Float = 1,
  Boolean = 2,
  String = 3,
  Empty = 4,
  Unsigned = 5,
};

// "Integer", ... "Unsigned"; any other value "FieldType(<n>)".
std::string String(FieldType t);

enum class ConsistencyLevel : int {
  ConsistencyLevelAny = 0,
  ConsistencyLevelOne = 1,
  ConsistencyLevelQuorum = 2,
  ConsistencyLevelAll = 3,
};

// The smallest and largest time of a point, in nanoseconds since the Unix epoch.
inline constexpr int64_t MinNanoTime = -9223372036854775806;
inline constexpr int64_t MaxNanoTime = 9223372036854775806;
// The largest key length, in bytes.
inline constexpr int MaxKeyLength = 65535;

extern const Error ErrInvalidConsistencyLevel;  // "invalid consistency level"
extern const Error ErrPointMustHaveAField;      // "point without fields is unsupported"
extern const Error ErrInvalidNumber;            // "invalid number"
extern const Error ErrInvalidPoint;             // "point is invalid"
// "time outside range -9223372036854775806 - 9223372036854775806"
extern const Error ErrTimeOutOfRange;

// A byte-string field value: written raw, with no quotes and no escaping, so bytes that
// separate fields (comma, blank, equals sign, double quote) pass unchanged.
struct ByteString {
  std::string bytes;
};

// A field's value. Each integer width is a kind of its own: the signed ones and the narrow
// unsigned ones are written with the suffix "i", the unsigned 64-bit one with "u". The
// machine-word integers of this platform are the 64-bit kinds. monostate is no value.
using FieldValue =
    std::variant<std::monostate, double, float, int64_t, int32_t, int16_t, int8_t, uint64_t,
                 uint32_t, uint16_t, uint8_t, bool, std::string, ByteString>;

// Field key to value; the map's order is the byte order of the keys.
using Fields = std::map<std::string, FieldValue>;

// "key=value" for each field, keys in byte order, joined by commas. Keys are escaped by
// escape::String; values are written by kind:
//   floats      the shortest decimal that reads back as the same value, in positional
//               notation (1e21 is a 1 and 21 zeros); "NaN", "+Inf", "-Inf"
//   integers    decimal, then "i" ("u" for the unsigned 64-bit kind)
//   text        between double quotes, through EscapeStringField
//   bool        "true" or "false"
//   ByteString  raw
//   no value    nothing after the equals sign
// An empty map gives an empty text.
std::string MarshalBinary(const Fields& fields);

// `in` with each double quote written as \" and each backslash as \\, in one pass.
std::string EscapeStringField(std::string_view in);

}  // namespace rivezara::models
