/*
 * Checks the exact text that expression, field and dimension nodes print, and the names, sort
 * orders and GROUP BY split derived from them. The trees are put together with the test_nodes
 * builders instead of being parsed, so a case can hold an out-of-range enum value or a null
 * expression. Expected results are written out as literals, which makes a change in quoting,
 * spacing or order show up as a failure here.
 */
#include "rorozeze/expr.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "rorozeze/field.h"
#include "rorozeze/test_nodes.h"

namespace rivezara::rorozeze {
namespace {

using namespace test_nodes;  // NOLINT: test builders
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Names are quoted when they are empty, are a keyword such as select, or hold a space or a quote;
// plain ones stay bare. Enum values outside their range still print: a type of 42 becomes
// "unknown", and a token of 500 has no text, which leaves the two spaces around the operator.
TEST(ExprTest, Text) {
  const struct {
    ExprPtr e;
    std::string_view text;
  } cases[] = {
      {Ref("host", DataType::Tag), "host::tag"},
      {Ref("value", DataType::AnyField), "value::field"},
      {Ref("v", static_cast<DataType>(42)), "v::unknown"},
      {Ref("my host"), "\"my host\""},
      {Ref("select"), "\"select\""},
      {Ref(""), "\"\""},
      {Ref("a\"b"), "\"a\\\"b\""},
      {std::make_unique<Wildcard>(), "*"},
      {std::make_unique<Wildcard>(Token::kFIELD), "*::field"},
      {std::make_unique<Wildcard>(Token::kTAG), "*::tag"},
      {Fn("mean", Ref("value")), "mean(value)"},
      {Fn("Weird Name", Ref("a"), Int(1)), "\"Weird Name\"(a, 1)"},
      {Fn("now"), "now()"},
      {Fn("distinct", Ref("v")), "distinct(v)"},
      {Fn("select", Ref("v")), "\"select\"(v)"},
      {std::make_unique<Distinct>("my field"), "DISTINCT \"my field\""},
      {std::make_unique<Distinct>("value"), "DISTINCT value"},
      {Bin(Token::kADD, Ref("a"), Bin(Token::kMUL, Ref("b"), Int(2))), "a + b * 2"},
      {Bin(Token::kAND, Bin(Token::kEQREGEX, Ref("host"), Re("^a/b")),
           Bin(Token::kGTE, Ref("time"), Str("2020-01-01"))),
       "host =~ /^a\\/b/ AND time >= '2020-01-01'"},
      {Paren(Bin(Token::kOR, Ref("a"), Ref("b"))), "(a OR b)"},
      {Bin(Token::kBITWISE_XOR, Ref("a"), Ref("b")), "a ^ b"},
      {Bin(static_cast<Token>(500), Ref("a"), Ref("b")), "a  b"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.e->String(), c.text);
}

TEST(ExprTest, FieldText) {
  EXPECT_EQ(Field(Fn("mean", Ref("value")), "m").String(), "mean(value) AS m");
  EXPECT_EQ(Field(Ref("v"), "my alias").String(), "v AS \"my alias\"");
  Fields fields;
  fields.push_back(std::make_unique<Field>(Ref("a")));
  fields.push_back(std::make_unique<Field>(Fn("max", Ref("b")), "top"));
  EXPECT_EQ(fields.String(), "a, max(b) AS top");
  // An empty list prints as nothing, with no stray separator.
  EXPECT_EQ(Fields().String(), "");
}

// Literals add nothing to a binary expression's name: a + b * 2 gives "a_b", and 1 + 2 gives an
// empty name.
TEST(ExprTest, ColumnNames) {
  struct {
    ExprPtr e;
    std::string alias;
    std::string_view name;
  } cases[] = {
      {Ref("v"), "", "v"},
      {Ref("v"), "alias", "alias"},
      {Fn("mean", Ref("x")), "", "mean"},
      {Bin(Token::kADD, Ref("a"), Bin(Token::kMUL, Ref("b"), Int(2))), "", "a_b"},
      {Bin(Token::kDIV, Fn("mean", Ref("x")), Fn("sum", Ref("y"))), "", "mean_sum"},
      {Bin(Token::kADD, Ref("a"), Paren(Bin(Token::kSUB, Fn("max", Ref("b")), Int(1)))), "",
       "a_max"},
      {Bin(Token::kADD, Int(1), Int(2)), "", ""},
      {Paren(Paren(Ref("x"))), "", "x"},
      {std::make_unique<Wildcard>(), "", ""},
      {std::make_unique<Distinct>("x"), "", ""},
      {Int(1), "", ""},
      {nullptr, "", ""},
  };
  // The loop variable is a mutable reference because each row gives up its tree to the Field.
  for (auto& c : cases) {
    // The text has to be taken before the move below empties c.e; the last row has no tree to
    // print.
    const std::string text = c.e ? c.e->String() : "null";
    EXPECT_EQ(Field(std::move(c.e), c.alias).Name(), c.name) << text;
  }
}

// Names() and AliasNames() both give five entries here, yet they do not line up by index. The
// string literal is left out of the first and is an empty entry in the second, while w * w counts
// twice in the first and once as "w_w" in the second.
TEST(ExprTest, FieldListNames) {
  Fields fields;
  fields.push_back(std::make_unique<Field>(Bin(Token::kADD, Fn("mean", Ref("x")), Int(1))));
  fields.push_back(std::make_unique<Field>(Ref("z"), "zed"));
  fields.push_back(std::make_unique<Field>(Fn("max", Ref("y"))));
  fields.push_back(std::make_unique<Field>(Str("lit")));
  fields.push_back(std::make_unique<Field>(Paren(Bin(Token::kMUL, Ref("w"), Ref("w")))));
  EXPECT_THAT(fields.Names(), ElementsAre("x", "z", "max", "w", "w"));
  EXPECT_THAT(fields.AliasNames(), ElementsAre("mean", "zed", "max", "", "w_w"));
  EXPECT_THAT(Fields().Names(), IsEmpty());

  fields.Sort();
  std::vector<std::string> sorted;
  for (const auto& f : fields) sorted.push_back(f->String());
  // The order follows Name(), not the printed text: "", "max", "mean", "w_w", "zed". That is why
  // 'lit' leads and (w * w) comes after mean(x) + 1.
  EXPECT_THAT(sorted, ElementsAre("'lit'", "max(y)", "mean(x) + 1", "(w * w)", "z AS zed"));
}

TEST(ExprTest, WalkNames) {
  EXPECT_THAT(WalkNames(Bin(Token::kADD, Fn("mean", Ref("x")), Fn("max", Ref("y"))).get()),
              ElementsAre("x", "y"));
  // A reference that is a direct argument of the outer call is reported, but one inside a nested
  // call is not.
  EXPECT_THAT(WalkNames(Fn("count", Fn("sum", Ref("x"))).get()), IsEmpty());
  // Repeated references are kept, once for each use.
  EXPECT_THAT(WalkNames(Paren(Bin(Token::kMUL, Ref("x"), Ref("x"))).get()), ElementsAre("x", "x"));
  EXPECT_THAT(WalkNames(Str("x").get()), IsEmpty());
  EXPECT_THAT(WalkNames(nullptr), IsEmpty());
}

TEST(ExprTest, Normalize) {
  // The arguments are taken by value and moved, since the nodes are uniquely owned. The comma fold
  // appends them left to right, so the list keeps the order in which they were written.
  auto dims = [](auto... exprs) {
    auto d = std::make_unique<Dimensions>();
    (d->push_back(std::make_unique<Dimension>(std::move(exprs))), ...);
    return d;
  };
  auto d = dims(Fn("time", Dur(10 * time::Minute)), Ref("host"), Ref("region"));
  EXPECT_EQ(d->String(), "time(10m), host, region");
  auto n = d->Normalize();
  EXPECT_EQ(n.interval, 10 * time::Minute);
  EXPECT_THAT(n.tags, ElementsAre("host", "region"));

  n = dims(Ref("host"))->Normalize();
  EXPECT_EQ(n.interval, 0);
  EXPECT_THAT(n.tags, ElementsAre("host"));

  // A later time dimension wins; one without a duration, wildcards and regexes are skipped.
  n = dims(Fn("time", Dur(time::Minute)), Fn("time", Dur(time::Hour)), Fn("time", Ref("x")),
           Fn("time"), std::make_unique<Wildcard>(), Re("^h"))
          ->Normalize();
  // The interval goes from one minute to one hour, and the time(x) and time() entries that follow
  // leave it alone.
  EXPECT_EQ(n.interval, time::Hour);
  EXPECT_THAT(n.tags, IsEmpty());
}

TEST(ExprTest, DistinctCall) {
  auto call = Distinct("v").NewCall();
  EXPECT_EQ(call->String(), "distinct(v)");
  // Stops the test here when the count is wrong, so the next line never indexes an empty list.
  ASSERT_EQ(call->args.size(), 1u);
  EXPECT_EQ(call->args[0]->As<VarRef>()->type, DataType::Unknown);
}

// References order by name first and by type second. The integer "a" is listed ahead of the float
// one on purpose, so that the type comparison has to swap them.
TEST(ExprTest, VarRefsSort) {
  VarRefs refs{VarRef("b", DataType::Tag), VarRef("a", DataType::Integer),
               VarRef("a", DataType::Float)};
  Sort(refs);
  std::vector<std::string> texts;
  for (const auto& r : refs) texts.push_back(r.String());
  EXPECT_THAT(texts, ElementsAre("a::float", "a::integer", "b::tag"));
  EXPECT_THAT(Strings(refs), ElementsAre("a", "a", "b"));
}

}  // namespace
}  // namespace rivezara::rorozeze
