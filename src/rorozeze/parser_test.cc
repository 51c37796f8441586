/*
 * Tests the parser at three levels: whole expressions through ParseExpr, the Parser helpers that
 * read one item or clause at a time, and the depth limit for expressions and nested SELECTs.
 * Expression tests mostly compare text, since a tree prints in one canonical form that must parse
 * back to itself; node types are checked where the text cannot show the difference. A helper test
 * often makes several calls on one Parser, each starting where the last one stopped, so the order
 * of the calls is part of the test. Columns in error texts count from 1, while Pos counts from 0.
 */
#include "rorozeze/parser.h"

#include <gtest/gtest.h>

#include <string>

#include "rorozeze/parse_error.h"
#include "rorozeze/regex.h"

namespace rivezara::rorozeze {
namespace {

// Puts success and failure into one string so that a table can compare either; the prefix marks a
// failure apart from a printed expression.
std::string Printed(std::string_view text) {
  auto e = ParseExpr(text);
  return e.ok() ? (*e)->String() : "error: " + e.error().Text();
}

// Parse, print, parse the print, print again: both prints are the canonical text.
TEST(ParseExprTest, RoundTrip) {
  // Where want differs from text, the row shows what printing normalises: 1h30m becomes the single
  // unit 90m, 1.5 gets three decimals while 0.0005 keeps its four, names of calls and casts go to
  // lower case, and a sign before anything but a literal becomes a multiplication, so -a prints as
  // -1 * a.
  const struct {
    const char* text;
    const char* want;
  } cases[] = {
      // Literals of every kind.
      {"1", "1"},
      {"-1", "-1"},
      {"1.5", "1.500"},
      {"-1.5", "-1.500"},
      {"0.0005", "0.0005"},
      {".5", "0.500"},
      {"9223372036854775808", "9223372036854775808"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"10s", "10s"},
      {"-5m", "-5m"},
      {"-9223372036854775808ns", "-9223372036854775808ns"},
      {"1h30m", "90m"},
      {"'it''s'", "'it'"},
      {"'a\\'b\\nc\\\\'", "'a\\'b\\nc\\\\'"},
      {"TRUE", "true"},
      {"false", "false"},
      // References, casts, quoting.
      {"value", "value"},
      {"\"host-name\"", "\"host-name\""},
      {"\"select\"", "\"select\""},
      {"db.rp.m", "\"db.rp.m\""},
      {"v::FLOAT", "v::float"},
      {"v::integer", "v::integer"},
      {"v::Unsigned", "v::unsigned"},
      {"v::string", "v::string"},
      {"v::boolean", "v::boolean"},
      {"v::field", "v::field"},
      {"v::tag", "v::tag"},
      {"*", "*"},
      {"*::field", "*::field"},
      {"*::tag", "*::tag"},
      // Regexes with slashes.
      {"host =~ /^a\\/b$/", "host =~ /^a\\/b$/"},
      {"host !~ /a\\\\b/", "host !~ /a\\\\b/"},
      {"host =~ /\\d+\\.\\w/", "host =~ /\\d+\\.\\w/"},
      // Calls.
      {"mean(value)", "mean(value)"},
      {"MEAN(value)", "mean(value)"},
      {"now()", "now()"},
      {"now( )", "now()"},
      {"percentile(value, 95)", "percentile(value, 95)"},
      {"top(value, host, 3)", "top(value, host, 3)"},
      {"count(distinct(v))", "count(distinct(v))"},
      {"DISTINCT v", "DISTINCT v"},
      {"mean(/cpu.*/)", "mean(/cpu.*/)"},
      {"derivative(mean(value), 1s)", "derivative(mean(value), 1s)"},
      {"max(a, /x/)", "max(a, /x/)"},
      // Signs apply to the operand.
      {"-a", "-1 * a"},
      {"+a", "1 * a"},
      {"-(a + b)", "-1 * (a + b)"},
      {"-mean(x)", "-1 * mean(x)"},
      // Precedence and association.
      {"a + b * c", "a + b * c"},
      {"(a + b) * c", "(a + b) * c"},
      {"a - b - c", "a - b - c"},
      {"a OR b AND c", "a OR b AND c"},
      {"a = b = c", "a = b = c"},
      {"a & b | c ^ d % e", "a & b | c ^ d % e"},
      {"a <> b", "a != b"},
      {"host = 'a' AND (region = 'x' OR region =~ /^eu/)",
       "host = 'a' AND (region = 'x' OR region =~ /^eu/)"},
      {"time >= now() - 1h AND time < now()", "time >= now() - 1h AND time < now()"},
      {"time > '2024-01-02T00:00:00Z' AND value >= 10 / 2.5",
       "time > '2024-01-02T00:00:00Z' AND value >= 10 / 2.500"},
      // Comments and line ends are whitespace.
      {"a /* c */ +\r\n-- x\n b", "a + b"},
  };
  for (const auto& c : cases) {
    const std::string once = Printed(c.text);
    EXPECT_EQ(once, c.want) << c.text;
    // Catches a print that looks right but has lost quoting or parentheses and would read back as
    // something else.
    EXPECT_EQ(Printed(once), once) << c.text;
  }
}

// The tree's shape, not only its text.
TEST(ParseExprTest, OperatorsBuildTheRightTree) {
  // Must group as (a + (b * c)) - d: the root is the subtraction, the addition is its left side
  // and the product is the addition's right side.
  auto e = ParseExpr("a + b * c - d");
  ASSERT_TRUE(e.ok());
  auto* sub = (*e)->As<BinaryExpr>();
  // Stops here on a node of another type, before the null result is dereferenced below.
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(sub->op, Token::kSUB);
  auto* add = sub->lhs->As<BinaryExpr>();
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(add->op, Token::kADD);
  EXPECT_EQ(add->rhs->As<BinaryExpr>()->op, Token::kMUL);
  auto paren = ParseExpr("(a OR b) AND c");
  ASSERT_TRUE(paren.ok());
  // Parentheses stay in the tree as a node of their own instead of only steering the grouping.
  EXPECT_TRUE((*paren)->As<BinaryExpr>()->lhs->Is<ParenExpr>());
  // This is the lowest int64, but its digits alone are one above the int64 maximum. The sign
  // therefore has to be taken together with the digits; without it, the same digits below become
  // an UnsignedLiteral.
  auto neg = ParseExpr("-9223372036854775808");
  ASSERT_TRUE(neg.ok());
  EXPECT_TRUE((*neg)->Is<IntegerLiteral>());
  auto big = ParseExpr("9223372036854775808");
  EXPECT_TRUE((*big)->Is<UnsignedLiteral>());
  // Parsing stops at the first token that cannot continue the expression, and what is left over is
  // not an error.
  auto rest = ParseExpr("a b");
  ASSERT_TRUE(rest.ok());
  EXPECT_EQ((*rest)->String(), "a");
  // A call needs its parenthesis directly after the name. With a space between, mean is a plain
  // reference and (value) is left unread.
  auto spaced = ParseExpr("mean (value)");
  EXPECT_TRUE((*spaced)->Is<VarRef>());
}

TEST(ParseExprTest, Errors) {
  // Texts are compared whole, so the order of the expected list matters, as does the lack of a
  // position in the duration errors. Limits are probed just past the edge: -9223372036854775809 is
  // one below int64 and 18446744073709551616 one above uint64. 3000000h has a count that fits, but
  // 3000000 * 3.6e12 ns is about 1.08e19, over the int64 maximum of about 9.22e18, so it
  // overflows; in 9999999999999999999h the count itself does not fit.
  const struct {
    const char* text;
    const char* want;
  } cases[] = {
      {"- -1", "found -, expected identifier, number, duration, ( at line 1, char 3"},
      {"-9223372036854775809", "constant -9223372036854775809 underflows int64"},
      {"18446744073709551616", "unable to parse integer at line 1, char 1"},
      {"DISTINCT (v)", "found (, expected identifier at line 1, char 10"},
      {"DISTINCT,", "found ,, expected (, identifier at line 1, char 9"},
      {"*::x", "found x, expected field, tag at line 1, char 4"},
      {"v::time",
       "found time, expected float, integer, unsigned, string, boolean, field, tag at line 1, "
       "char 4"},
      {"v::5", "found 5, expected float, integer, string, boolean, field, tag at line 1, char 4"},
      {"a =~ 'x'", "found x, expected regex at line 1, char 5"},
      {"a =~ /(/", "missing ): ( at line 1, char 5"},
      {"a =~ /x", "bad regex:  at line 1, char 5"},
      {"(a", "found EOF, expected ) at line 1, char 4"},
      {"f(a b)", "found b, expected ) at line 1, char 5"},
      {"a +", "found EOF, expected identifier, string, number, bool at line 1, char 4"},
      {"a = 'x", "found x, expected identifier, string, number, bool at line 1, char 4"},
      {"a = 'x\\q'", "found \\q, expected identifier, string, number, bool at line 1, char 8"},
      {"a = 1x", "invalid duration"},
      {"a = 9999999999999999999h", "invalid duration"},
      {"a = 3000000h", "overflowed duration 3000000h: choose a smaller duration or INF"},
      {"a = -9223372036854775809ns", "invalid duration"},
      {"a.b.c.d", "too many segments in \"a\".\"b\".\"c\".d at line 1, char 1"},
      {"a +\n  # b", "found #, expected identifier, string, number, bool at line 2, char 3"},
  };
  for (const auto& c : cases) EXPECT_EQ(Printed(c.text), std::string("error: ") + c.want) << c.text;
  // A NUL byte is an illegal character with its position.
  EXPECT_EQ(Printed(std::string("a + \0", 5)), std::string("error: found ") + '\0' +
                                                   ", expected identifier, string, number, bool "
                                                   "at line 1, char 5");
  // The error carries its parts.
  auto e = ParseExpr("a + )");
  const ParseError* pe = e.error().As<ParseError>();
  ASSERT_NE(pe, nullptr);
  EXPECT_EQ(pe->found, ")");
  EXPECT_EQ(pe->expected.size(), 4U);
  EXPECT_EQ(pe->pos, (Pos{0, 4}));
}

TEST(ParseErrorTest, Text) {
  EXPECT_EQ((ParseError{{}, "x", {"a", "b"}, {0, 4}}).Error(),
            "found x, expected a, b at line 1, char 5");
  // With a message set, the text is that message and the position; without one, as above, it is
  // built from found and expected.
  EXPECT_EQ((ParseError{"boom", {}, {}, {}}).Error(), "boom at line 1, char 1");
}

TEST(ParserTest, Helpers) {
  {
    Parser p(" 11");
    // Both bounds are inclusive, and the position is that of the number, after the leading space.
    EXPECT_EQ(p.ParseInt(1, 10).error().Text(),
              "invalid value 11: must be 1 <= n <= 10 at line 1, char 2");
  }
  {
    Parser p("5 99999999999999999999 x");
    EXPECT_EQ(*p.ParseInt(1, 10), 5);
    // The number is too large to convert but is still consumed, which is why the next call finds
    // x.
    EXPECT_FALSE(p.ParseInt(0, 100).ok());
    EXPECT_EQ(p.ParseInt(0, 1).error().Text(), "found x, expected integer at line 1, char 24");
  }
  {
    Parser p("18446744073709551615 -1");
    EXPECT_EQ(*p.ParseUInt64(), 18446744073709551615ULL);
    // The minus is a token of its own, so a negative number fails on the sign and not on its
    // range.
    EXPECT_EQ(p.ParseUInt64().error().Text(), "found -, expected integer at line 1, char 22");
  }
  {
    Parser p("INF 1h 1.5h");
    // INF reads as 0; the other results are in nanoseconds, 1h being 3600 * 10^9.
    EXPECT_EQ(*p.ParseDuration(), 0);
    EXPECT_EQ(*p.ParseDuration(), 3'600'000'000'000);
    EXPECT_EQ(p.ParseDuration().error().Text(), "found 1.5, expected duration at line 1, char 8");
  }
  {
    Parser p("SELECT");
    EXPECT_EQ(p.ParseIdent().error().Text(), "found SELECT, expected identifier at line 1, char 1");
  }
  {
    Parser p("a, \"b c\" , d e");
    // The list ends at the first name with no comma after it. The token behind it stays unread, so
    // the next call gets e.
    EXPECT_EQ(*p.ParseIdentList(), (std::vector<std::string>{"a", "b c", "d"}));
    EXPECT_EQ(*p.ParseIdent(), "e");
  }
  {
    Parser p("'a','b' x");
    EXPECT_EQ(*p.ParseStringList(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(p.ParseString().error().Text(), "found x, expected string at line 1, char 9");
  }
  {
    Parser p("db..m rp./x/ db.:M");
    // An empty segment between two dots is kept. In the next two texts a slash or a colon follows
    // the dot: the list ends there with the dot consumed, and the regex or colon is left for the
    // caller.
    EXPECT_EQ(*p.ParseSegmentedIdents(), (std::vector<std::string>{"db", "", "m"}));
    EXPECT_EQ(*p.ParseSegmentedIdents(), (std::vector<std::string>{"rp"}));
    EXPECT_EQ(p.ScanRegex().lit, "x");
    EXPECT_EQ(*p.ParseSegmentedIdents(), (std::vector<std::string>{"db"}));
    EXPECT_EQ(p.Scan().tok, Token::kCOLON);
  }
  {
    Parser p("ON db TO x");
    EXPECT_TRUE(p.ParseTokens({Token::kON}).ok());
    // Tokens are matched in turn from where the last call stopped: db and TO fit, then x does not.
    // The error names just the token that was due at that point.
    EXPECT_EQ(p.ParseTokens({Token::kIDENT, Token::kTO, Token::kON}).Text(),
              "found x, expected ON at line 1, char 10");
  }
  {
    Parser p("EVERY 1h FOR 2h");
    auto r = p.ParseResample();
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->every, 3'600'000'000'000);
    EXPECT_EQ(r->for_, 7'200'000'000'000);
    Parser zero("EVERY 0s END");
    // A zero interval counts as not given, so the error asks for EVERY or FOR at the token after
    // it.
    EXPECT_EQ(zero.ParseResample().error().Text(),
              "found END, expected EVERY, FOR at line 1, char 10");
    Parser bad("FOR x");
    EXPECT_EQ(bad.ParseResample().error().Text(), "found x, expected duration at line 1, char 5");
  }
}

std::string Repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Trees are bounded at 1000 levels, whatever builds the depth; the deepest admitted tree is
// printed and parsed again.
TEST(ParseExprTest, DepthLimit) {
  const std::string kTooDeep = "expression too deeply nested: more than 1000 levels";
  // Each ok text is the deepest of its form: 999 parentheses around a make 1000 levels, 499 times
  // -( makes 2 * 499 + 1 = 999, and 249 times a * -( makes 4 * 249 + 1 = 997. One more repetition
  // gives 1001 in all five forms.
  const struct {
    std::string ok;
    std::string deep;
    // Plain nesting and chains fail at the token that goes too deep: the 1000th plus is at 3 + 4 *
    // 999 = 3999. The signed forms are reported at an outer token, char 2 or 3.
    const char* at;
  } cases[] = {
      {Repeat("(", 999) + "a" + Repeat(")", 999), Repeat("(", 1000) + "a" + Repeat(")", 1000),
       "char 1000"},
      {"a" + Repeat(" + a", 999), "a" + Repeat(" + a", 1000), "char 3999"},
      {Repeat("-(", 499) + "a" + Repeat(")", 499), Repeat("-(", 500) + "a" + Repeat(")", 500),
       "char 2"},
      {Repeat("f(", 999) + "a" + Repeat(")", 999), Repeat("f(", 1000) + "a" + Repeat(")", 1000),
       "char 2000"},
      // Four levels each once printed: a * (-1 * (...)).
      {Repeat("a * -(", 249) + "a" + Repeat(")", 249),
       Repeat("a * -(", 250) + "a" + Repeat(")", 250), "char 3"},
  };
  for (const auto& c : cases) {
    auto e = ParseExpr(c.ok);
    ASSERT_TRUE(e.ok()) << e.error().Text();
    const std::string text = (*e)->String();
    auto again = ParseExpr(text);
    ASSERT_TRUE(again.ok()) << again.error().Text();
    EXPECT_EQ((*again)->String(), text);
    // Cloning has to cope with the deepest admitted tree as well.
    auto cloned = CloneExpr(again->get());
    EXPECT_EQ(cloned->String(), text);
    auto deep = ParseExpr(c.deep);
    ASSERT_FALSE(deep.ok());
    EXPECT_EQ(deep.error().Text(), kTooDeep + " at line 1, " + c.at);
  }
  // Far deeper input fails the same way without exhausting the stack.
  EXPECT_FALSE(ParseExpr(Repeat("(", 100000)).ok());
  // No parentheses are needed to get deep: + associates to the left, so this chain would be a tree
  // of a million levels.
  EXPECT_FALSE(ParseExpr("a" + Repeat("+a", 1000000)).ok());
}

// Subqueries count toward the depth limit, and deep nesting of them cannot exhaust the
// stack.
TEST(SelectParseTest, SubqueryDepth) {
  // Gives n subqueries inside one outer SELECT, so n = 999 makes 1000 levels and n = 1000 is the
  // first to fail.
  const auto nested = [](int n) {
    return "SELECT v FROM " + Repeat("(SELECT v FROM ", n) + "m" + Repeat(")", n);
  };
  auto ok = ParseStatement(nested(999));
  ASSERT_TRUE(ok.ok()) << ok.error().Text();
  auto again = ParseStatement((*ok)->String());
  ASSERT_TRUE(again.ok());
  EXPECT_EQ((*again)->String(), (*ok)->String());
  auto deep = ParseStatement(nested(1000));
  ASSERT_FALSE(deep.ok());
  // 51 is the length of the message; the position that follows it is not compared.
  EXPECT_EQ(deep.error().Text().substr(0, 51),
            "expression too deeply nested: more than 1000 levels");
  EXPECT_FALSE(ParseStatement(nested(100000)).ok());
}

// A pattern written again is compiled once; a long one is compiled each time, so the cache
// cannot grow with large patterns from outside.
TEST(ParseExprTest, RepeatedPatternsShareOneCompiledExpression) {
  // Returns the compiled expression, which outlives the tree it was taken from. Comparing two of
  // them compares identity, not pattern text, as the unequal pair below shows.
  const auto pattern_of = [](const std::string& text) {
    auto e = ParseExpr(text);
    EXPECT_TRUE(e.ok()) << e.error().Text();
    return (*e)->As<BinaryExpr>()->rhs->As<RegexLiteral>()->val;
  };
  EXPECT_EQ(pattern_of("a =~ /^x[0-9]+$/"), pattern_of("b =~ /^x[0-9]+$/"));
  const std::string long_pattern(2000, 'y');
  // Kept in a variable so that this expression is still alive when the same pattern is compiled
  // again and compared with it.
  const auto first = pattern_of("a =~ /" + long_pattern + "/");
  EXPECT_NE(first, pattern_of("a =~ /" + long_pattern + "/"));
  EXPECT_EQ(first->Pattern(), long_pattern);
}

}  // namespace
}  // namespace rivezara::rorozeze
