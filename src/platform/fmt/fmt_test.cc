/*
 * Checks the text forms and the UTF-8 functions beneath them against literal expected strings. The
 * inputs sit mostly at the edges: malformed sequences, the exponents where the number form
 * changes, empty lists and records, and nested values that make AppendV call itself.
 */
#include "platform/fmt/fmt.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/fmt/utf8.h"

namespace rivezara::fmt {
namespace {

TEST(QuoteTest, EscapesLikeTheQuotingVerb) {
  struct Case {
    std::string_view in, want;
  };
  // The input that begins with a zero byte carries an explicit length, since a view built from the
  // bare literal would end at that byte and be empty.
  const Case cases[] = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {R"(say "hi" \ there)", R"("say \"hi\" \\ there")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string_view("\x00\x1b\x7f", 3), R"("\x00\x1b\x7f")"},
      {"caf\xc3\xa9 \xe2\x82\xac", "\"caf\xc3\xa9 \xe2\x82\xac\""},  // printable: kept
      {"\xc2\xa0", R"("\u00a0")"},                                   // no-break space
      {"\xc2\x85", R"("\u0085")"},                                   // C1 control
      {"\xe2\x80\x8b", R"("\u200b")"},                               // zero-width space
      {"\xef\xbb\xbf", R"("\ufeff")"},                               // byte-order mark
      {"\xf3\xb0\x80\x80", R"("\U000f0000")"},                       // private use
      {"\xff", R"("\xff")"},                                         // invalid byte
      {"\xc3", R"("\xc3")"},                                         // truncated sequence
      {"\xc0\xaf", R"("\xc0\xaf")"},                                 // overlong form
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},                         // surrogate
      {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},                  // emoji: kept
  };
  // The expected text labels a failure because it is readable even where the input holds control
  // or invalid bytes.
  for (const Case& c : cases) EXPECT_EQ(Quote(c.in), c.want) << c.want;
}

TEST(Utf8Test, CountsInvalidBytesAsOneCharacterEach) {
  EXPECT_EQ(RuneCount("abc"), 3u);
  // The escape \xb5 ends at 's', which is no hex digit, so the input is U+00B5 followed by a
  // letter.
  EXPECT_EQ(RuneCount("\xc2\xb5s"), 2u);
  EXPECT_EQ(RuneCount("\xff\xfe"), 2u);
  EXPECT_EQ(RuneCount("\xe2\x82"), 2u);                        // truncated: each byte alone
  // After lead byte F4 the second byte may be at most 8F, so 90 is refused.
  EXPECT_EQ(DecodeRune("\xf4\x90\x80\x80").rune, kRuneError);  // above U+10FFFF
  EXPECT_EQ(Char(0xB5), "\xc2\xb5");
  // A surrogate has no UTF-8 encoding, so the bytes of U+FFFD come out instead.
  EXPECT_EQ(Char(0xD800), "\xef\xbf\xbd");
  EXPECT_EQ(Char(0x1F600), "\xf0\x9f\x98\x80");
}

TEST(FormatFloatTest, ShortestFormWithExponentOutsideTheUsualRange) {
  struct Case {
    double in;
    std::string_view want;
  };
  // 100000 and 1e6 have exponents 5 and 6, on either side of the upper switch; 0.0001 and 0.00001
  // have -4 and -5, on either side of the lower one.
  const Case cases[] = {
      {0, "0"},
      {0.5, "0.5"},
      {-2.25, "-2.25"},
      {100000, "100000"},
      {1e6, "1e+06"},
      {1234567, "1.234567e+06"},
      {0.0001, "0.0001"},
      {0.00001, "1e-05"},
      {1.5e-7, "1.5e-07"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1e300, "1e+300"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatFloat(c.in), c.want) << c.want;
  EXPECT_EQ(FormatFloat(1.0 / 0.0), "+Inf");
  EXPECT_EQ(FormatFloat(-1.0 / 0.0), "-Inf");
  EXPECT_EQ(FormatFloat(0.0 / 0.0), "NaN");
}

// Its String() satisfies HasString, so AppendV takes the record form from here, and Record in turn
// passes each field back to AppendV.
struct Owner {
  uint64_t id;
  std::string addr;
  std::string String() const { return Record(id, addr); }
};

TEST(DefaultFormTest, ListsRecordsErrorsAndScalars) {
  EXPECT_EQ(V(42), "42");
  EXPECT_EQ(V(-7L), "-7");
  EXPECT_EQ(V(true), "true");
  EXPECT_EQ(V(std::string("text")), "text");
  EXPECT_EQ(V(1.5), "1.5");
  EXPECT_EQ(V(errors::Error::New("boom")), "boom");
  EXPECT_EQ(V(errors::Error()), "<nil>");
  EXPECT_EQ(V(std::vector<int>{}), "[]");
  EXPECT_EQ(V(std::vector<uint64_t>{1, 2, 3}), "[1 2 3]");
  // Elements are not quoted, so a blank inside one looks the same as the blank between two.
  EXPECT_EQ(V(std::vector<std::string>{"a b", "c"}), "[a b c]");
  EXPECT_EQ(V(std::vector<Owner>{{1, "h:1"}, {2, "h:2"}}), "[{1 h:1} {2 h:2}]");
  EXPECT_EQ(V(std::vector<std::vector<int>>{{1}, {2, 3}}), "[[1] [2 3]]");
  // With no fields the fold in Record expands to nothing and only the braces remain.
  EXPECT_EQ(Record(), "{}");
}

namespace inner {
// Inside namespace rivezara the libfmt names stay reachable as fmt::.
std::string Hidden() { return fmt::format("{}-{}", 1, fmt::Quote("x")); }
}  // namespace inner

TEST(DefaultFormTest, LibfmtNamesReachableThroughThisNamespace) {
  // One qualifier, fmt::, has to find both libfmt's format and this namespace's own Quote.
  EXPECT_EQ(inner::Hidden(), "1-\"x\"");
}

}  // namespace
}  // namespace rivezara::fmt
