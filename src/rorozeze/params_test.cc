/*
 * Checks how supplied parameter values turn into tokens and how those tokens behave inside a
 * query. The first test feeds values straight to BindValue and compares the token kind and text of
 * the result, failures included. The second hands a set of parameters to a Parser and compares the
 * printed expression, or the error text, with what the same query would give with literals written
 * in place.
 */
#include "rorozeze/params.h"

#include <gtest/gtest.h>

#include "rorozeze/parser.h"

namespace rivezara::rorozeze {
namespace {

// Starts from an empty map, so the result has exactly one entry, the only object shape that binds.
Param Obj(std::string key, Param v) {
  ParamObject o;
  o.emplace(std::move(key), std::move(v));
  return Param{std::move(o)};
}

// Token and text are compared separately because the text alone can be ambiguous: JSON "5" and
// "5.0" both give the text 5, but the point in the second makes it a NUMBER instead of an INTEGER.
// Object keys match by exact case, so "Integer" is an unknown type while "integer" binds.
TEST(BindValueTest, Table) {
  const struct {
    Param in;
    Token tok;
    std::string text;
  } cases[] = {
      {Param{std::string("cpu")}, Token::kSTRING, "cpu"},
      {Obj("identifier", Param{std::string("cpu")}), Token::kIDENT, "cpu"},
      {Obj("ident", Param{std::string("cpu")}), Token::kIDENT, "cpu"},
      {Obj("regex", Param{std::string("^c.*")}), Token::kREGEX, "^c.*"},
      {Param{JsonNumber{"5"}}, Token::kINTEGER, "5"},
      {Param{JsonNumber{"5.0"}}, Token::kNUMBER, "5"},
      {Param{JsonNumber{"-0.25"}}, Token::kNUMBER, "-0.25"},
      {Param{JsonNumber{"1e3"}}, Token::kBOUNDPARAM, "invalid integer 1e3"},
      {Param{JsonNumber{"99999999999999999999"}}, Token::kBOUNDPARAM,
       "integer 99999999999999999999 is out of range"},
      {Param{int64_t{-7}}, Token::kINTEGER, "-7"},
      {Param{0.5}, Token::kNUMBER, "0.5"},
      {Param{2.0}, Token::kNUMBER, "2"},
      {Param{1e21}, Token::kNUMBER, "1000000000000000000000"},
      {Param{1e-7}, Token::kNUMBER, "0.0000001"},
      {Param{true}, Token::kTRUE, ""},
      {Param{false}, Token::kFALSE, ""},
      {Obj("float", Param{JsonNumber{"5"}}), Token::kNUMBER, "5"},
      {Obj("number", Param{int64_t{5}}), Token::kNUMBER, "5"},
      {Obj("int", Param{JsonNumber{"5.5"}}), Token::kBOUNDPARAM,
       "integer literal must be an integer value"},
      {Obj("integer", Param{int64_t{3}}), Token::kINTEGER, "3"},
      {Obj("ident", Param{int64_t{5}}), Token::kBOUNDPARAM, "identifier must be a string value"},
      {Obj("regex", Param{true}), Token::kBOUNDPARAM, "regex literal must be a string value"},
      {Obj("float", Param{std::string("x")}), Token::kBOUNDPARAM,
       "number literal must be a float value"},
      {Obj("string", Param{std::string("x")}), Token::kSTRING, "x"},
      {Obj("string", Param{1.5}), Token::kBOUNDPARAM, "string literal must be a string value"},
      {Obj("duration", Param{int64_t{3'600'000'000'000}}), Token::kDURATIONVAL, "1h"},
      {Obj("duration", Param{JsonNumber{"90000000000"}}), Token::kDURATIONVAL, "90s"},
      {Obj("duration", Param{int64_t{0}}), Token::kDURATIONVAL, "0s"},
      {Obj("duration", Param{std::string("abc")}), Token::kDURATIONVAL, "abc"},
      {Obj("duration", Param{1.5}), Token::kBOUNDPARAM,
       "duration literal must be a string or integer value"},
      {Obj("Integer", Param{int64_t{1}}), Token::kBOUNDPARAM, "unknown bind object type: Integer"},
      {Param{ParamObject{}}, Token::kBOUNDPARAM,
       "bound object parameter value must have exactly one entry"},
      {Param{ParamList{}}, Token::kBOUNDPARAM, "unable to bind parameter with type list"},
      {Param{}, Token::kBOUNDPARAM, "unable to bind parameter with type null"},
  };
  for (const auto& c : cases) {
    const BoundValue v = BindValue(c.in);
    EXPECT_EQ(v.TokenType(), c.tok) << c.text;
    EXPECT_EQ(v.Text(), c.text);
  }
  // Each entry would bind on its own; together they are refused, and neither is preferred.
  ParamObject two;
  two.emplace("int", Param{int64_t{1}});
  two.emplace("string", Param{std::string("x")});
  EXPECT_EQ(BindValue(Param{two}).Text(),
            "bound object parameter value must have exactly one entry");
}

// A placeholder parses as the literal it stands for.
TEST(BindValueTest, PlaceholdersScanAsTheirValues) {
  Params params;
  params.emplace("n", Param{int64_t{5}});
  params.emplace("s", Param{std::string("cpu")});
  params.emplace("id", Obj("identifier", Param{std::string("host")}));
  params.emplace("re", Obj("regex", Param{std::string("^a/b$")}));
  params.emplace("d", Obj("duration", Param{std::string("5m")}));
  // A list cannot be bound, yet the other cases run with this same set and pass: the error shows
  // up only in a query that names $bad.
  params.emplace("bad", Param{ParamList{}});
  const struct {
    const char* text;
    // In the last case the placeholder starts at index 5 of the text and errors count from 1,
    // hence char 6; the error quotes the bound text, not $s.
    const char* want;  // the printed expression, or the error
  } cases[] = {
      {"$id = $s AND x > $n", "host = 'cpu' AND x > 5"},
      {"$id =~ $re", "host =~ /^a\\/b$/"},
      {"time > now() - $d", "time > now() - 5m"},
      {"x + $missing", "missing parameter: missing"},
      {"x + $", "empty bound parameter"},
      {"x + $bad", "unable to bind parameter with type list"},
      {"x =~ $s", "found cpu, expected regex at line 1, char 6"},
  };
  for (const auto& c : cases) {
    Parser p(c.text);
    p.SetParams(params);
    auto e = p.ParseExpr();
    // Printing the tree shows the substitution: the bound pattern ^a/b$ comes back between slashes
    // with its inner slash escaped.
    EXPECT_EQ(e.ok() ? (*e)->String() : e.error().Text(), c.want) << c.text;
  }
  // Without parameters a placeholder stays one.
  Parser p("$n");
  EXPECT_EQ(p.Scan().lit, "$n");
}

}  // namespace
}  // namespace rivezara::rorozeze
