/*
 * Checks the duration formatter and parser through tables of inputs with their exact texts, values
 * or error messages, and then feeds formatted text back to the parser. The tables include both
 * ends of the 64-bit range, where the negative side reaches one nanosecond further than the
 * positive one.
 */
#include "platform/time/duration.h"

#include <gtest/gtest.h>

#include <limits>

namespace rivezara::time {
namespace {

TEST(FormatDurationTest, TextForm) {
  struct Case {
    Duration d;
    std::string_view want;
  };
  // The cases fall on both sides of the changes of form: a bare unit, a trimmed fraction, and zero
  // minutes or seconds that must stay once a larger unit is shown.
  const Case cases[] = {
      {0, "0s"},
      {1, "1ns"},
      {250, "250ns"},
      {1500, "1.5\xc2\xb5s"},
      {1001, "1.001\xc2\xb5s"},
      {1500 * Microsecond, "1.5ms"},
      {350 * Millisecond, "350ms"},
      {2750 * Millisecond, "2.75s"},
      {90 * Second, "1m30s"},
      {2 * Minute, "2m0s"},
      {Hour + 500 * Millisecond, "1h0m0.5s"},
      {Hour, "1h0m0s"},
      {Second + 1, "1.000000001s"},
      {-1500 * Millisecond, "-1.5s"},
      {-1, "-1ns"},
      {std::numeric_limits<Duration>::max(), "2562047h47m16.854775807s"},
      {std::numeric_limits<Duration>::min(), "-2562047h47m16.854775808s"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatDuration(c.d), c.want) << c.d;
}

TEST(ParseDurationTest, AcceptedTexts) {
  struct Case {
    std::string_view in;
    Duration want;
  };
  // Both code points for micro are accepted here, although the formatter writes only U+00B5.
  const Case cases[] = {
      {"0", 0},
      {"-0", 0},
      {"+0", 0},
      {"0s", 0},
      {"1h30m", 5'400'000'000'000},
      {"1.5h", 90 * Minute},
      {"1.5s", 1500 * Millisecond},
      {"300ms", 300 * Millisecond},
      {"2us", 2 * Microsecond},
      {"2\xc2\xb5s", 2 * Microsecond},
      {"2\xce\xbcs", 2 * Microsecond},
      {"7ns", 7},
      {"-1s", -Second},
      {"+5m", 5 * Minute},
      {".5s", 500 * Millisecond},
      {"5.s", 5 * Second},
      {"1h2m3s4ms5us6ns", Hour + 2 * Minute + 3 * Second + 4 * Millisecond + 5006},
      {"1.0000000000000000000001s", Second},  // digits past 64 bits are dropped
      {"9223372036854775807ns", std::numeric_limits<Duration>::max()},
      {"-9223372036854775808ns", std::numeric_limits<Duration>::min()},
  };
  for (const Case& c : cases) {
    auto got = ParseDuration(c.in);
    // An assertion rather than an expectation, so that the value is not read from a failed result.
    ASSERT_TRUE(got.ok()) << c.in << ": " << got.error().Text();
    EXPECT_EQ(*got, c.want) << c.in;
  }
}

TEST(ParseDurationTest, Failures) {
  struct Case {
    std::string_view in, want;
  };
  // The overflow cases stop at different checks: twenty nines while digits are read, "3000000h"
  // when multiplied by its unit, "2562047h47m17s" at the sum, and 2^63 ns only at the end, for
  // lack of a minus sign.
  const Case cases[] = {
      {"", R"(time: invalid duration "")"},
      {"-", R"(time: invalid duration "-")"},
      {"x", R"(time: invalid duration "x")"},
      {".s", R"(time: invalid duration ".s")"},
      {"1s-2s", R"(time: unknown unit "s-" in duration "1s-2s")"},
      {"10", R"(time: missing unit in duration "10")"},
      {"1h30", R"(time: missing unit in duration "1h30")"},
      {"1d", R"(time: unknown unit "d" in duration "1d")"},
      {"1\xc2\xb5", R"(time: unknown unit "\xc2\xb5" in duration "1\xc2\xb5")"},
      {"9223372036854775808ns", R"(time: invalid duration "9223372036854775808ns")"},
      {"3000000h", R"(time: invalid duration "3000000h")"},
      {"2562047h47m17s", R"(time: invalid duration "2562047h47m17s")"},
      {"99999999999999999999s", R"(time: invalid duration "99999999999999999999s")"},
  };
  for (const Case& c : cases) {
    auto got = ParseDuration(c.in);
    ASSERT_FALSE(got.ok()) << c.in;
    EXPECT_EQ(got.error().Text(), c.want);
  }
}

TEST(ParseDurationTest, ReadsBackItsTextForm) {
  // 25 hours and 17 ns is written "25h0m0.000000017s", so zero parts and leading zeros of a
  // fraction must survive the way back.
  for (Duration d : {Duration{1}, 1500 * Microsecond, 90 * Second, 25 * Hour + 17, -Hour}) {
    auto got = ParseDuration(FormatDuration(d));
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(*got, d);
  }
}

}  // namespace
}  // namespace rivezara::time
