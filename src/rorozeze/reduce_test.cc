/*
 * Checks constant folding mostly through text: Fold parses an expression, reduces it with a chosen
 * valuer and prints the result for comparison. Tables cover the rules by operand kind and the
 * results that must not fold, and a recording valuer shows which calls are offered. A generator of
 * random expressions then checks that printed results parse back to the same tree, and the last
 * test folds very deep trees.
 */
#include "rorozeze/reduce.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <string>

#include "rorozeze/expr.h"
#include "rorozeze/literal.h"
#include "rorozeze/parser.h"
#include "rorozeze/test_nodes.h"
#include "rorozeze/test_shape.h"

namespace rivezara::rorozeze {
namespace {

using namespace test_nodes;  // NOLINT: test builders

// Values for references: kinds with and without a literal.
const MapValuer& Fixture() {
  // Built once and shared, so tests can pass its address around freely. The absent, unsigned and
  // non-finite entries are there because they have no literal that a fold could use.
  static const MapValuer v(MapValuer::Map{
      {"n", std::monostate()},
      {"u", uint64_t{3}},
      {"i", int64_t{5}},
      {"min", std::numeric_limits<int64_t>::min()},
      {"dmin", std::chrono::nanoseconds(std::numeric_limits<int64_t>::min())},
      {"big", 1e300},
      {"nan", std::numeric_limits<double>::quiet_NaN()},
      {"infinity", -std::numeric_limits<double>::infinity()},
      {"host", std::string("a")},
      {"yes", true},
  });
  return v;
}

// A zone five hours east of UTC.
struct EastZone final : ZoneValuer {
  // Knows no names, so a case that uses this valuer can differ from one without a valuer through
  // the zone alone.
  const rorozeze::Value* Value(std::string_view, rorozeze::Value&) const override {
    return nullptr;
  }
  // The offset is in seconds, 18000 for five hours.
  std::optional<time::Zone> Zone() const override { return time::Zone::Fixed("", 5 * 3600); }
};

// A parse error comes back as text, so a mistyped case fails its comparison with the reason shown
// instead of crashing on a missing tree.
std::string Fold(std::string_view text, const Valuer* valuer) {
  auto e = ParseExpr(text);
  if (!e.ok()) return "parse error: " + e.error().Text();
  // Printed before folding so that a change to the input tree shows up afterwards.
  const std::string before = (*e)->String();
  ExprPtr out = Reduce(e->get(), valuer);
  EXPECT_EQ((*e)->String(), before) << "the input is never changed";
  return out == nullptr ? "null" : out->String();
}

TEST(ReduceTest, Table) {
  // Midnight on 2020-01-01 in this zone is 19:00 UTC on the day before. The same comparison is
  // therefore true with this valuer and false without one.
  const EastZone east;
  const Valuer* const none = nullptr;
  const Valuer* const map = &Fixture();
  // The expected text also fixes the kind of literal: an integer prints as 7 and a number with
  // decimals, as 3.500. Names such as min and dmin come from the fixture, so rows using them need
  // map; with none they would stay references.
  const struct {
    std::string_view expr;
    const Valuer* valuer;
    std::string_view folded;
  } cases[] = {
      {"1 + 2 * 3", none, "7"},
      {"(1 + 2)", none, "3"},
      {"(a + 1)", none, "(a + 1)"},
      {"((a))", none, "a"},
      {"(1 + 2) * a", none, "3 * a"},
      // Integers.
      {"7 / 2", none, "3.500"},
      {"7 / 0", none, "0.000"},
      {"7 % 0", none, "0"},
      {"-7 % 2", none, "-1"},
      {"min % -1", map, "0"},
      {"min / -1", map, "9223372036854775808.000"},
      {"9223372036854775807 + 1", none, "-9223372036854775808"},
      {"min - 1", map, "9223372036854775807"},
      {"6 & 3", none, "2"},
      {"6 ^ 3 = 5", none, "true"},
      {"1 & 2.5", none, "1.000 & 2.500"},
      {"1 + 'x'", none, "1 + 'x'"},
      // Unsigned against signed.
      {"-1 < 18446744073709551615", none, "true"},
      {"-1 = 18446744073709551615", none, "true"},
      {"18446744073709551615 > -1", none, "true"},
      {"18446744073709551615 + 1", none, "0"},
      {"18446744073709551615 & 1", none, "18446744073709551615 & 1"},
      {"18446744073709551615 / 0", none, "0"},
      // Numbers.
      {"1.5 + 1", none, "2.500"},
      {"1.0 / 0", none, "0.000"},
      {"7.5 % 2", none, "1.500"},
      {"1.5 < 2.5", none, "true"},
      // Durations and times.
      {"1h * 2", none, "2h"},
      {"1h / 0", none, "0s"},
      {"1h * 1.5", none, "1h"},
      {"1h / 0.5", none, "0s"},
      {"1h / 2.5", none, "30m"},
      {"1h + 1", none, "1h + 1"},
      {"1h + 30m", none, "90m"},
      {"1h > 30m", none, "true"},
      {"dmin / -1", map, "-9223372036854775808ns"},
      {"dmin * -1", map, "-9223372036854775808ns"},
      {"1ns * big", map, "-9223372036854775808ns"},
      {"0 + 10s", none, "'1970-01-01T00:00:10Z'"},
      {"10 - 10ns", none, "'1970-01-01T00:00:00Z'"},
      {"'2020-01-02' - '2020-01-01'", none, "1d"},
      {"'2020-01-01' < '2020-01-02'", none, "true"},
      {"'2020-01-01' + 1h", none, "'2020-01-01T01:00:00Z'"},
      {"'2020-01-01T00:00:00Z' - 1d", none, "'2019-12-31T00:00:00Z'"},
      {"1d + '2020-01-01'", none, "'2020-01-02T00:00:00Z'"},
      {"'2020-01-01' + 1", none, "'2020-01-01T00:00:00.000000001Z'"},
      {"'2020-01-01' > 0", none, "'2020-01-01' > 0"},
      {"'0001-01-01' - '9999-01-01'", none, "-9223372036854775808ns"},
      {"'9999-01-01' - '0001-01-01'", none, "9223372036854775807ns"},
      // Texts.
      {"'a' + 'b'", none, "'ab'"},
      {"'abc' < 'abd'", none, "'abc' < 'abd'"},
      {"'2020-01-01' = '2020-01-01T00:00:00Z'", none, "true"},
      {"'2020-01-01x' = '2020-01-01x'", none, "true"},
      {"'a' != 'b'", none, "true"},
      {"'2020-01-01' = '2019-12-31T19:00:00Z'", &east, "true"},
      {"'2020-01-01' = '2019-12-31T19:00:00Z'", none, "false"},
      // AND and OR short cuts, whatever the other side.
      {"x AND false", none, "false"},
      {"x OR true", none, "true"},
      {"true AND x", none, "x"},
      {"false OR x", none, "x"},
      {"x AND y", none, "x AND y"},
      {"1 = 1 AND host = 'a'", map, "true"},
      {"host = 'b' OR x > 1", map, "x > 1"},
      // References and nil.
      {"i + 1", map, "6"},
      {"u", map, "nil"},
      {"n = n", map, "false"},
      {"n != n", map, "false"},
      {"n > n", map, "nil > nil"},
      {"1 + n", map, "false"},
      {"'a' + n", map, "'a' + nil"},
      {"'a' = n", map, "false"},
      {"18446744073709551615 = n", map, "18446744073709551615 = nil"},
      {"yes = true", map, "true"},
      {"x::tag", map, "x::tag"},
      {"x::tag = 'a'", none, "x::tag = 'a'"},
      // Calls fold only through a call valuer.
      {"now() - 1h", none, "now() - 1h"},
      {"now() - 1h", map, "now() - 1h"},
      {"count(1 + 1)", none, "count(2)"},
      // Nodes without rules are copied.
      {"host =~ /a\\/b/", none, "host =~ /a\\/b/"},
      {"*", none, "*"},
  };
  // The expression is added to the message, as the rows share this one line.
  for (const auto& c : cases) EXPECT_EQ(Fold(c.expr, c.valuer), c.folded) << c.expr;
}

// NaN and the infinities have no literal text that reads back ("NaN" is a field, "+Inf" the
// INF keyword): a fold that would give one keeps what was written.
TEST(ReduceTest, NonFiniteResultsAreNotFolded) {
  // Written out in digits. The largest double is about 1.8e308, so doubling this value or
  // multiplying it by 10 overflows to infinity.
  const std::string big = "1" + std::string(308, '0') + ".0";  // 1e308
  // The double nearest to 1e308 is not a 1 followed by zeros, so the expected digits are taken
  // from the printer and not from the typed text.
  const std::string b = Num(1e308)->String();                  // its exact digits
  const std::string b300 = Num(1e300)->String();
  // A kept operation also stops the folds above it. In the difference of two overflowing products
  // each product stays, so no infinity minus infinity is ever computed. In the sum compared with
  // 1, the left side is no longer a literal, so the comparison is kept as well. The final row
  // shows that OR true still decides over such a side.
  const struct {
    std::string expr;
    const Valuer* valuer;
    std::string folded;
  } cases[] = {
      {big + " * 10", nullptr, b + " * 10"},
      {"-" + big + " * 10.5", nullptr, "-" + b + " * 10.500"},
      {"v != (" + big + " * 10 - " + big + " * 10)", nullptr,
       "v != (" + b + " * 10 - " + b + " * 10)"},
      {"18446744073709551615 * " + big, nullptr, "18446744073709551615 * " + b},
      {"7 * " + big, nullptr, "7 * " + b},
      {"0.0 % 0", nullptr, "0.000 % 0"},
      {"1.5 % 0.0", nullptr, "1.500 % 0.000"},
      {big + " + " + big + " < 1", nullptr, b + " + " + b + " < 1"},
      {"big * big", &Fixture(), b300 + " * " + b300},
      // References to such values stay references.
      {"nan", &Fixture(), "nan"},
      {"v = infinity", &Fixture(), "v = infinity"},
      {"nan != nan", &Fixture(), "nan != nan"},
      {"1ns * nan", &Fixture(), "1ns * nan"},
      // What folds to a finite value still folds.
      {big + " * 0.5", nullptr, Num(5e307)->String()},
      {big + " * 10 > 1 OR true", nullptr, "true"},
  };
  // Here a wrong fold would typically print a bare infinity or NaN in place of the operation.
  for (const auto& c : cases) EXPECT_EQ(Fold(c.expr, c.valuer), c.folded) << c.expr;
  // A NaN that a tree holds is still truncated as a duration factor.
  ExprPtr product = Bin(Token::kMUL, Dur(1), Num(std::numeric_limits<double>::quiet_NaN()));
  // The factor truncates to the minimum of int64_t, and 1 times that is the minimum again. The
  // tree is built by hand because no text parses to a NaN literal.
  EXPECT_EQ(Reduce(product.get(), nullptr)->String(), "-9223372036854775808ns");
}

// Answers now, unsigned and nan, refuses other calls, and notes each call it is offered, so a test
// can tell a refused call from one that was never offered.
struct RecordingCalls final : CallValuer {
  const rorozeze::Value* Value(std::string_view name, rorozeze::Value& scratch) const override {
    // While knows_x is false, x stays a reference, which makes a call over it ineligible for
    // folding.
    if (!knows_x || name != "x") return nullptr;
    // The value lives in the caller's scratch, and the pointer is good for as long as that is.
    scratch = int64_t{2};
    return &scratch;
  }
  bool Call(std::string_view name, std::span<const rorozeze::Value> args,
            rorozeze::Value& out) const override {
    // Recorded before the name is looked at, so refused calls are listed too, with their argument
    // count.
    calls.push_back(std::string(name) + "/" + std::to_string(args.size()));
    if (name == "now") {
      // 3600 seconds in nanoseconds, one hour after the epoch, so that now() - 1h lands exactly on
      // 1970-01-01T00:00:00Z.
      out = time::Time::FromUnixNano(3600'000'000'000);
      return true;
    }
    if (name == "unsigned") {
      // A successful answer of a kind without a literal, which has to come out as nil and not as a
      // kept call.
      out = uint64_t{1};
      return true;
    }
    if (name == "nan") {
      out = std::numeric_limits<double>::quiet_NaN();
      return true;
    }
    return false;
  }
  bool knows_x = false;
  // Mutable because Call is const.
  mutable std::vector<std::string> calls;
};

TEST(ReduceTest, CallValuer) {
  RecordingCalls calls;
  // The call folds first, then the subtraction; time is unknown to this valuer, so the comparison
  // itself stays.
  EXPECT_EQ(Fold("time > now() - 1h", &calls), "time > '1970-01-01T00:00:00Z'");
  EXPECT_EQ(Fold("count(x)", &calls), "count(x)");
  EXPECT_EQ(Fold("unsigned()", &calls), "nil");
  // The argument is folded to 2 although the call is kept.
  EXPECT_EQ(Fold("nan(1 + 1)", &calls), "nan(2)") << "a NaN answer keeps the call";
  EXPECT_THAT(calls.calls, ::testing::ElementsAre("now/0", "unsigned/0", "nan/1"))
      << "count(x) is not offered while x is a reference";
  calls.knows_x = true;
  // Drops the earlier records, so the next check sees just the one call.
  calls.calls.clear();
  // With x known, all four arguments are literals and the call is offered. It is refused, yet the
  // folded 2 stays in place of x.
  EXPECT_EQ(Fold("count(x, 1h, 'a', 1.5)", &calls), "count(2, 1h, 'a', 1.500)");
  EXPECT_THAT(calls.calls, ::testing::ElementsAre("count/4"));

  // Serves two purposes below: it answers now() with the epoch, and it gives the zone in which
  // texts are read.
  NowValuer now(time::Time::FromUnixNano(0), time::Zone::Fixed("", 5 * 3600));
  EXPECT_EQ(Fold("now() + 1h", &now), "'1970-01-01T01:00:00Z'");
  // Midnight at the epoch date, five hours east, is 19:00 UTC on the day before.
  EXPECT_EQ(Fold("'1970-01-01' = '1969-12-31T19:00:00Z'", &now), "true") << "zone of NowValuer";
  // Combines the fixture's values with the clock and zone, so one expression can need both.
  MultiValuer multi({&Fixture(), &now});
  // i is 5, so the left side runs 5 + 1, then 6 > 0, and becomes true. AND then drops it and
  // leaves the comparison with the folded now().
  EXPECT_EQ(Fold("i + 1 > 0 AND time < now()", &multi), "time < '1970-01-01T00:00:00Z'");
}

TEST(ReduceTest, AsLiteral) {
  EXPECT_EQ(AsLiteral(int64_t{-2})->String(), "-2");
  EXPECT_EQ(AsLiteral(2.5)->String(), "2.500");
  // The quote inside the text is escaped by a backslash when printed.
  EXPECT_EQ(AsLiteral(std::string("it's"))->String(), "'it\\'s'");
  EXPECT_EQ(AsLiteral(true)->String(), "true");
  // Sixty seconds in nanoseconds, printed in the larger unit.
  EXPECT_EQ(AsLiteral(std::chrono::nanoseconds(60'000'000'000))->String(), "1m");
  EXPECT_EQ(AsLiteral(time::Time::FromUnixNano(0))->String(), "'1970-01-01T00:00:00Z'");
  // An absent value, an unsigned one and the two 32-bit kinds; the index in the message tells
  // which of them failed.
  for (const Value& v : {Value(), Value(uint64_t{1}), Value(int32_t{1}), Value(1.5f)}) {
    EXPECT_TRUE(AsLiteral(v)->Is<NilLiteral>()) << v.index();
  }
}

// Random expressions over extreme literals, the fixture's references and every operator.
class ExprGenerator {
 public:
  // The depth bounds the recursion: at 0 an atom is returned. Above that, one draw in three still
  // ends early, which mixes short and long expressions.
  std::string Next(int depth) {
    if (depth == 0 || Pick(3) == 0) return Atom();
    // One draw in six gives parentheses, one a call, and the other four an operator between two
    // parts.
    switch (Pick(6)) {
      case 0:
        return "(" + Next(depth - 1) + ")";
      case 1:
        return "count(" + Next(depth - 1) + ")";
      default:
        // The parts are joined without parentheses, so the parser's precedence decides the
        // grouping, and the tree may differ from the order of generation.
        return Next(depth - 1) + " " + Of(kOperators) + " " + Next(depth - 1);
    }
  }

 private:
  static constexpr std::string_view kOperators[] = {"+",   "-",  "*", "/",  "%", "&",  "|", "^",
                                                    "AND", "OR", "=", "!=", "<", "<=", ">", ">="};
  // Limits of the signed, unsigned and duration ranges sit beside small values, zeros, dates and
  // plain text, so wrapping, zero divisors and failed conversions all have a chance to occur.
  static constexpr std::string_view kAtoms[] = {"0",
                                                "7",
                                                "-1",
                                                "9223372036854775807",
                                                "-9223372036854775808",
                                                "18446744073709551615",
                                                "0.5",
                                                "-2.25",
                                                "0.0",
                                                "0.0005",
                                                "1h",
                                                "-5m",
                                                "0s",
                                                "1ns",
                                                "9223372036854775807ns",
                                                "-9223372036854775808ns",
                                                "'2020-01-01'",
                                                "'2020-01-01T00:00:00.5Z'",
                                                "'a'",
                                                "true",
                                                "false",
                                                "v",
                                                "i",
                                                "min",
                                                "dmin",
                                                "big",
                                                "nan",
                                                "infinity",
                                                "host",
                                                "u",
                                                "n",
                                                "now()",
                                                "host =~ /a/"};

  // The distribution includes both ends, hence n - 1; n must be at least 1, or the subtraction
  // wraps.
  size_t Pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }
  template <size_t N>
  std::string Of(const std::string_view (&list)[N]) {
    return std::string(list[Pick(N)]);
  }
  std::string Atom() {
    if (Pick(12) == 0) return "1" + std::string(308, '0') + ".0";  // 1e308: sums overflow
    return Of(kAtoms);
  }

  // A fixed seed, so that a failure shows up again when the same build is run again.
  std::mt19937 rng_{31};
};

// Whatever folds, and with whichever valuer, the text of the result reads back as the same
// tree: no NaN, infinity or unreadable duration is ever printed.
TEST(ReduceTest, FoldedTextReadsBack) {
  const NowValuer now(time::Time::FromUnixNano(0), time::Zone::Fixed("", 5 * 3600));
  const MultiValuer both({&Fixture(), &now});
  // No values, values alone, and values together with a clock and a zone. The same text can fold
  // differently under each.
  const Valuer* const valuers[] = {nullptr, &Fixture(), &both};
  ExprGenerator gen;
  int folded_count = 0;
  for (int i = 0; i < 2000; ++i) {
    // At most four levels of nesting above the atoms.
    const std::string text = gen.Next(4);
    auto e = ParseExpr(text);
    // The generator does not promise valid text, so what the parser refuses is skipped.
    if (!e.ok()) continue;
    for (const Valuer* valuer : valuers) {
      const ExprPtr folded = Reduce(e->get(), valuer);
      const std::string printed = folded->String();
      auto back = ParseExpr(printed);
      ASSERT_TRUE(back.ok()) << text << " folded to " << printed << ": " << back.error().Text();
      // Parsing alone is not enough, because text can be valid and still read as another tree, as
      // a printed NaN would read as a field.
      ASSERT_EQ(Shape(back->get()), Shape(folded.get())) << text << " folded to " << printed;
      // Adds one when folding changed the printed text.
      folded_count += printed != (*e)->String();
    }
  }
  // Up to 6000 results are possible, three for each of 2000 texts. The floor keeps the test from
  // passing when nearly everything is skipped or left unchanged.
  EXPECT_GT(folded_count, 1000) << "the expressions exercise folding";
}

TEST(ReduceTest, ThousandLevels) {
  ExprPtr e = Int(1);
  for (int i = 0; i < 1000; ++i) {
    // Even steps add parentheses and odd steps add 1, so there are 500 additions on top of the
    // first 1, which makes 501.
    e = i % 2 == 0 ? Paren(std::move(e)) : Bin(Token::kADD, std::move(e), Int(1));
  }
  EXPECT_EQ(Reduce(e.get(), nullptr)->String(), "501");
  ExprPtr refs = Ref("x");
  for (int i = 0; i < 1000; ++i) {
    // The same nesting over references, where nothing can be computed and the whole depth must be
    // rebuilt.
    refs = i % 2 == 0 ? Paren(std::move(refs)) : Bin(Token::kADD, std::move(refs), Ref("y"));
  }
  // The innermost pair encloses just x and is dropped by folding. The other 499 pairs enclose a
  // sum and stay, so one replacement gives the expected text.
  std::string kept = refs->String();
  kept.replace(kept.find("(x)"), 3, "x");  // parentheses stay only around binary expressions
  EXPECT_EQ(Reduce(refs.get(), nullptr)->String(), kept);
}

}  // namespace
}  // namespace rivezara::rorozeze
