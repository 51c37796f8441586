#include "rorozeze/regex_match.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "rorozeze/parser.h"

namespace rivezara::rorozeze {
namespace {

using ::testing::ElementsAre;
using ::testing::Optional;

TEST(MatchExactRegexTest, Lists) {
  const struct {
    std::string_view pattern;
    std::vector<std::string> texts;
  } cases[] = {
      {"^abc$", {"abc"}},
      {"^a(b|c)d$", {"abd", "acd"}},
      {"^(a|b)(c|d)$", {"ac", "ad", "bc", "bd"}},
      {"^(b|a)$", {"b", "a"}},
      {"^[ba]$", {"a", "b"}},
      {"^[a-c]x$", {"ax", "bx", "cx"}},
      {"^[]a]$", {"]", "a"}},
      {"^[a-]$", {"-", "a"}},
      {"^[a\\]]$", {"]", "a"}},
      {"^(?:web|db)-0[12]$", {"web-01", "web-02", "db-01", "db-02"}},
      {"^(?P<h>x|y)$", {"x", "y"}},
      {"^[ab]{2}$", {"aa", "ab", "ba", "bb"}},
      {"^a{3}$", {"aaa"}},
      {"^a{2,2}$", {"aa"}},
      {"\\Aa\\.b\\z", {"a.b"}},
      {"^a\\/b$", {"a/b"}},
      {"^\\x41\\x{263a}$", {"A\u263a"}},
      {"^é[αβ]$", {"éα", "éβ"}},
      {"^(a|a)$", {"a", "a"}},
      {"^(a|ab)$", {"a", "ab"}},
      {"^$", {}},
  };
  for (const auto& c : cases) {
    EXPECT_THAT(MatchExactRegex(c.pattern), Optional(c.texts)) << c.pattern;
  }
}

TEST(MatchExactRegexTest, OpenOrUnknownForms) {
  for (std::string_view pattern : {
           "abc",      "^abc",       "abc$",          "^a+$",      "^a*$",      "^a?$",
           "^a{1,2}$", "^a{0}$",     "^.$",           "^(?i)abc$", "^(?i:a)$",  "^(?s)a$",
           "^[^a]$",   "^\\d$",      "^[[:digit:]]$", "^\\pL$",    "^a|b$",     "^(a|)$",
           "^()$",     "^a$$",       "^^a$",          "^a\\b$",    "^\\Qa\\E$", "^[a-z][a-z]$",
           "^a(",      "^[a-z]{3}$", "^a{1001}$",     "^a{2}{3}$", "^\\1$",     "",
       }) {
    EXPECT_EQ(MatchExactRegex(pattern), std::nullopt) << pattern;
  }
}

TEST(MatchExactRegexTest, Limits) {
  // A class of exactly 100 characters is listed, one of 101 is not.
  auto hundred = MatchExactRegex("^[\\x{100}-\\x{163}]$");
  ASSERT_TRUE(hundred.has_value());
  EXPECT_EQ(hundred->size(), 100u);
  EXPECT_EQ(MatchExactRegex("^[\\x{100}-\\x{164}]$"), std::nullopt);
  EXPECT_EQ(MatchExactRegex("^[a-z]$")->size(), 26u);
  // Products and alternations of more than 100.
  EXPECT_EQ(MatchExactRegex("^[0-9][0-9]$")->size(), 100u);
  EXPECT_EQ(MatchExactRegex("^[0-9][0-9][0-9]$"), std::nullopt);
  // Extending every entry is no product: a long literal tail is fine.
  EXPECT_EQ(MatchExactRegex("^[0-9]{2}suffix$")->back(), "99suffix");
  EXPECT_EQ(MatchExactRegex("^(x{1000}){1000}$"), std::nullopt);
}

std::string Rewrite(std::string_view text) {
  auto e = ParseExpr(text);
  if (!e.ok()) return "parse error: " + e.error().Text();
  ExprPtr out = RewriteRegexConditions(*std::move(e));
  return out == nullptr ? "null" : out->String();
}

TEST(RewriteRegexConditionsTest, Table) {
  const struct {
    std::string_view condition;
    std::string_view rewritten;
  } cases[] = {
      {"host =~ /^(a|b)$/ AND region = 'x'", "(host = 'a' OR host = 'b') AND region = 'x'"},
      {"host =~ /^(a|b)$/", "host = 'a' OR host = 'b'"},
      {"host !~ /^server[12]$/", "host != 'server1' AND host != 'server2'"},
      {"host =~ /^$/", "host = ''"},
      {"host !~ /^web$/", "host != 'web'"},
      {"a =~ /^(x|y|z)$/", "a = 'x' OR a = 'y' OR a = 'z'"},
      {"a !~ /^[ab]$/", "a != 'a' AND a != 'b'"},
      {"host =~ /^a.*$/", "host =~ /^a.*$/"},
      {"host =~ /a/", "host =~ /a/"},
      {"a =~ /^(?i)abc$/", "a =~ /^(?i)abc$/"},
      {"a =~ /^[a-z][a-z]$/", "a =~ /^[a-z][a-z]$/"},
      {"(a =~ /^x$/)", "a = 'x'"},
      {"((a =~ /^x$/))", "(a = 'x')"},
      {"x = 1 OR (h =~ /^(p|q)$/ AND v > 2)", "x = 1 OR ((h = 'p' OR h = 'q') AND v > 2)"},
      {"h =~ /^it's$/", "h = 'it\\'s'"},
      {"h =~ /^a[\\x0c-\\x0d]$/", "h =~ /^a[\\x0c-\\x0d]$/"},
      {"h =~ /^(a|\\x00)$/", "h =~ /^(a|\\x00)$/"},
      {"h =~ /^a\\nb$/", "h = 'a\\nb'"},
  };
  for (const auto& c : cases) EXPECT_EQ(Rewrite(c.condition), c.rewritten) << c.condition;

  auto letters = Rewrite("a =~ /^[a-z]$/");
  EXPECT_EQ(std::count(letters.begin(), letters.end(), '='), 26);
  EXPECT_EQ(RewriteRegexConditions(nullptr), nullptr);
}

TEST(RewriteRegexConditionsTest, ChainLeansLeftAndCopiesTheOperand) {
  auto e = ParseExpr("a =~ /^(x|y|z)$/");
  ASSERT_TRUE(e.ok());
  ExprPtr out = RewriteRegexConditions(*std::move(e));
  // ((a = 'x' OR a = 'y') OR a = 'z') without the outer parenthesis.
  const auto* top = out->As<BinaryExpr>();
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(top->rhs->String(), "a = 'z'");
  const auto* left = top->lhs->As<BinaryExpr>();
  ASSERT_NE(left, nullptr);
  EXPECT_EQ(left->op, Token::kOR);
  EXPECT_EQ(left->lhs->String(), "a = 'x'");
  EXPECT_NE(left->lhs->As<BinaryExpr>()->lhs.get(), top->rhs->As<BinaryExpr>()->lhs.get());
}

}  // namespace
}  // namespace rivezara::rorozeze
