/*
 * Pins the scanner's token streams, positions and literals against hand-written expectations.
 * ScanAll runs a Scanner to the end of input with one reused scratch string and copies each token,
 * and the table test compares the whole list at once, so a missing, extra or misplaced token fails
 * as well as a wrong one. The remaining tests cover keyword lookup, regex scanning, the push-back
 * ring, peeking, and the functions that read strings, delimited texts and words from a rune
 * source.
 */
#include "rorozeze/scanner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rorozeze/scan_text.h"
#include "rorozeze/token.h"

namespace rivezara::rorozeze {
namespace {

// An owning copy of a Lexeme. Its literal is a std::string because the view in a Lexeme may point
// into the scratch string, which the next scan reuses. The defaulted comparison covers the
// position too.
struct Tok {
  Token tok;
  int line;
  int ch;
  std::string lit;
  friend bool operator==(const Tok&, const Tok&) = default;
};

// GoogleTest finds this by argument-dependent lookup when a comparison fails. The numeric value is
// printed beside the text because String gives "" for tokens without a fixed text, such as INTEGER
// or COMMENT.
void PrintTo(const Tok& t, std::ostream* os) {
  *os << "{" << static_cast<int>(t.tok) << " " << String(t.tok) << " " << t.line << ":" << t.ch
      << " '" << t.lit << "'}";
}

// Every token up to and including the first EOF.
std::vector<Tok> ScanAll(std::string_view text) {
  // The scanner keeps only a view, so the caller's text has to live until this function returns.
  Scanner s(text);
  std::string scratch;
  std::vector<Tok> out;
  for (;;) {
    const Lexeme l = s.Scan(scratch);
    // The literal is copied before the next Scan can overwrite the scratch string it may point
    // into.
    out.push_back({l.tok, l.pos.Line, l.pos.Char, std::string(l.lit)});
    // The size limit ends the loop for a scanner that never reaches EOF: it then returns 101
    // tokens and the comparison fails instead of the test hanging.
    if (l.tok == Token::kEOF || out.size() > 100) return out;
  }
}

TEST(TokenTest, TextsPrecedenceAndLookup) {
  EXPECT_EQ(String(Token::kILLEGAL), "ILLEGAL");
  EXPECT_EQ(String(Token::kBITWISE_OR), "|");
  EXPECT_EQ(String(Token::kCREATE), "CREATE");
  EXPECT_EQ(String(Token::kCONTINUOUS), "CONTINUOUS");
  EXPECT_EQ(String(Token::kWRITE), "WRITE");
  // Token classes whose text varies, the markers around the keywords and a value outside the
  // enumeration give an empty text.
  for (Token t : {Token::kINTEGER, Token::kCOMMENT, Token::kBOUNDPARAM, Token::kBADREGEX,
                  Token::kkeywordBeg, Token::kkeywordEnd, Token{-1}}) {
    EXPECT_EQ(String(t), "") << static_cast<int>(t);
  }
  // A higher number binds tighter, from OR at 1 up to the bitwise AND at 5; a token that is not a
  // binary operator, such as SELECT, has 0.
  EXPECT_EQ(Precedence(Token::kOR), 1);
  EXPECT_EQ(Precedence(Token::kAND), 2);
  EXPECT_EQ(Precedence(Token::kNEQREGEX), 3);
  EXPECT_EQ(Precedence(Token::kBITWISE_XOR), 4);
  EXPECT_EQ(Precedence(Token::kBITWISE_AND), 5);
  EXPECT_EQ(Precedence(Token::kSELECT), 0);
  EXPECT_TRUE(IsOperator(Token::kADD));
  EXPECT_TRUE(IsOperator(Token::kGTE));
  EXPECT_FALSE(IsOperator(Token::kLPAREN));
  // Every keyword reads back from its text in any case.
  for (int t = static_cast<int>(Token::kALL); t < static_cast<int>(Token::kkeywordEnd); ++t) {
    std::string lower(String(Token{t}));
    // Setting bit 0x20 lowers an ASCII letter: 'S' is 0x53 and becomes 0x73, 's'.
    for (char& c : lower) c = static_cast<char>(c | 0x20);
    EXPECT_EQ(Lookup(String(Token{t})), Token{t});
    EXPECT_EQ(Lookup(lower), Token{t});
  }
  EXPECT_EQ(Lookup("True"), Token::kTRUE);
  EXPECT_EQ(Lookup("oR"), Token::kOR);
  // The whole word has to match, so a keyword with a letter added is a plain identifier.
  EXPECT_EQ(Lookup("selectx"), Token::kIDENT);
  EXPECT_EQ(Lookup("ident"), Token::kIDENT);
  // Case folding covers ASCII alone, so a word with a two-byte character in it is no keyword.
  EXPECT_EQ(Lookup("s\xC3\xA9lect"), Token::kIDENT);
}

// The input is a std::string so that a row can hold a NUL byte, given with an explicit length.
struct ScanCase {
  std::string text;
  std::vector<Tok> want;
};

class ScanTableTest : public testing::TestWithParam<ScanCase> {};

TEST_P(ScanTableTest, Tokens) { EXPECT_EQ(ScanAll(GetParam().text), GetParam().want); }

using T = Token;
INSTANTIATE_TEST_SUITE_P(
    Scanner, ScanTableTest,
    testing::Values(
        // Operators and punctuation, each with its position.
        ScanCase{
            "+-*/%&|^=!=<><=>=<>=~!~(),:::;.",
            {{T::kADD, 0, 0, ""},        {T::kSUB, 0, 1, ""},          {T::kMUL, 0, 2, ""},
             {T::kDIV, 0, 3, ""},        {T::kMOD, 0, 4, ""},          {T::kBITWISE_AND, 0, 5, ""},
             {T::kBITWISE_OR, 0, 6, ""}, {T::kBITWISE_XOR, 0, 7, ""},  {T::kEQ, 0, 8, ""},
             {T::kNEQ, 0, 9, ""},        {T::kNEQ, 0, 11, ""},         {T::kLTE, 0, 13, ""},
             {T::kGTE, 0, 15, ""},       {T::kNEQ, 0, 17, ""},         {T::kEQREGEX, 0, 19, ""},
             {T::kNEQREGEX, 0, 21, ""},  {T::kLPAREN, 0, 23, ""},      {T::kRPAREN, 0, 24, ""},
             {T::kCOMMA, 0, 25, ""},     {T::kDOUBLECOLON, 0, 26, ""}, {T::kCOLON, 0, 28, ""},
             {T::kSEMICOLON, 0, 29, ""}, {T::kDOT, 0, 30, ""},         {T::kEOF, 0, 31, ""}}},
        ScanCase{"a<>b",
                 {{T::kIDENT, 0, 0, "a"},
                  {T::kNEQ, 0, 1, ""},
                  {T::kIDENT, 0, 3, "b"},
                  {T::kEOF, 0, 5, ""}}},
        ScanCase{"a!b",
                 {{T::kIDENT, 0, 0, "a"},
                  {T::kILLEGAL, 0, 1, "!"},
                  {T::kIDENT, 0, 2, "b"},
                  {T::kEOF, 0, 4, ""}}},
        // Keywords fold case; a quoted word is never one; bare letters before a quote drop.
        ScanCase{"select SELECT Select \"select\" True",
                 {{T::kSELECT, 0, 0, ""},
                  {T::kWS, 0, 6, " "},
                  {T::kSELECT, 0, 7, ""},
                  {T::kWS, 0, 13, " "},
                  {T::kSELECT, 0, 14, ""},
                  {T::kWS, 0, 20, " "},
                  {T::kIDENT, 0, 21, "select"},
                  {T::kWS, 0, 29, " "},
                  {T::kTRUE, 0, 30, ""},
                  {T::kEOF, 0, 35, ""}}},
        ScanCase{"abc\"def\"x",
                 {{T::kIDENT, 0, 0, "def"}, {T::kIDENT, 0, 8, "x"}, {T::kEOF, 0, 10, ""}}},
        ScanCase{"\"a\\\"b\\\\c\\nd\"", {{T::kIDENT, 0, 0, "a\"b\\c\nd"}, {T::kEOF, 0, 12, ""}}},
        ScanCase{"_a1 and OR",
                 {{T::kIDENT, 0, 0, "_a1"},
                  {T::kWS, 0, 3, " "},
                  {T::kAND, 0, 4, ""},
                  {T::kWS, 0, 7, " "},
                  {T::kOR, 0, 8, ""},
                  {T::kEOF, 0, 11, ""}}},
        // Comments.
        ScanCase{"-- note\nx",
                 {{T::kCOMMENT, 0, 0, ""}, {T::kIDENT, 1, 0, "x"}, {T::kEOF, 1, 2, ""}}},
        ScanCase{"/* a ** b */x",
                 {{T::kCOMMENT, 0, 0, ""}, {T::kIDENT, 0, 12, "x"}, {T::kEOF, 0, 14, ""}}},
        ScanCase{"x /* open",
                 {{T::kIDENT, 0, 0, "x"},
                  {T::kWS, 0, 1, " "},
                  {T::kILLEGAL, 0, 2, ""},
                  {T::kEOF, 0, 10, ""}}},
        // Numbers: no sign, no exponent; letters after digits make a duration.
        ScanCase{"1. .5 .x 10 10ms 1h30m 3\xC2\xB5s 1e5 -1 1.5h",
                 {{T::kNUMBER, 0, 0, "1"},    {T::kWS, 0, 2, " "},
                  {T::kNUMBER, 0, 3, ".5"},   {T::kWS, 0, 5, " "},
                  {T::kDOT, 0, 6, ""},        {T::kIDENT, 0, 7, "x"},
                  {T::kWS, 0, 8, " "},        {T::kINTEGER, 0, 9, "10"},
                  {T::kWS, 0, 11, " "},       {T::kDURATIONVAL, 0, 12, "10ms"},
                  {T::kWS, 0, 16, " "},       {T::kDURATIONVAL, 0, 17, "1h30m"},
                  {T::kWS, 0, 22, " "},       {T::kDURATIONVAL, 0, 23, "3\xC2\xB5s"},
                  {T::kWS, 0, 26, " "},       {T::kDURATIONVAL, 0, 27, "1e5"},
                  {T::kWS, 0, 30, " "},       {T::kSUB, 0, 31, ""},
                  {T::kINTEGER, 0, 32, "1"},  {T::kWS, 0, 33, " "},
                  {T::kNUMBER, 0, 34, "1.5"}, {T::kIDENT, 0, 37, "h"},
                  {T::kEOF, 0, 39, ""}}},
        // Strings take the position of the character before their quote.
        ScanCase{"SELECT 'x'",
                 {{T::kSELECT, 0, 0, ""},
                  {T::kWS, 0, 6, " "},
                  {T::kSTRING, 0, 6, "x"},
                  {T::kEOF, 0, 10, ""}}},
        ScanCase{"'it\\'s'", {{T::kSTRING, 0, 0, "it's"}, {T::kEOF, 0, 7, ""}}},
        ScanCase{"x'a\\tb'",
                 {{T::kIDENT, 0, 0, "x"},
                  {T::kBADESCAPE, 0, 4, "\\t"},
                  {T::kIDENT, 0, 5, "b"},
                  {T::kBADSTRING, 0, 5, ""},
                  {T::kEOF, 0, 8, ""}}},
        ScanCase{"'abc\nd",
                 {{T::kBADSTRING, 0, 0, "abc"}, {T::kIDENT, 1, 0, "d"}, {T::kEOF, 1, 2, ""}}},
        ScanCase{"x\n'a'",
                 {{T::kIDENT, 0, 0, "x"},
                  {T::kWS, 0, 1, "\n"},
                  {T::kSTRING, 0, 1, "a"},
                  {T::kEOF, 1, 3, ""}}},
        ScanCase{"'ab", {{T::kBADSTRING, 0, 0, "ab"}, {T::kEOF, 0, 4, ""}}},
        // Bound parameters.
        ScanCase{"$name $\"my param\" $ $1",
                 {{T::kBOUNDPARAM, 0, 0, "$name"},
                  {T::kWS, 0, 5, " "},
                  {T::kBOUNDPARAM, 0, 6, "$my param"},
                  {T::kWS, 0, 17, " "},
                  {T::kBOUNDPARAM, 0, 18, "$"},
                  {T::kWS, 0, 19, " "},
                  {T::kBOUNDPARAM, 0, 20, "$1"},
                  {T::kEOF, 0, 23, ""}}},
        // Line ends: CR and CRLF read as one LF; positions count characters.
        ScanCase{"a\r\nb\rc",
                 {{T::kIDENT, 0, 0, "a"},
                  {T::kWS, 0, 1, "\n"},
                  {T::kIDENT, 1, 0, "b"},
                  {T::kWS, 1, 1, "\n"},
                  {T::kIDENT, 2, 0, "c"},
                  {T::kEOF, 2, 2, ""}}},
        ScanCase{"'\xC3\xA9' x",
                 {{T::kSTRING, 0, 0, "\xC3\xA9"},
                  {T::kWS, 0, 3, " "},
                  {T::kIDENT, 0, 4, "x"},
                  {T::kEOF, 0, 6, ""}}},
        // Invalid UTF-8 reads as U+FFFD, one character per byte.
        ScanCase{"'\xFF' \xFE",
                 {{T::kSTRING, 0, 0, "\xEF\xBF\xBD"},
                  {T::kWS, 0, 3, " "},
                  {T::kILLEGAL, 0, 4, "\xEF\xBF\xBD"},
                  {T::kEOF, 0, 5, ""}}},
        // A NUL byte is an illegal character, not the end of the input.
        ScanCase{std::string("a\0b", 3),
                 {{T::kIDENT, 0, 0, "a"},
                  {T::kILLEGAL, 0, 1, std::string(1, '\0')},
                  {T::kIDENT, 0, 2, "b"},
                  {T::kEOF, 0, 4, ""}}},
        ScanCase{"#", {{T::kILLEGAL, 0, 0, "#"}, {T::kEOF, 0, 1, ""}}},
        ScanCase{"", {{T::kEOF, 0, 0, ""}}}));

TEST(ScannerTest, RegexTranslatesOnlyEscapedSlash) {
  struct Case {
    std::string text;  // after a leading character that the regex's position points at
    Token tok;
    std::string lit;
  };
  // The second row holds two backslashes before a slash: the first is kept because no slash
  // follows it, the second joins the slash as an escape, which gives a\/b. Other escapes, such as
  // \d, pass through for the regex compiler. A text that ends right after a backslash is BADREGEX
  // like any unclosed one.
  const Case cases[] = {
      {" /a\\/b/", T::kREGEX, "a/b"},
      {" /a\\\\/b/", T::kREGEX, "a\\/b"},
      {" /\\d+\\./", T::kREGEX, "\\d+\\."},
      {" /open", T::kBADREGEX, ""},
      {" /line\n/", T::kBADREGEX, ""},
      {" /x\\", T::kBADREGEX, ""},
      {" x/", T::kBADREGEX, ""},
  };
  for (const Case& c : cases) {
    Scanner s(c.text);
    std::string scratch;
    // The leading space is taken first, so that the regex starts at character 1 and has a
    // character before it to report.
    ASSERT_EQ(s.Scan(scratch).tok, T::kWS);
    const Lexeme l = s.ScanRegex(scratch);
    EXPECT_EQ(l.tok, c.tok) << c.text;
    EXPECT_EQ(l.lit, c.lit) << c.text;
    // Failures carry the same position as successes, even when the opening slash is absent.
    EXPECT_EQ(l.pos, (Pos{0, 0})) << c.text;
  }
}

// The tokens are a, a space and b, which fill the three slots of the ring.
TEST(ScannerTest, RingPushesBackThreeOldestFirst) {
  BufScanner b("a b c");
  EXPECT_EQ(b.Scan().lit, "a");
  b.Scan();
  EXPECT_EQ(b.Scan().lit, "b");
  b.Unscan();
  // After one push-back the current token is the one before b, the space.
  EXPECT_EQ(b.Curr().tok, T::kWS);
  b.Unscan();
  b.Unscan();
  // With three tokens pushed back, Scan lowers the count to 2 and reads slot (i_ + 1) % 3, the
  // oldest one, so the tokens come back in their first order.
  EXPECT_EQ(b.Scan().lit, "a");
  EXPECT_EQ(b.Scan().tok, T::kWS);
  EXPECT_EQ(b.Scan().lit, "b");
  // A pushed-back token comes back unchanged from ScanRegex.
  b.Unscan();
  EXPECT_EQ(b.ScanRegex().lit, "b");
  // Decoded literals stay valid while their slot is not refilled.
  BufScanner d("'x\\ny' \"p\\\"q\"");
  // A reference into the ring, not a copy. Both quoted texts are decoded and so live in the
  // scratch strings of their slots; the three scans here use three different slots, and a fourth
  // would refill this one.
  const Lexeme& first = d.Scan();
  d.Scan();
  const Lexeme& third = d.Scan();
  EXPECT_EQ(first.lit, "x\ny");
  EXPECT_EQ(third.lit, "p\"q");
}

// CRLF peeks as a single LF however often it is asked for, and Scan then takes both bytes as one
// whitespace token, so the next peek gives x. After the last character the peek gives 0.
TEST(ScannerTest, PeekRuneDoesNotConsume) {
  Scanner s("\r\nx");
  EXPECT_EQ(s.PeekRune(), U'\n');
  EXPECT_EQ(s.PeekRune(), U'\n');
  std::string scratch;
  EXPECT_EQ(s.Scan(scratch).tok, T::kWS);
  EXPECT_EQ(s.PeekRune(), U'x');
  EXPECT_EQ(s.Scan(scratch).lit, "x");
  EXPECT_EQ(s.PeekRune(), 0U);
}

// Each case also checks what is left in the source, since a caller goes on reading from there.
TEST(ScanTextTest, StringsDelimitedTextsAndWords) {
  // The rest column shows how much a failure consumes: a line end inside a string is taken,
  // leaving "d", while a bad escape stops right after its two characters, leaving "b'", and is
  // itself the returned text. Empty input counts as a bad string.
  const struct {
    const char* text;
    const char* want;
    // Points at the error object that the accessor refers to; nullptr is compared as a
    // default-constructed Error.
    const errors::Error* err;  // nullptr: none
    const char* rest;
  } strings[] = {
      {"'it\\'s' x", "it's", nullptr, " x"},     {"\"a\\nb\"", "a\nb", nullptr, ""},
      {"'abc\nd", "abc", &ErrBadString(), "d"},  {"'ab", "ab", &ErrBadString(), ""},
      {"'a\\tb'", "\\t", &ErrBadEscape(), "b'"}, {"", "", &ErrBadString(), ""},
  };
  for (const auto& c : strings) {
    TextRuneSource r(c.text);
    const Scanned s = ScanString(r);
    EXPECT_EQ(s.text, c.want) << c.text;
    EXPECT_EQ(s.err, c.err == nullptr ? errors::Error() : *c.err) << c.text;
    EXPECT_EQ(r.Rest(), c.rest) << c.text;
  }
  // Maps the character after a backslash to the character it stands for.
  const std::map<char32_t, char32_t> slash = {{U'/', U'/'}};
  TextRuneSource re("/a\\/b\\\\/c/x");
  // The last argument set to true keeps unknown escapes as written: the first backslash of the
  // pair after b stays, and the second escapes the slash. The closing slash is consumed, so only x
  // is left.
  const Scanned d = ScanDelimited(re, U'/', U'/', slash, true);
  EXPECT_EQ(d.text, "a/b\\/c");
  EXPECT_TRUE(d.err.ok());
  EXPECT_EQ(re.Rest(), "x");
  TextRuneSource strict("/a\\qb/");
  // With the last argument false, an escape that is not in the map is an error.
  EXPECT_EQ(ScanDelimited(strict, U'/', U'/', slash, false).err, ErrBadEscape());
  TextRuneSource wrong("x/");
  EXPECT_EQ(ScanDelimited(wrong, U'/', U'/', slash, true).err.Text(), "expected /; found x");
  TextRuneSource line("/a\nb/");
  EXPECT_EQ(ScanDelimited(line, U'/', U'/', slash, true).err.Text(),
            "delimited text contains new line");
  TextRuneSource open("/ab");
  // The text read before the end of input is still handed back when the closing slash never comes.
  EXPECT_EQ(ScanDelimited(open, U'/', U'/', slash, true).text, "ab");
  TextRuneSource word("ab_1+c");
  // The word ends before the first character that cannot belong to it, and that character stays in
  // the source.
  EXPECT_EQ(ScanBareIdent(word), "ab_1");
  EXPECT_EQ(word.Rest(), "+c");
}

}  // namespace
}  // namespace rivezara::rorozeze
