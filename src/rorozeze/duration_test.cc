/*
 * Tests duration parsing and formatting, then the quoting, date recognition and password patterns
 * of two neighbouring headers. The tests are tables or lists of literal cases and share only the
 * two constants below. Parsing failures are split in two: malformed text must give
 * ErrInvalidDuration, while well-formed text that is too large must give the overflow message.
 */
#include "rorozeze/duration.h"

#include <gtest/gtest.h>

#include <limits>

#include "rorozeze/quote.h"
#include "rorozeze/sanitize.h"

namespace rivezara::rorozeze {
namespace {

// In nanoseconds, like the results of ParseDuration.
constexpr int64_t kMinute = 60'000'000'000;
constexpr int64_t kHour = 60 * kMinute;

TEST(DurationTest, Parse) {
  // The last three rows sit on the limits of int64_t. The hours, minutes, seconds and nanoseconds
  // of the mixed row add up to exactly 2^63, which is allowed only under a minus.
  const struct {
    const char* text;
    int64_t want;
  } ok[] = {
      {"0s", 0},
      {"1m", kMinute},
      {"1ms", 1'000'000},
      {"5u", 5'000},
      {"5\xC2\xB5", 5'000},
      {"7ns", 7},
      {"-1h", -kHour},
      {"1h30m", 90 * kMinute},
      {"1s1h", kHour + 1'000'000'000},
      {"2d", 48 * kHour},
      {"1w", 168 * kHour},
      {"9223372036854775807ns", std::numeric_limits<int64_t>::max()},
      {"-2562047h47m16s854775808ns", std::numeric_limits<int64_t>::min()},
      {"-9223372036854775808ns", std::numeric_limits<int64_t>::min()},
  };
  for (const auto& c : ok) {
    auto d = ParseDuration(c.text);
    ASSERT_TRUE(d.ok()) << c.text << ": " << d.error().Text();
    EXPECT_EQ(*d, c.want) << c.text;
  }
  // Some rows fail late: "10us" reads 10u and then finds an s without digits, and "1h-30m" meets a
  // sign after its first component. 9223372036854775809 is 2^63 + 1, one beyond what a component
  // may hold.
  for (const char* bad : {"10", "s", "1.5h", "1H", "5", "-", "1h-30m", "10us", "10\xC2\xB5s", "1n",
                          "99999999999999999999s", "9223372036854775809ns", "1x", ""}) {
    auto d = ParseDuration(bad);
    ASSERT_FALSE(d.ok()) << bad;
    EXPECT_TRUE(d.error().Is(ErrInvalidDuration())) << bad << ": " << d.error().Text();
  }
}

// Overflow never wraps, in any unit, with or without a sign, and in a sum.
TEST(DurationTest, OverflowIsAnError) {
  // The component column is what the message must name: the one that no longer fits, without its
  // sign. 9223372036854775808ns passes the bound on a single number but exceeds the positive
  // limit, so it is an overflow and not a malformed text.
  const struct {
    const char* text;
    const char* component;
  } cases[] = {
      {"9223372036854775807s", "9223372036854775807s"},
      {"9223372036854775808ns", "9223372036854775808ns"},
      {"-9223372036854775807s", "9223372036854775807s"},
      {"106751992d", "106751992d"},
      {"15250285w", "15250285w"},
      {"2562047h48m", "48m"},
      {"9223372036854775807ns1ns", "1ns"},
      {"-2562047h47m16s854775809ns", "854775809ns"},
      {"1d9223372036854775807u", "9223372036854775807u"},
  };
  for (const auto& c : cases) {
    auto d = ParseDuration(c.text);
    ASSERT_FALSE(d.ok()) << c.text << " gave " << *d;
    EXPECT_EQ(d.error().Text(), std::string("overflowed duration ") + c.component +
                                    ": choose a smaller duration or INF");
  }
}

TEST(DurationTest, FormatUsesTheLargestExactUnit) {
  // Mixed units are never expected: 90 minutes is not 1h30m, and 25 hours stays 25h because a day
  // does not divide it. 1001 has no larger exact unit and stays in ns.
  const struct {
    int64_t d;
    const char* want;
  } cases[] = {
      {0, "0s"},
      {90 * kMinute, "90m"},
      {1'500'000'000, "1500ms"},
      {1001, "1001ns"},
      {168 * kHour, "1w"},
      {2000, "2u"},
      {-168 * kHour, "-1w"},
      {25 * kHour, "25h"},
      {std::numeric_limits<int64_t>::max(), "9223372036854775807ns"},
      {std::numeric_limits<int64_t>::min(), "-9223372036854775808ns"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatDuration(c.d), c.want);
    // The printed text must read back to the same number, the two extremes included.
    EXPECT_EQ(*ParseDuration(FormatDuration(c.d)), c.d);
  }
}

TEST(QuoteTest, Identifiers) {
  EXPECT_EQ(QuoteIdent({"cpu"}), "cpu");
  EXPECT_EQ(QuoteIdent({"host-name"}), "\"host-name\"");
  EXPECT_EQ(QuoteIdent({"a\"b"}), "\"a\\\"b\"");
  EXPECT_EQ(QuoteIdent({"a\nb\\c"}), "\"a\\nb\\\\c\"");
  EXPECT_EQ(QuoteIdent({"select"}), "\"select\"");
  EXPECT_EQ(QuoteIdent({"SeLeCt"}), "\"SeLeCt\"");
  // In a path the leading parts are quoted even when they are plain words, and only the last is
  // quoted on need. An empty middle part leaves two dots in a row.
  EXPECT_EQ(QuoteIdent({"db", "rp", "m"}), "\"db\".\"rp\".m");
  EXPECT_EQ(QuoteIdent({"db", "", "m"}), "\"db\"..m");
  EXPECT_EQ(QuoteIdent({""}), "\"\"");
  EXPECT_EQ(QuoteIdent({"a", "b", "c", "d"}), "\"a\".\"b\".\"c\".d");
  EXPECT_FALSE(IdentNeedsQuotes("_a1"));
  // An empty name does not count as needing quotes here, although QuoteIdent prints it as a quoted
  // empty name above.
  EXPECT_FALSE(IdentNeedsQuotes(""));
  // Quotes are needed for a leading digit, a byte outside ASCII, a keyword in any letter case and
  // a dot.
  EXPECT_TRUE(IdentNeedsQuotes("1a"));
  EXPECT_TRUE(IdentNeedsQuotes("\xC3\xA9"));
  EXPECT_TRUE(IdentNeedsQuotes("true"));
  EXPECT_TRUE(IdentNeedsQuotes("Or"));
  EXPECT_TRUE(IdentNeedsQuotes("a.b"));
}

TEST(QuoteTest, StringsAndDates) {
  // A single quote inside the string is escaped, while a double quote is left as it is.
  EXPECT_EQ(QuoteString("it's"), "'it\\'s'");
  EXPECT_EQ(QuoteString("a\nb\\c\"d"), "'a\\nb\\\\c\"d'");
  EXPECT_TRUE(IsDateString("2024-01-02"));
  EXPECT_FALSE(IsDateString("2024-01-02T00:00:00Z"));
  EXPECT_FALSE(IsDateString("2024-1-02"));
  EXPECT_TRUE(IsDateTimeString("2024-01-02T00:00:00Z"));
  // A date followed by a space and other text is enough to count as a date and time; the rest need
  // not be a valid time. A bare date or a trailing newline is not.
  EXPECT_TRUE(IsDateTimeString("2024-01-02 x"));
  EXPECT_FALSE(IsDateTimeString("2024-01-02"));
  EXPECT_FALSE(IsDateTimeString("2024-01-02\n"));
  EXPECT_FALSE(IsDateTimeString("2024-01-0x 00"));
}

TEST(SanitizeTest, PatternsFindThePassword) {
  const struct {
    const re2::RE2& re;
    const char* text;
    const char* password;  // nullptr: no match
  } cases[] = {
      {SanitizeSetPassword(), "SET PASSWORD FOR bob = 'hunter2'", "'hunter2'"},
      {SanitizeSetPassword(), "set password for \"bob\" =  secret", "secret"},
      {SanitizeSetPassword(), "SET PASSWORD FOR bob='x'", nullptr},
      {SanitizeCreatePassword(), "CREATE USER bob WITH PASSWORD 'pw' WITH ALL PRIVILEGES", "'pw'"},
      {SanitizeCreatePassword(), "create user bob with\tpassword \"pw\"", "\"pw\""},
      {SanitizeCreatePassword(), "CREATE USER bob WITH  PASSWORD pw", "pw"},
  };
  for (const auto& c : cases) {
    std::string got;
    // PartialMatch searches anywhere in the text and stores the first capture group in got, which
    // includes the quotes around the password.
    const bool found = re2::RE2::PartialMatch(c.text, c.re, &got);
    EXPECT_EQ(found, c.password != nullptr) << c.text;
    // The null test keeps the row without a password from being compared with a null pointer.
    if (found && c.password != nullptr) {
      EXPECT_EQ(got, c.password) << c.text;
    }
  }
}

}  // namespace
}  // namespace rivezara::rorozeze
