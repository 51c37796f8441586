/*
 * Checks the DataType functions with tables of cases. The numeric rows reach values outside the
 * enumerators as well as the named ones, so the fallbacks are tested too. Failure messages carry
 * the type number, type texts or variant index to identify the row.
 */
#include "rorozeze/data_type.h"

#include <gtest/gtest.h>

namespace rivezara::rorozeze {
namespace {

// The enum has a fixed underlying type, so numbers without an enumerator, such as 10 and -1, are
// valid values to cast.
DataType T(int v) { return static_cast<DataType>(v); }

TEST(DataTypeTest, TextAndZero) {
  // The last two rows lie just outside the named range at either end and must fall back to the
  // Unknown entry.
  const struct {
    int type;
    std::string_view text;
    Value zero;
  } cases[] = {
      {0, "unknown", Value()},
      {1, "float", Value(0.0)},
      {2, "integer", Value(int64_t{0})},
      {3, "string", Value(std::string())},
      {4, "boolean", Value(false)},
      {5, "time", Value(time::Time())},
      {6, "duration", Value(std::chrono::nanoseconds(0))},
      {7, "tag", Value(std::string())},
      {8, "field", Value()},
      {9, "unsigned", Value(uint64_t{0})},
      {10, "unknown", Value()},
      {-1, "unknown", Value()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(String(T(c.type)), c.text) << c.type;
    EXPECT_EQ(Zero(T(c.type)), c.zero) << c.type;
  }
  // Compares addresses, not values: two calls must return the same object.
  EXPECT_EQ(&Zero(DataType::Tag), &Zero(DataType::Tag)) << "zero values are shared constants";
}

TEST(DataTypeTest, LessThan) {
  using D = DataType;
  // Unknown is less than itself, while Float and Unsigned are not. The Unsigned rows appear on
  // both sides because its rank does not follow its number.
  const struct {
    D d, o;
    bool less;
  } cases[] = {
      {D::Unknown, D::Unknown, true},    {D::Float, D::Unknown, false},
      {D::Unsigned, D::Integer, true},   {D::Integer, D::Unsigned, false},
      {D::String, D::Unsigned, true},    {D::Unsigned, D::String, false},
      {D::AnyField, D::Tag, true},       {D::Tag, D::AnyField, false},
      {D::Unsigned, D::Float, true},     {D::Boolean, D::Unsigned, true},
      {D::Integer, D::Float, true},      {D::Float, D::Integer, false},
      {D::Duration, D::Time, true},      {D::Float, D::Float, false},
      {D::Unsigned, D::Unsigned, false}, {D::Tag, D::Unknown, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LessThan(c.d, c.o), c.less) << String(c.d) << " < " << String(c.o);
  }
}

TEST(DataTypeTest, InspectDataType) {
  // The uint32_t and float rows pin down that these alternatives are not widened to Unsigned or
  // Float.
  const struct {
    Value v;
    DataType t;
  } cases[] = {
      {Value(1.5), DataType::Float},
      {Value(int64_t{-3}), DataType::Integer},
      {Value(int32_t{7}), DataType::Integer},
      {Value(uint64_t{7}), DataType::Unsigned},
      {Value(uint32_t{7}), DataType::Unknown},
      {Value(1.5f), DataType::Unknown},
      {Value(std::string("x")), DataType::String},
      {Value(true), DataType::Boolean},
      {Value(time::Time()), DataType::Time},
      {Value(std::chrono::nanoseconds(5)), DataType::Duration},
      {Value(), DataType::Unknown},
  };
  for (const auto& c : cases) EXPECT_EQ(InspectDataType(c.v), c.t) << c.v.index();
}

}  // namespace
}  // namespace rivezara::rorozeze
