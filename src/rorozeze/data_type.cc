/*
 * Maps each DataType to its text, its priority and its zero value, and finds the type of a Value.
 * String and Zero index tables by the enumerator's number, with Named as the bounds check and
 * entry 0 as the fallback. The tables must therefore stay in enumerator order and grow together
 * with kTypeCount.
 */
#include "rorozeze/data_type.h"

#include <array>

namespace rivezara::rorozeze {

namespace {

constexpr int kTypeCount = 10;

// Tested as a signed number, since -1 cast straight to size_t would become a huge index.
bool Named(DataType t) {
  const auto v = static_cast<int32_t>(t);
  return v >= 0 && v < kTypeCount;
}

}  // namespace

std::string_view String(DataType t) {
  static constexpr std::array<std::string_view, kTypeCount> kTexts = {
      "unknown", "float",    "integer", "string", "boolean",
      "time",    "duration", "tag",     "field",  "unsigned"};
  return Named(t) ? kTexts[static_cast<size_t>(t)] : kTexts[0];
}

bool LessThan(DataType d, DataType o) {
  if (d == DataType::Unknown) return true;
  // Unsigned is numbered 9 but ranks between String and Integer, so it is placed by hand on either
  // side of the comparison.
  if (d == DataType::Unsigned) return o == DataType::Float || o == DataType::Integer;
  if (o == DataType::Unsigned) return d >= DataType::String;
  if (o == DataType::Unknown) return false;
  // A smaller number is the stronger type: Integer (2) is less than Float (1) because 1 < 2.
  return o < d;
}

const Value& Zero(DataType t) {
  static const std::array<Value, kTypeCount> kZeros = {
      Value(),
      Value(0.0),
      Value(int64_t{0}),
      Value(std::string()),
      Value(false),
      Value(time::Time()),
      Value(std::chrono::nanoseconds(0)),
      Value(std::string()),
      Value(),
      Value(uint64_t{0}),
  };
  return Named(t) ? kZeros[static_cast<size_t>(t)] : kZeros[0];
}

DataType InspectDataType(const Value& v) {
  struct Inspect {
    DataType operator()(double) const { return DataType::Float; }
    DataType operator()(int64_t) const { return DataType::Integer; }
    DataType operator()(int32_t) const { return DataType::Integer; }
    DataType operator()(uint64_t) const { return DataType::Unsigned; }
    DataType operator()(const std::string&) const { return DataType::String; }
    DataType operator()(bool) const { return DataType::Boolean; }
    DataType operator()(const time::Time&) const { return DataType::Time; }
    DataType operator()(std::chrono::nanoseconds) const { return DataType::Duration; }
    DataType operator()(std::monostate) const { return DataType::Unknown; }
    DataType operator()(uint32_t) const { return DataType::Unknown; }
    // Without this overload a float would be promoted to double and reported as Float.
    DataType operator()(float) const { return DataType::Unknown; }
    DataType operator()(const RegexPtr&) const { return DataType::Unknown; }
  };
  return std::visit(Inspect{}, v);
}

}  // namespace rivezara::rorozeze
