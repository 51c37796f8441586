// SELECT preparation: deep copies, output column names, folding, wildcard tests, the time
// range and time fields.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/hash/test_colliding_keys.h"
#include "rorozeze/expr.h"
#include "rorozeze/literal.h"
#include "rorozeze/select.h"
#include "rorozeze/test_select.h"
#include "rorozeze/valuer.h"

namespace rivezara::rorozeze {
namespace {

using test_nodes::ParseSelect;

// The parse result is dereferenced unchecked, so the text must be a valid RFC 3339 time.
time::Time At(std::string_view rfc3339) { return *time::ParseRFC3339(rfc3339); }

// The query uses each clause that prints, written exactly as String() prints it, so one text
// comparison covers the whole tree.
TEST(SelectCloneTest, CopyIsIndependent) {
  constexpr std::string_view kText =
      "SELECT mean(value) AS m INTO db2.rp.out FROM db1..cpu, /^mem/, "
      "(SELECT max(v) FROM disk WHERE v > 1) WHERE host = 'a' GROUP BY time(10m), host "
      "fill(1.5) ORDER BY time DESC LIMIT 10 OFFSET 2 SLIMIT 3 SOFFSET 4 TZ('UTC')";
  auto s = ParseSelect(kText);
  // These members do not show in the printed text, so the copy needs a check of its own for them.
  s->time_alias = "ts";
  s->omit_time = true;
  s->strip_name = true;
  s->emit_name = "e";
  s->dedupe = true;
  s->is_raw_query = true;

  auto c = s->Clone();
  EXPECT_EQ(c->String(), kText);
  EXPECT_EQ(c->time_alias, "ts");
  EXPECT_TRUE(c->omit_time && c->strip_name && c->dedupe && c->is_raw_query);
  EXPECT_EQ(c->emit_name, "e");
  // 10m is 600 seconds, here in nanoseconds.
  EXPECT_EQ(*c->GroupByInterval(), 600'000'000'000);

  // Changing every part of the copy leaves the original as it was.
  auto& sub = *(*c->sources)[2]->As<SubQuery>()->statement;
  // The nested statement is changed too: a subquery shared between the two trees would show up in
  // the original's text.
  sub.condition = std::make_unique<BooleanLiteral>(true);
  (*c->fields)[0]->expr->As<Call>()->name = "sum";
  (*c->dimensions)[1]->expr->As<VarRef>()->val = "region";
  c->condition->As<BinaryExpr>()->rhs = std::make_unique<StringLiteral>("b");
  c->target->measurement->name = "other";
  (*c->sources)[0]->As<Measurement>()->database = "db3";
  (*c->sort_fields)[0]->ascending = true;
  // A node still shared with the copy would carry one of the changes above into this text.
  EXPECT_EQ(s->String(), kText);
}

// A statement built by hand, without the parser, has no FROM clause; its copy must still offer a
// list that can be iterated.
TEST(SelectCloneTest, NoFromGivesAnEmptyList) {
  SelectStatement s;
  auto c = s.Clone();
  // Stops the test here on null, before the next line dereferences the pointer.
  ASSERT_NE(c->sources, nullptr);
  EXPECT_TRUE(c->sources->empty());
}

// Expected lists begin with the time column. In `bottom(value, host, 2), host` the call's tag
// argument takes `host` first, so the plain field after it becomes `host_1`. With INTO the tag
// arguments give no columns, and a literal has an empty name.
TEST(SelectColumnNamesTest, Deduplication) {
  const struct {
    std::string_view query;
    std::vector<std::string> names;
  } cases[] = {
      {"SELECT mean(v), mean(v), mean(v) FROM m", {"time", "mean", "mean_1", "mean_2"}},
      {"SELECT mean(v) AS mean_1, mean(v), mean(v) FROM m", {"time", "mean_1", "mean", "mean_2"}},
      {"SELECT mean(v) AS mean, mean(v) FROM m", {"time", "mean", "mean_1"}},
      // An alias is taken even when another column has it.
      {"SELECT a AS x, b AS x FROM m", {"time", "x", "x"}},
      // A suffix already in use is skipped; the next repeat goes on from there.
      {"SELECT v, v_1, v, v FROM m", {"time", "v", "v_1", "v_2", "v_3"}},
      // The time column is not a name in use.
      {"SELECT time, value FROM m", {"time", "time", "value"}},
      {"SELECT top(value, host, 3) FROM cpu", {"time", "top", "host"}},
      {"SELECT top(value, host, region, 2) FROM cpu", {"time", "top", "host", "region"}},
      {"SELECT bottom(value, host, 2), host FROM cpu", {"time", "bottom", "host", "host_1"}},
      {"SELECT top(value, host, region, 2) INTO x FROM cpu", {"time", "top"}},
      {"SELECT a + b, 1 FROM m", {"time", "a_b", ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseSelect(c.query)->ColumnNames(), c.names) << c.query;
}

// The alias renames the time column, but omit_time wins over it: with both set, no time column is
// left and the fields start at index 0.
TEST(SelectColumnNamesTest, TimeColumn) {
  auto s = ParseSelect("SELECT v FROM m");
  s->time_alias = "ts";
  EXPECT_EQ(s->ColumnNames(), (std::vector<std::string>{"ts", "v"}));
  s->omit_time = true;
  EXPECT_EQ(s->ColumnNames(), (std::vector<std::string>{"v"}));
}

// Column names made to share one std::hash cost what plain names of their length cost: a
// query cannot choose names that collide in the table of names taken. Under std::hash each
// such name passed every name before it.
TEST(SelectColumnNamesTest, CollidingNamesCostWhatPlainNamesCost) {
  // Each name is quoted and followed by a comma, so names must not hold a double quote themselves.
  auto statement = [](const std::vector<std::string>& names) {
    std::string text = "SELECT ";
    for (const std::string& n : names) text += '"' + n + "\",";
    // Overwrites the comma after the last name; `"a","b",` ends as `"a","b" ` and FROM can follow.
    text.back() = ' ';
    return ParseSelect(text + "FROM m");
  };
  // Both statements are parsed while the arguments are evaluated, so the measured callback runs
  // ColumnNames without the parser.
  const hash::Costs c =
      hash::CostsOf(statement(hash::PlainKeys(10000)), statement(hash::CollidingKeys(10000)),
                    [](const std::unique_ptr<SelectStatement>& s) {
                      // 10000 fields plus the time column. No name may be lost to a collision.
                      EXPECT_EQ(s->ColumnNames().size(), 10001u);
                    });
  // The limit is relative to plain names of the same number, not a fixed figure that would depend
  // on the machine.
  EXPECT_LT(c.colliding, 4 * c.plain) << c;
}

// With x = 5 the inner `x + 1` gives 6, `2 * 3` gives 6 and `5m + 5m` gives 10m. The select field
// `v + (1 + 1)` keeps its form because fields are not folded, and the condition loses its outer
// parentheses.
TEST(SelectReduceTest, FoldsConditionDimensionsAndSubqueries) {
  constexpr std::string_view kText =
      "SELECT v + (1 + 1) FROM (SELECT v FROM m WHERE v > x + 1) "
      "WHERE (v < 2 * 3 AND host = h) GROUP BY time(5m + 5m)";
  auto s = ParseSelect(kText);
  MapValuer valuer({{"x", int64_t{5}}, {"h", std::string("a")}});
  auto r = s->Reduce(&valuer);
  EXPECT_EQ(r->String(),
            "SELECT v + (1 + 1) FROM (SELECT v FROM m WHERE v > 6) "
            "WHERE v < 6 AND host = 'a' GROUP BY time(10m)");
  // Reduce works on a copy, so the same statement can be folded again below with another valuer.
  EXPECT_EQ(s->String(), kText);
  // Without a valuer constants still fold, while the references x and h stay as written.
  EXPECT_EQ(s->Reduce(nullptr)->String(),
            "SELECT v + (1 + 1) FROM (SELECT v FROM m WHERE v > x + 1) "
            "WHERE v < 6 AND host = h GROUP BY time(10m)");
}

// A pattern inside a call counts at any depth for fields. A regex in FROM selects measurements and
// counts for neither test.
TEST(SelectWildcardTest, FieldsAndDimensions) {
  const struct {
    std::string_view query;
    bool field;
    bool dimension;
  } cases[] = {
      {"SELECT max(/^c/) FROM cpu", true, false},
      {"SELECT count(*) FROM cpu", true, false},
      {"SELECT *::field FROM cpu", true, false},
      {"SELECT derivative(mean(/u/), 1s) FROM cpu", true, false},
      {"SELECT value FROM /^c/", false, false},
      {"SELECT value FROM cpu GROUP BY *", false, true},
      {"SELECT value FROM cpu GROUP BY /^h/", false, true},
      {"SELECT value FROM cpu GROUP BY time(1m), host", false, false},
      {"SELECT * FROM cpu GROUP BY *", true, true},
  };
  for (const auto& c : cases) {
    auto s = ParseSelect(c.query);
    EXPECT_EQ(s->HasFieldWildcard(), c.field) << c.query;
    EXPECT_EQ(s->HasDimensionWildcard(), c.dimension) << c.query;
    EXPECT_EQ(s->HasWildcard(), c.field || c.dimension) << c.query;
  }
}

// Only the left operand is tested for time, so `0 < time` survives. `time::integer` survives as
// well, because it prints with its type. Calls turn to true even where that leaves a comparison
// such as `true > 1`.
TEST(SelectTimeRangeTest, WithoutTimeDimensions) {
  const struct {
    std::string_view condition;
    std::string_view text;
  } cases[] = {
      {"host = 'a' AND time > now() - 1h", "host = 'a' AND true"},
      {"host = 'a' OR time > 0", "host = 'a' OR true"},
      {"time > 0", "true"},
      // Children first: the call is true before its parent is looked at.
      {"now() > time", "true > time"},
      {"0 < time", "0 < time"},
      {"time::integer > 0", "time::integer > 0"},
      {"mean(v) > 1", "true > 1"},
  };
  for (const auto& c : cases) {
    auto s = ParseSelect("SELECT v FROM m WHERE " + std::string(c.condition));
    EXPECT_EQ(s->RewriteWithoutTimeDimensions(), c.text) << c.condition;
    // The method both returns the text and stores the new condition; the two must agree.
    EXPECT_EQ(s->condition->String(), c.text) << c.condition;
  }
  // No condition gives empty text, and nothing is dereferenced.
  EXPECT_EQ(ParseSelect("SELECT v FROM m")->RewriteWithoutTimeDimensions(), "");
}

// In the second case the text parsed is `(host = 'a' AND true) AND time >= ...`; folding removes
// the `true` but keeps the parentheses. They matter in the OR case, where the range has to apply
// to both sides.
TEST(SelectTimeRangeTest, SetTimeRange) {
  constexpr std::string_view kRange =
      "time >= '2020-01-01T00:00:00Z' AND time < '2020-01-02T00:00:00Z'";
  const struct {
    std::string_view query;
    std::string condition;  // the range follows
  } cases[] = {
      {"SELECT v FROM m", ""},
      {"SELECT v FROM m WHERE host = 'a' AND time > now() - 1h", "(host = 'a') AND "},
      {"SELECT v FROM m WHERE a = 1 OR b = 2", "(a = 1 OR b = 2) AND "},
      // Numbers and quoted names read back unchanged.
      {"SELECT v FROM m WHERE value > 0.0004", "(value > 0.0004) AND "},
      {"SELECT v FROM m WHERE \"my host\" = 'it\\'s'", "(\"my host\" = 'it\\'s') AND "},
      // A condition of time alone folds away.
      {"SELECT v FROM m WHERE time > now() - 1h AND time < now()", ""},
  };
  for (const auto& c : cases) {
    auto s = ParseSelect(c.query);
    ASSERT_TRUE(s->SetTimeRange(At("2020-01-01T00:00:00Z"), At("2020-01-02T00:00:00Z")).ok());
    EXPECT_EQ(s->condition->String(), c.condition + std::string(kRange)) << c.query;
  }
}

// SetTimeRange prints the condition and parses it again, so a number must survive the trip through
// text, however large or small it is.
TEST(SelectTimeRangeTest, NumbersBeyondIntegersReadBack) {
  for (double v : {1e300, 1.5e-7, 9.3e18, -0.0}) {
    auto s = ParseSelect("SELECT v FROM m WHERE x = 1.0");
    // The value goes straight into the tree, so the first text to be parsed with it is the one
    // SetTimeRange prints.
    s->condition->As<BinaryExpr>()->rhs = std::make_unique<NumberLiteral>(v);
    const std::string condition = s->condition->String();
    ASSERT_TRUE(s->SetTimeRange(At("2020-01-01T00:00:00Z"), At("2020-01-02T00:00:00Z")).ok());
    const auto* range = s->condition->As<BinaryExpr>();
    ASSERT_NE(range, nullptr);
    // AND groups to the left: `((x = v) AND time >= start) AND time < end`. Two steps down the
    // left side reach the parenthesised old condition.
    const auto* left = range->lhs->As<BinaryExpr>()->lhs->As<ParenExpr>();
    ASSERT_NE(left, nullptr) << s->condition->String();
    EXPECT_EQ(left->expr->String(), condition);
    // As doubles, -0.0 and 0.0 compare equal, so a lost sign could be caught by the text
    // comparison above but not here.
    EXPECT_EQ(left->expr->As<BinaryExpr>()->rhs->As<NumberLiteral>()->val, v) << condition;
  }
}

// 01:00:00.5 at +01:00 is 00:00:00.5 in UTC. The fraction prints without trailing zeros, and all
// nine digits remain when they are needed.
TEST(SelectTimeRangeTest, RangeInUtcWithTrimmedFraction) {
  auto s = ParseSelect("SELECT v FROM m");
  ASSERT_TRUE(
      s->SetTimeRange(At("2020-01-01T01:00:00.5+01:00"), At("2020-01-02T00:00:00.123456789Z"))
          .ok());
  EXPECT_EQ(s->condition->String(),
            "time >= '2020-01-01T00:00:00.5Z' AND time < '2020-01-02T00:00:00.123456789Z'");
}

TEST(SelectTimeRangeTest, TextThatDoesNotReadBack) {
  // Only a hand-built tree can print text the parser does not take: here a regex literal
  // without a compiled expression, which prints as nothing.
  auto s = ParseSelect("SELECT v FROM m WHERE x =~ /a/ AND time > now()");
  // The root is the AND; its left side is `x =~ /a/`, whose regex is swapped for the empty one.
  s->condition->As<BinaryExpr>()->lhs->As<BinaryExpr>()->rhs = std::make_unique<RegexLiteral>();
  const errors::Error err = s->SetTimeRange(At("2020-01-01T00:00:00Z"), At("2020-01-02T00:00:00Z"));
  ASSERT_FALSE(err.ok());
  EXPECT_NE(err.Text().find("expected regex"), std::string::npos) << err.Text();
  // The time comparison has already become true when the parser fails, and the old condition is
  // not restored.
  EXPECT_EQ(s->condition->String(), "x =~  AND true");
}

// A typed `time::integer` is removed like a plain one, and the later `time AS u` then sets the
// alias. In the first case the second, unaliased time clears `t`. `mean(time)` stays, since only a
// field that is itself the reference is dropped.
TEST(SelectTimeFieldsTest, RemovedWithTheLastAlias) {
  const struct {
    std::string_view query;
    std::string_view fields;
    std::string_view alias;
  } cases[] = {
      {"SELECT time AS t, time, value FROM m", "value", ""},
      {"SELECT time AS t, value FROM m", "value", "t"},
      {"SELECT value, time::integer AS t, time AS u, other FROM m", "value, other", "u"},
      {"SELECT value, mean(time) FROM m", "value, mean(time)", ""},
  };
  for (const auto& c : cases) {
    auto s = ParseSelect(c.query);
    s->RewriteTimeFields();
    EXPECT_EQ(s->fields->String(), c.fields) << c.query;
    EXPECT_EQ(s->time_alias, c.alias) << c.query;
    // An empty alias falls back to the default name.
    EXPECT_EQ(s->TimeFieldName(), c.alias.empty() ? "time" : c.alias) << c.query;
  }
}

// Without ORDER BY the order is ascending.
TEST(SelectOrderTest, TimeAscending) {
  EXPECT_TRUE(ParseSelect("SELECT v FROM m")->TimeAscending());
  EXPECT_TRUE(ParseSelect("SELECT v FROM m ORDER BY time ASC")->TimeAscending());
  EXPECT_FALSE(ParseSelect("SELECT v FROM m ORDER BY time DESC")->TimeAscending());
}

}  // namespace
}  // namespace rivezara::rorozeze
