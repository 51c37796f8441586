/*
 * Checks the lists MatchExactRegex gives and the conditions RewriteRegexConditions builds from
 * them. One table of patterns with their texts feeds two tests: the first compares it with the
 * function's answer, the second takes RE2 itself as the judge, for that table and for further
 * patterns whose lists are not written out. The second test works in code points: it takes the
 * listed texts apart, makes one-character edits of them and encodes these again for the matcher.
 * The rewrite tests parse a condition, rewrite it and compare the printed form, or walk the tree
 * where print cannot show its shape.
 */
#include "rorozeze/regex_match.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <re2/re2.h>

#include <set>

#include "platform/fmt/utf8.h"
#include "rorozeze/parser.h"

namespace rivezara::rorozeze {
namespace {

using ::testing::ElementsAre;
using ::testing::Optional;

// The texts stand in the order the function must give them, repeats included, since whole vectors
// are compared. In ^(?:(?:d|c)|\Qb\E|a|xy|[zy]|w)$ the single characters before xy merge into a,
// b, c, d; xy ends that run, and w, y, z form a second one, so nothing is sorted across xy. A row
// here also enters the comparison with RE2 below.
const struct ListCase {
  std::string_view pattern;
  std::vector<std::string> texts;
} kLists[] = {
    // literals, groups, alternations
    {"^abc$", {"abc"}},
    {"^a(b|c)d$", {"abd", "acd"}},
    {"^(a|b)(c|d)$", {"ac", "ad", "bc", "bd"}},
    {"^(?:web|db)-0[12]$", {"web-01", "web-02", "db-01", "db-02"}},
    {"^(?P<h>x|y)$", {"x", "y"}},
    {"^(a|ab)$", {"a", "ab"}},
    {"^(ab|ab)$", {"ab", "ab"}},
    {"^$", {}},
    {"(?:\\Aa)\\z", {"a"}},
    {"^(?:a$)", {"a"}},
    // single characters next to each other merge into one sorted class
    {"^(b|a)$", {"a", "b"}},
    {"^(a|a)$", {"a"}},
    {"^(b|a|cd|f|e)$", {"a", "b", "cd", "e", "f"}},
    {"^(?:c|[ab])$", {"a", "b", "c"}},
    {"^(b{1}|a)$", {"b", "a"}},
    {"^(?:(?:d|c)|\\Qb\\E|a|xy|[zy]|w)$", {"a", "b", "c", "d", "xy", "w", "y", "z"}},
    // classes
    {"^[ba]$", {"a", "b"}},
    {"^[a-c]x$", {"ax", "bx", "cx"}},
    {"^[]a]$", {"]", "a"}},
    {"^[^]\\x00-\\x{10FFFE}]$", {"\U0010FFFF"}},
    {"^[a-]$", {"-", "a"}},
    {"^[a-b-c]$", {"-", "a", "b", "c"}},
    {"^[a\\]]$", {"]", "a"}},
    {"^[[:digit:][:x[:y]$", {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", ":", "[", "x", "y"}},
    {"^é[αβ]$", {"éα", "éβ"}},
    {"^\\d$", {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}},
    {"^[\\dx]$", {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "x"}},
    {"^\\s$", {"\t", "\n", "\f", "\r", " "}},
    {"^[[:space:]]$", {"\t", "\n", "\v", "\f", "\r", " "}},
    {"^[[:blank:][:xdigit:]]$", {"\t", " ", "0", "1", "2", "3", "4", "5", "6", "7", "8", "9",
                                 "A",  "B", "C", "D", "E", "F", "a", "b", "c", "d", "e", "f"}},
    {"^\\p{Zl}[\\p{Zp}\\P{^Zl}]$", {"\u2028\u2028", "\u2028\u2029"}},
    // escapes
    {"\\Aa\\.b\\z", {"a.b"}},
    {"^a\\/b\\_$", {"a/b_"}},
    {"^\\x41\\x{263a}\\x{00000042}$", {"A\u263aB"}},
    {"^\\101\\60\\0101$",
     {"A0\x08"
      "1"}},
    {"^\\Qa.b*\\E$", {"a.b*"}},
    {"^\\Qa\\\\E$", {"a\\"}},
    {"^\\Qab\\E{2}$", {"abb"}},
    {"^a\\nb\\t$", {"a\nb\t"}},
    // flags that leave literals alone
    {"^(?s)a(?U)b{2}$", {"abb"}},
    {"^(?i)(?-i)a$", {"a"}},
    {"^(?)a$", {"a"}},
    // counts
    {"^[ab]{2}$", {"aa", "ab", "ba", "bb"}},
    {"^a{3}$", {"aaa"}},
    {"^a{2,2}$", {"aa"}},
    {"^a{1,3}$", {"a", "aa", "aaa"}},
    {"^x(ab|c){1,2}$", {"xab", "xc", "xabab", "xabc", "xcab", "xcc"}},
    {"^(?:ab){2}$", {"abab"}},
    // braces that are text
    {"^a{,2}$", {"a{,2}"}},
    {"^{x}$", {"{x}"}},
    {"^a{01}$", {"a{01}"}},
    {"^a{2$", {"a{2"}},
    {"^a{1234567890}$", {"a{1234567890}"}},
};

TEST(MatchExactRegexTest, Lists) {
  for (const auto& c : kLists) {
    // Optional() fails on nullopt as well as on a different list, so the empty list of ^$ is told
    // apart from a refusal.
    EXPECT_THAT(MatchExactRegex(c.pattern), Optional(c.texts)) << c.pattern;
  }
}

// The answer must be nullopt and not an empty list, which would stand for the empty text. In ^a|b$
// the bar binds loosest, so the pattern is ^a or b$, each open at one end.
TEST(MatchExactRegexTest, OpenOrUnknownForms) {
  for (std::string_view pattern : {
           // not anchored at both ends, or anchored inside
           "abc",
           "^abc",
           "abc$",
           "^a|b$",
           "^a$$",
           "^^a$",
           "(^a$)",
           "^(a$)",
           "^a\\b$",
           "",
           // open sets
           "^a+$",
           "^a*$",
           "^a?$",
           "^a{2,}$",
           "^a{1,2}?b*$",
           "^.$",
           "^a\\C$",
           "^\\D$",
           "^[^a]$",
           "^\\pL$",
           "^\\PL$",
           "^[[:^digit:]]$",
           "^[[:ascii:]]$",
           "^\\p{Greek}$",
           "^(a|\\pL|b)$",
           // the empty text inside, or nothing at all
           "^a{0}$",
           "^a{0,2}$",
           "^(a|)$",
           "^()$",
           "^(?:)a$",
           "^[^\\x00-\\x{10FFFF}]$",
           "^\\P{Any}$",
           // case folding anywhere in scope, line anchors
           "^(?i)abc$",
           "^(?i:a)$",
           "^a(?i)b$",
           "^a(?i)[b]$",
           "^(?i)1$",
           "^(?i)\\d$",
           "^(?m)a$",
           "(?m)^a\\z",
           "\\Aa(?m)$",
           // surrogates match their three-byte forms, which no listed text holds
           "^\\x{D800}$",
           "^[\\x{D7FF}-\\x{E000}]$",
           "^\\p{Cs}$",
           // products over 100, patterns RE2 refuses
           "^[a-z][a-z]$",
           "^[a-z]{3}$",
           "^a{1001}$",
           "^a{2}{3}$",
           "^\\1$",
           "^a(",
           "^(?<n>a)$",
           "^a(?s)*$",
       }) {
    EXPECT_EQ(MatchExactRegex(pattern), std::nullopt) << pattern;
  }
}

std::string Encode(char32_t c) {
  std::string s;
  fmt::AppendRune(s, c);
  return s;
}

// Splits UTF-8 into code points, stepping by the byte width of each: é1 is three bytes but gives
// two entries.
std::u32string Runes(std::string_view s) {
  std::u32string out;
  while (!s.empty()) {
    const auto r = fmt::DecodeRune(s);
    out.push_back(r.rune);
    s.remove_prefix(r.width);
  }
  return out;
}

// Puts edited code points back into the byte form in which RE2 reads texts and the set of listed
// texts is searched.
std::string Utf8(const std::u32string& runes) {
  std::string s;
  for (const char32_t c : runes) fmt::AppendRune(s, c);
  return s;
}

// The texts at one edit from `t`: a character removed, changed or added, the new ones from
// `probes`.
std::vector<std::string> NearMisses(const std::string& t, const std::u32string& probes) {
  // Editing code points rather than bytes keeps an edit from cutting a multi-byte character such
  // as α in half.
  const std::u32string r = Runes(t);
  std::vector<std::string> out;
  // i also takes the value r.size(), where a probe can still be appended but there is nothing to
  // remove or change. For a text of two characters and p probes this gives 2 removals, 3p
  // additions and 2p changes.
  for (size_t i = 0; i <= r.size(); ++i) {
    if (i < r.size()) out.push_back(Utf8(r.substr(0, i) + r.substr(i + 1)));
    for (const char32_t p : probes) {
      // Both start from r again for each probe, so that every result is one edit away and edits do
      // not add up. A change may put back the same character and give `t` itself; the caller skips
      // results that are listed.
      std::u32string added = r, changed = r;
      added.insert(i, 1, p);
      out.push_back(Utf8(added));
      if (i < r.size()) {
        changed[i] = p;
        out.push_back(Utf8(changed));
      }
    }
  }
  return out;
}

// Every listed text matches in full, and no near miss outside the list does; patterns whose
// texts are single characters are also swept over every code point below U+3100 and a few
// above, and over the three-byte forms of surrogates.
TEST(MatchExactRegexTest, ListsAgreeWithTheMatcher) {
  std::vector<std::string_view> corpus;
  for (const auto& c : kLists) corpus.push_back(c.pattern);
  // These have no expected texts here; they must give some list, and RE2 then decides whether it
  // is right.
  for (std::string_view extra : {
           "^\\w$",
           "^[[:punct:]]$",
           "^[[:alnum:]_]$",
           "^[[:cntrl:]]$",
           "^[[:upper:][:lower:]]$",
           "^\\p{Zs}$",
           "^[[:print:]\\t\\n\\v\\f\\r]$",
           "^[^\\x00-\\x{2FF}\\x{301}-\\x{10FFFF}]$",
           "^(?:[0-4]|[6-9]){2}$",
           "^(?P<a>\\d)(?:\\.[01]){1,2}$",
           "^[\\x{FFFE}-\\x{10001}]$",
           "^[[:]]$",
           "^[[:alpha:]x:]]$",
           "^[\\d-z]$",
           "^[[:alpha:]-z]$",
           "^[[:alpha:]]$",
           "^[[:digit:]]$",
           "^[[:graph:]]$",
           "^[[:word:]]$",
           "^\\p{Pc}$",
       }) {
    corpus.push_back(extra);
  }
  re2::RE2::Options options;
  options.set_log_errors(false);
  for (const std::string_view pattern : corpus) {
    auto texts = MatchExactRegex(pattern);
    // The list is dereferenced below, so a missing one has to end the test here.
    ASSERT_TRUE(texts.has_value()) << pattern;
    const re2::RE2 re(pattern, options);
    ASSERT_TRUE(re.ok()) << pattern;
    // A set, because lists may repeat a text: ^(ab|ab)$ gives ab twice but needs checking once.
    std::set<std::string> listed(texts->begin(), texts->end());
    // An empty list means the empty text. Without this entry the loops below would check nothing
    // for ^$.
    if (texts->empty()) listed.insert("");
    std::u32string probes = U"aZ0_\n \\\u00e9\u263a";
    bool single = !texts->empty();
    for (const auto& t : listed) {
      // The neighbours of each listed character catch a class range that ends one too early or too
      // late: for ^[a-c]x$ the probes include d, and dx must not match.
      for (const char32_t c : Runes(t)) probes += {c - 1, c, c + 1};
      single = single && Runes(t).size() == 1;
    }
    for (const auto& t : listed) {
      EXPECT_TRUE(re2::RE2::FullMatch(t, re)) << pattern << " must match " << t;
      for (const auto& miss : NearMisses(t, probes)) {
        // An edit can lead to another listed text, as aa changes to ab under ^[ab]{2}$, and that
        // one rightly matches.
        if (listed.count(miss) == 0) {
          EXPECT_FALSE(re2::RE2::FullMatch(miss, re)) << pattern << " matches " << miss;
        }
      }
    }
    // The sweep tries one character at a time, so it says little about lists with longer texts.
    if (!single) continue;
    std::vector<std::string> sweep;
    for (char32_t c = 0; c < 0x3100; ++c) {
      if (c < 0xD800 || c > 0xDFFF) sweep.push_back(Encode(c));
    }
    for (const char32_t c : {0xFFFDu, 0x1F600u, 0x10FFFFu}) sweep.push_back(Encode(c));
    // The raw bytes of U+D800 and U+DFFF, the first and last surrogate, written out because they
    // are not valid UTF-8.
    for (const char* surrogate : {"\xED\xA0\x80", "\xED\xBF\xBF"}) sweep.push_back(surrogate);
    for (const auto& t : sweep) {
      // Equality tests both directions at once: a listed character that RE2 refuses fails, and so
      // does an unlisted one that it matches.
      EXPECT_EQ(re2::RE2::FullMatch(t, re), listed.count(t) == 1) << pattern << " on " << t;
    }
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
  // This would be a single text of 1000 * 1000 characters, so a limit on the number of texts alone
  // would not stop it.
  EXPECT_EQ(MatchExactRegex("^(x{1000}){1000}$"), std::nullopt);
  // Groups nested 100 deep are read; deeper ones, up to what RE2 accepts, are not (and
  // cost no more stack).
  auto nested = [](int depth) {
    return "^" + std::string(depth, '(') + "a" + std::string(depth, ')') + "$";
  };
  // The parser raises the depth by one at each parenthesis and refuses to read a piece at a depth
  // above 100, so the a is read at depth 100 here and not at 101 below.
  EXPECT_THAT(MatchExactRegex(nested(100)), Optional(ElementsAre("a")));
  EXPECT_EQ(MatchExactRegex(nested(101)), std::nullopt);
  EXPECT_EQ(MatchExactRegex(nested(999)), std::nullopt);
  // Named classes count their members: 95 printable characters and five spaces make 100.
  EXPECT_EQ(MatchExactRegex("^[[:print:]\\t\\n\\v\\f\\r]$")->size(), 100u);
  EXPECT_EQ(MatchExactRegex("^[[:print:]\\t\\n\\v\\f\\r\\x00]$"), std::nullopt);
  EXPECT_EQ(MatchExactRegex("^\\p{Zs}$")->size(), 17u);
  // Alternations, and counts written out: 50 + 50 texts, then 51 + 50.
  EXPECT_EQ(MatchExactRegex("^([\\x{100}-\\x{131}]|[\\x{200}-\\x{231}])$")->size(), 100u);
  EXPECT_EQ(MatchExactRegex("^([\\x{100}-\\x{132}]|[\\x{200}-\\x{231}])$"), std::nullopt);
  EXPECT_EQ(MatchExactRegex("^a{1,100}$")->size(), 100u);
  EXPECT_EQ(MatchExactRegex("^a{1,101}$"), std::nullopt);
  // Two letters in lengths 1 to 5 give 2 + 4 + 8 + 16 + 32 = 62 texts; length 6 would add 64 and
  // make 126.
  EXPECT_EQ(MatchExactRegex("^[ab]{1,5}$")->size(), 62u);
  EXPECT_EQ(MatchExactRegex("^[ab]{1,6}$"), std::nullopt);
}

// Returns parse errors and a null result as text, so that they show up in the failed comparison
// instead of ending the run.
std::string Rewrite(std::string_view text) {
  auto e = ParseExpr(text);
  if (!e.ok()) return "parse error: " + e.error().Text();
  ExprPtr out = RewriteRegexConditions(*std::move(e));
  return out == nullptr ? "null" : out->String();
}

TEST(RewriteRegexConditionsTest, Table) {
  // Two rows differ only in parentheses: one outer pair is dropped, so the doubled pair keeps one.
  // In ^(a|\x00)$ the NUL keeps the whole comparison a regex, although a alone could be written as
  // a string.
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
      {"h =~ /^\\Qa.b\\E$/", "h = 'a.b'"},
      {"h =~ /^x[01]{1,2}$/ AND v = 1",
       "(h = 'x0' OR h = 'x1' OR h = 'x00' OR h = 'x01' OR h = 'x10' OR h = 'x11') AND v = 1"},
      {"h =~ /(?m)^a$/", "h =~ /(?m)^a$/"},
      {"h =~ /^(?i)a$/", "h =~ /^(?i)a$/"},
      {"h !~ /^[[:digit:]]$/",
       "h != '0' AND h != '1' AND h != '2' AND h != '3' AND h != '4' AND h != '5' AND h != '6' AND "
       "h != '7' AND h != '8' AND h != '9'"},
  };
  for (const auto& c : cases) EXPECT_EQ(Rewrite(c.condition), c.rewritten) << c.condition;

  auto letters = Rewrite("a =~ /^[a-z]$/");
  // Each comparison prints one equals sign and no listed letter holds another, so 26 signs mean 26
  // comparisons.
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
  // Leaning left puts the last text alone on the right of the top node, and the earlier ones
  // together on its left.
  EXPECT_EQ(top->rhs->String(), "a = 'z'");
  const auto* left = top->lhs->As<BinaryExpr>();
  ASSERT_NE(left, nullptr);
  EXPECT_EQ(left->op, Token::kOR);
  EXPECT_EQ(left->lhs->String(), "a = 'x'");
  // The operand a must be a separate node in each comparison; the printed text would look the same
  // if they shared one.
  EXPECT_NE(left->lhs->As<BinaryExpr>()->lhs.get(), top->rhs->As<BinaryExpr>()->lhs.get());
}

}  // namespace
}  // namespace rivezara::rorozeze
