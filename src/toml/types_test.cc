/*
 * Reads durations and sizes from text, compares the value and the error text, and writes durations
 * back out. Failing reads start from a marker value (42 or 99), so a value that changed on the way
 * to an error shows up. The duration text cases also go to text and back, which ties the two
 * directions together.
 */
#include "toml/types.h"

#include <gtest/gtest.h>

namespace rivezara::toml {
namespace {

TEST(DurationTest, ReadsTextAndKeepsItsValueOnEmptyOrBadText) {
  Duration d = 7;
  // An Error that tests false means success: empty text is accepted and leaves the 7 in place.
  EXPECT_FALSE(d.UnmarshalText(""));
  EXPECT_EQ(d.value, 7);
  EXPECT_FALSE(d.UnmarshalText("1h30m"));
  // 90 minutes are 5,400 seconds, at 10^9 nanoseconds each.
  EXPECT_EQ(d.value, 5'400'000'000'000);
  EXPECT_FALSE(d.UnmarshalText("-1.5µs"));
  EXPECT_EQ(d.value, -1500);

  struct Case {
    std::string text, err;
  } bad[] = {
      {"10", "time: missing unit in duration \"10\""},
      {"1d", "time: unknown unit \"d\" in duration \"1d\""},
      {"abc", "time: invalid duration \"abc\""},
  };
  for (const auto& c : bad) {
    Duration v = 42;
    EXPECT_EQ(v.UnmarshalText(c.text).Text(), c.err);
    EXPECT_EQ(v.value, 42);
  }
}

TEST(DurationTest, TextForms) {
  struct Case {
    int64_t ns;
    std::string text;
  } cases[] = {
      {0, "0s"},
      {250, "250ns"},
      {1'500'000, "1.5ms"},
      {90'000'000'000, "1m30s"},
      {3'600'000'000'000, "1h0m0s"},
      {-2'500'000'000, "-2.5s"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Duration(c.ns).String(), c.text);
    EXPECT_EQ(Duration(c.ns).MarshalText(), c.text);
    Duration back;
    ASSERT_FALSE(back.UnmarshalText(c.text));
    EXPECT_EQ(back.value, c.ns);
  }
}

TEST(SizeTest, ReadsDigitsWithSuffixes) {
  struct Case {
    std::string text;
    uint64_t want;
    std::string err;
  } cases[] = {
      {"0", 0, ""},
      {"1k", 1024, ""},
      {"2M", 2 << 20, ""},
      {"10G", 10'737'418'240, ""},
      {"18446744073709551615", 18446744073709551615u, ""},
      {"17179869183g", 17179869183u << 30, ""},
      {"", 0, "size was empty"},
      {"5t", 0, "unknown size suffix: t (expected k, m, or g)"},
      {"5\xc3\xa9", 0, "unknown size suffix: \xc3\xa9 (expected k, m, or g)"},
      {"5\xff", 0, "unknown size suffix: \xef\xbf\xbd (expected k, m, or g)"},
      {"k", 0, "invalid size: k"},
      {"+5", 0, "invalid size: +5"},
      {"1 k", 0, "invalid size: 1 k"},
      {"18446744073709551616", 0, "invalid size: 18446744073709551616"},
      {"17179869184g", 0,
       "size would overflow the max size (18446744073709551615) of a uint: 17179869184g"},
  };
  // 17179869183 is 2^34 - 1, so with g (a shift by 30) it gives 2^64 - 2^30 and fits; one more
  // gives 2^64 and overflows.
  for (const auto& c : cases) {
    Size s = 99;
    errors::Error err = s.UnmarshalText(c.text);
    EXPECT_EQ(err.Text(), c.err) << c.text;
    // An empty err marks a case that must succeed; otherwise the 99 must survive.
    EXPECT_EQ(s.value, c.err.empty() ? c.want : 99) << c.text;
  }
}

}  // namespace
}  // namespace rivezara::toml
