/*
 * Checks evaluation end to end: expression texts are parsed, evaluated against a fixed set of
 * named values, and the results compared as strings that carry the kind as well as the value.
 * Trees that are easier to build by hand, such as a text to the right of =~ or a thousand nested
 * levels, come from the test builders. A recording valuer covers calls and values handed over
 * through the scratch slot.
 */
#include "rorozeze/eval.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "rorozeze/parser.h"
#include "rorozeze/test_nodes.h"

namespace rivezara::rorozeze {
namespace {

using namespace test_nodes;  // NOLINT: test builders

constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr uint64_t kUMax = std::numeric_limits<uint64_t>::max();

// Shared by the tests and built once. It holds values of kinds without rules (`t`, `d`, `i32`) and
// an explicit absent value, `none`; the name `missing` is deliberately not in the map, so the rows
// cover both forms of absence.
const MapValuer& Fixture() {
  static const MapValuer v(MapValuer::Map{
      {"neg", int64_t{-1}},
      {"min", kMin},
      {"u0", uint64_t{0}},
      {"u1", uint64_t{1}},
      {"u5", uint64_t{5}},
      {"umax", kUMax},
      {"f", 1.5},
      {"nan", std::numeric_limits<double>::quiet_NaN()},
      {"s", std::string("abc")},
      {"b", true},
      {"none", std::monostate()},
      {"t", time::Time::FromUnixNano(1)},
      {"d", std::chrono::nanoseconds(5)},
      {"i32", int32_t{3}},
  });
  return v;
}

// Records a failure and returns null on a parse error, so the caller can carry on; evaluating null
// gives "none".
ExprPtr Parse(std::string_view text) {
  auto e = ParseExpr(text);
  if (!e.ok()) ADD_FAILURE() << text << ": " << e.error().Text();
  return e.ok() ? *std::move(e) : nullptr;
}

// The kind comes first in the text so that int 0, uint 0 and float 0.000 stay distinct; comparing
// bare numbers would miss a result of the wrong kind.
struct Shower {
  std::string operator()(std::monostate) const { return "none"; }
  std::string operator()(bool b) const { return b ? "true" : "false"; }
  std::string operator()(int64_t x) const { return "int " + std::to_string(x); }
  std::string operator()(uint64_t x) const { return "uint " + std::to_string(x); }
  std::string operator()(double x) const {
    // NaN is unequal to itself, so it is given a fixed text that can be compared.
    return std::isnan(x) ? "float NaN" : "float " + NumberLiteral(x).String();
  }
  std::string operator()(const std::string& s) const { return "text " + s; }
  std::string operator()(const time::Time& t) const { return "time " + t.FormatRFC3339Nano(); }
  std::string operator()(const RegexPtr& r) const { return "regex " + r->Pattern(); }
  // Takes the alternatives without an overload above. For int32_t it is an exact match and wins
  // over a conversion to int64_t, so `i32` shows as "other", not as an int.
  std::string operator()(const auto&) const { return "other"; }
};

std::string Show(const Value& v) { return std::visit(Shower{}, v); }

TEST(EvalTest, Table) {
  const struct {
    std::string_view expr;
    std::string_view value;
    // Left out in most rows; the rows with true repeat an expression to show both kinds of
    // division, such as 7 / 2 as int 3 and as float 3.500.
    bool float_division = false;
  } cases[] = {
      // Integers: wrapping, division and remainder rules.
      {"7 / 2", "int 3"},
      {"7 / 2", "float 3.500", true},
      {"7 / 0", "int 0"},
      {"7 / 0", "float 0.000", true},
      {"-7 / 2", "int -3"},
      {"-7 % 2", "int -1"},
      {"min / -1", "int -9223372036854775808"},
      {"min % -1", "int 0"},
      {"7 % -1", "int 0"},
      {"7 % 0", "int 0"},
      {"9223372036854775807 + 1", "int -9223372036854775808"},
      {"min - 1", "int 9223372036854775807"},
      {"min * -1", "int -9223372036854775808"},
      {"6 & 3", "int 2"},
      {"6 | 3", "int 7"},
      {"6 ^ 3", "int 5"},
      {"2 <= 2", "true"},
      {"(1 + 2) * 3", "int 9"},
      // Floats.
      {"7.0 / 0", "float 0.000"},
      {"7.0 % 0", "float NaN"},
      {"7 / 2.0", "float 3.500"},
      {"7.5 % 2", "float 1.500"},
      {"f * 2", "float 3.000"},
      {"f + u1", "float 2.500"},
      {"nan = nan", "false"},
      {"nan != nan", "true"},
      {"1.5 = 'x'", "false"},
      {"1.5 + 'x'", "none"},
      {"1.5 & 1", "none"},
      // Signed against unsigned.
      {"neg < u0", "true"},
      {"neg > u0", "false"},
      {"neg = umax", "true"},
      {"u5 > neg", "true"},
      {"u5 <= neg", "false"},
      {"neg + u1", "uint 0"},
      {"u1 - u5", "uint 18446744073709551612"},
      {"u5 / 0", "uint 0"},
      {"u5 % u0", "uint 0"},
      {"u5 * 2", "uint 10"},
      {"u5 & 4", "uint 4"},
      {"umax + 1", "uint 0"},
      {"u5 = 5", "true"},
      // Booleans and absent values.
      {"none = 1", "false"},
      {"none != 1", "false"},
      {"none + 1", "none"},
      {"none AND true", "false"},
      {"true OR none", "true"},
      {"missing AND true", "false"},
      {"true AND false", "false"},
      {"true ^ false", "true"},
      {"true = b", "true"},
      {"true + true", "none"},
      {"true < false", "false"},
      {"b", "true"},
      // Texts.
      {"'a' < 'b'", "false"},
      {"'a' + 'b'", "none"},
      {"s =~ /b/", "true"},
      {"s =~ /^b/", "false"},
      {"s !~ /x/", "true"},
      {"s = 'abc'", "true"},
      {"s != 'abd'", "true"},
      {"'abc' != 1", "false"},
      // Kinds without rules.
      {"t > '1970-01-01T00:00:00Z'", "false"},
      {"d + d", "none"},
      {"i32 + 1", "none"},
      {"i32", "other"},
      {"t", "time 1970-01-01T00:00:00.000000001Z"},
      {"10s", "none"},
      {"mean(f)", "none"},
      {"missing", "none"},
  };
  for (const auto& c : cases) {
    auto e = Parse(c.expr);
    // Parse has already recorded the failure, so the remaining rows still run.
    if (e == nullptr) continue;
    ValuerEval eval{&Fixture(), c.float_division};
    EXPECT_EQ(Show(eval.Eval(e.get())), c.value) << c.expr;
  }
}

TEST(EvalTest, RegexOperandsAndValues) {
  ValuerEval eval{&Fixture()};
  // A text on the right of =~ (only hand-built trees have one) matches nothing.
  EXPECT_FALSE(eval.EvalBool(Bin(Token::kEQREGEX, Str("abc"), Str("b")).get()));
  // The text "x" does not match "abc", yet !~ is false: without a regex on the right, neither
  // operator holds.
  EXPECT_FALSE(eval.EvalBool(Bin(Token::kNEQREGEX, Str("abc"), Str("x")).get()));
  EXPECT_EQ(Show(eval.Eval(Re("a/b").get())), "regex a/b");
  EXPECT_EQ(Show(eval.Eval(nullptr)), "none");

  // The regex comes from a valuer here, so it reaches the operand through Operand::Set instead of
  // through the literal's case in Eval.
  MapValuer with_regex({{"re", *Regex::Compile("^ab")}});
  ValuerEval by_value{&with_regex};
  EXPECT_TRUE(by_value.EvalBool(Bin(Token::kEQREGEX, Str("abc"), Ref("re")).get()));
}

TEST(EvalTest, EvalBool) {
  ValuerEval eval{&Fixture()};
  // The result is int 2; a nonzero number does not count as true.
  EXPECT_FALSE(eval.EvalBool(Parse("1 + 1").get()));
  EXPECT_TRUE(eval.EvalBool(Parse("b").get()));
  // Every part holds: the texts are equal, 1.5 > 1, -1 lies below unsigned 0, and "abc" ends in c.
  EXPECT_TRUE(eval.EvalBool(Parse("s = 'abc' AND (f > 1 OR neg < u0) AND s =~ /c$/").get()));
  ValuerEval none;
  EXPECT_FALSE(none.EvalBool(Parse("b").get())) << "a null valuer holds nothing";
}

// Answers `x` by writing into the scratch value, the case in which the evaluator has to move the
// result aside before the slot is used again.
struct RecordingCalls final : CallValuer {
  const rorozeze::Value* Value(std::string_view name, rorozeze::Value& scratch) const override {
    if (name != "x") return nullptr;
    scratch = int64_t{4};
    return &scratch;
  }
  bool Call(std::string_view name, std::span<const rorozeze::Value> args,
            rorozeze::Value& out) const override {
    // Recorded before the name is checked, so a refused call appears in the list too.
    calls.push_back(std::string(name) + "/" + std::to_string(args.size()));
    if (name == "unknown") return false;
    // A single argument must be an int64_t, or std::get throws; it is multiplied by 10. Any other
    // argument count gives 7.
    out = static_cast<int64_t>(args.size() == 1 ? std::get<int64_t>(args[0]) * 10 : 7);
    return true;
  }
  // Mutable because Call is const in the interface.
  mutable std::vector<std::string> calls;
};

TEST(EvalTest, Calls) {
  RecordingCalls calls;
  ValuerEval eval{&calls};
  EXPECT_EQ(Show(eval.Eval(Parse("now()").get())), "int 7");
  // x gives 4, the call turns it into 40, and adding 1 gives 41.
  EXPECT_EQ(Show(eval.Eval(Parse("f(x) + 1").get())), "int 41");
  EXPECT_EQ(Show(eval.Eval(Parse("unknown()").get())), "none");
  // One entry per call, in order of evaluation, with the argument count: each call ran exactly
  // once.
  EXPECT_THAT(calls.calls, ::testing::ElementsAre("now/0", "f/1", "unknown/0"));

  NowValuer now(time::Time::FromUnixNano(42));
  EXPECT_EQ(Show(ValuerEval{&now}.Eval(Parse("now()").get())),
            "time 1970-01-01T00:00:00.000000042Z");
  // The fixture comes first but answers no calls, so now() is served by the second valuer while
  // `f` still comes from the first.
  MultiValuer multi({&Fixture(), &now});
  EXPECT_EQ(Show(ValuerEval{&multi}.Eval(Parse("now()").get())),
            "time 1970-01-01T00:00:00.000000042Z");
  EXPECT_EQ(Show(ValuerEval{&multi}.Eval(Parse("f").get())), "float 1.500");
}

// Even steps add a pair of parentheses and odd steps add 1. Of the 1000 steps 500 are additions,
// so starting from 1 the sum is 501; the recursion has to go through every level to reach it.
TEST(EvalTest, ThousandLevels) {
  ExprPtr e = Int(1);
  for (int i = 0; i < 1000; ++i) {
    e = i % 2 == 0 ? Paren(std::move(e)) : Bin(Token::kADD, std::move(e), Int(1));
  }
  EXPECT_EQ(Show(ValuerEval{&Fixture()}.Eval(e.get())), "int 501");
}

}  // namespace
}  // namespace rivezara::rorozeze
