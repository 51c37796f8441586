/*
 * Pins the text form of field values, keys, type names and errors. Most checks go through
 * MarshalBinary, so they cover the choice of branch by variant type as well as the digits and
 * suffixes. Expected texts are literals, which makes a change of format show up as a failure.
 */
#include "models/fields.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "models/point.h"  // compiled here: nothing else implements it yet

namespace rivezara::models {
namespace {

TEST(FieldsTest, ValueTexts) {
  struct Case {
    FieldValue value;
    std::string_view want;
  } cases[] = {
      {1.5, "1.5"},
      {100.0, "100"},
      {0.000001, "0.000001"},
      {1e21, "1000000000000000000000"},
      {-0.25, "-0.25"},
      {0.1f, "0.1"},
      {std::nan(""), "NaN"},
      {std::numeric_limits<double>::infinity(), "+Inf"},
      {-std::numeric_limits<float>::infinity(), "-Inf"},
      {int64_t{3}, "3i"},
      {std::numeric_limits<int64_t>::min(), "-9223372036854775808i"},
      {int32_t{-7}, "-7i"},
      {int8_t{-128}, "-128i"},
      {uint8_t{255}, "255i"},
      {uint32_t{4000000000}, "4000000000i"},
      {std::numeric_limits<uint64_t>::max(), "18446744073709551615u"},
      {true, "true"},
      {false, "false"},
      {std::string("web 1"), "\"web 1\""},
      {std::string(R"(a\"b)"), R"("a\\\"b")"},
      {ByteString{"a,\"b"}, "a,\"b"},
      {std::monostate{}, ""},
  };
  // Each value is marshalled alone under the key "k", so the expected text needs just the "k="
  // prefix; the wanted text is printed on failure to identify the case.
  for (const Case& c : cases) {
    EXPECT_EQ(MarshalBinary({{"k", c.value}}), "k=" + std::string(c.want)) << c.want;
  }
}

TEST(FieldsTest, KeysSortedEscapedAndJoined) {
  Fields f = {{"ratio", 0.5}, {"count", int64_t{3}}, {"state", true}, {"x y", uint64_t{7}}};
  EXPECT_EQ(MarshalBinary(f), R"(count=3i,ratio=0.5,state=true,x\ y=7u)");
  EXPECT_EQ(MarshalBinary({}), "");
  // Byte order puts "B" (0x42) before "a" (0x61).
  EXPECT_EQ(MarshalBinary({{"a", true}, {"B", false}}), "B=false,a=true");
  EXPECT_EQ(MarshalBinary({{R"(a,b"c=d\e)", true}}), R"(a\,b\"c\=d\e=true)");
}

TEST(FieldsTest, TypeNamesAndErrors) {
  EXPECT_EQ(String(FieldType::Integer), "Integer");
  EXPECT_EQ(String(FieldType::Unsigned), "Unsigned");
  EXPECT_EQ(String(static_cast<FieldType>(6)), "FieldType(6)");
  EXPECT_EQ(String(static_cast<FieldType>(-1)), "FieldType(-1)");
  EXPECT_EQ(ErrTimeOutOfRange.Text(),
            "time outside range -9223372036854775806 - 9223372036854775806");
  // Two input characters, a backslash and a quote, become four: each gets its own backslash.
  EXPECT_EQ(EscapeStringField(R"(\")"), R"(\\\")");
}

}  // namespace
}  // namespace rivezara::models
