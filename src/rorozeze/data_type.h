// Value types of fields and expressions, and the fill options of a SELECT.
#pragma once

#include <cstdint>
#include <string_view>

#include "rorozeze/value.h"

namespace rivezara::rorozeze {

// The type of a field or an expression. Stored values outside the named ones may occur
// (they come from encoded metadata); they print as "unknown" and have no zero value.
enum class DataType : int32_t {
  Unknown = 0,
  Float = 1,
  Integer = 2,
  String = 3,
  Boolean = 4,
  Time = 5,
  Duration = 6,
  Tag = 7,
  AnyField = 8,
  Unsigned = 9,
};

// "unknown", "float", "integer", "string", "boolean", "time", "duration", "tag", "field",
// "unsigned"; "unknown" for any other value.
std::string_view String(DataType t);

// True when `d` has lower priority than `o`, where the stronger type wins; from lowest:
// Unknown, AnyField, Tag, Duration, Time, Boolean, String, Unsigned, Integer, Float.
// Unknown is less than everything, Unknown itself included.
bool LessThan(DataType d, DataType o);

// The zero value of the type: 0.0, int64_t 0, "", false, the zero time, a zero duration,
// uint64_t 0; the absent value for Unknown, AnyField and any other value. The result is a
// shared constant that lives as long as the process.
const Value& Zero(DataType t);

// The type of a value: double Float; int64_t and int32_t Integer; uint64_t Unsigned;
// string String; bool Boolean; time Time; nanoseconds Duration; anything else (absent,
// uint32_t, float, regex) Unknown.
DataType InspectDataType(const Value& v);

// How a SELECT fills the intervals that have no value.
enum class FillOption : int32_t {
  NullFill = 0,
  NoFill = 1,
  NumberFill = 2,
  PreviousFill = 3,
  LinearFill = 4,
};

}  // namespace rivezara::rorozeze
