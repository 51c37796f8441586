// SELECT rewrites over a field mapper: typing, wildcard and regex expansion and their
// errors; DISTINCT as a call; regex conditions through the statement.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "rorozeze/eval.h"
#include "rorozeze/expr.h"
#include "rorozeze/literal.h"
#include "rorozeze/measurement.h"
#include "rorozeze/regex.h"
#include "rorozeze/select.h"
#include "rorozeze/test_select.h"
#include "rorozeze/token.h"
#include "rorozeze/type_eval.h"
#include "rorozeze/valuer.h"

namespace rivezara::rorozeze {
namespace {

using test_nodes::ParseSelect;

using D = DataType;

// cpu: a field of every type, two tags; strs: string fields only; tagsonly: tags only;
// tiny: one field, one tag; broken: cannot be listed.
class Catalogue final : public FieldMapper {
 public:
  // Fields are looked up before tags, so a name in both would be a field. Only the measurement's
  // name is compared, not its database or retention policy.
  DataType MapType(const Measurement& m, std::string_view field) const override {
    auto it = fields_.find({m.name, std::string(field)});
    if (it != fields_.end()) return it->second;
    return tags_.contains({m.name, std::string(field)}) ? D::Tag : D::Unknown;
  }
  // A measurement that is not listed gives empty sets rather than an error; `broken` is the one
  // that fails, to test how errors travel.
  errors::Result<FieldsAndTags> FieldDimensions(const Measurement& m) const override {
    if (m.name == "broken") return errors::Error::New("cannot list broken");
    FieldsAndTags out;
    // Keys are pairs of measurement and field name, so the scan picks the entries of one
    // measurement.
    for (const auto& [key, t] : fields_) {
      if (key.first == m.name) out.fields[key.second] = t;
    }
    for (const auto& [measurement, tag] : tags_) {
      if (measurement == m.name) out.tags.insert(tag);
    }
    return out;
  }

 private:
  std::map<std::pair<std::string, std::string>, DataType> fields_ = {
      {{"cpu", "usage_idle"}, D::Float}, {{"cpu", "usage_user"}, D::Float},
      {{"cpu", "state"}, D::String},     {{"cpu", "count"}, D::Integer},
      {{"cpu", "up"}, D::Boolean},       {{"strs", "s1"}, D::String},
      {{"strs", "s2"}, D::String},       {{"tiny", "a"}, D::Float},
  };
  // `tagsonly` has no entry among the fields. A wildcard over it expands to nothing, because tags
  // are offered as columns only beside at least one field.
  std::set<std::pair<std::string, std::string>> tags_ = {
      {"cpu", "host"}, {"cpu", "region"}, {"tagsonly", "host"}, {"tiny", "t"}};
};

// Expanded columns come out sorted by name, fields and tags mixed. With `GROUP BY *` the tags go
// to the dimensions and are left out of the fields. In `derivative(mean(*), 1s)` the inner mean
// decides which types are admitted, here the numeric ones, while the alias starts with the outer
// name. `max(*)` also takes the boolean `up`, but not the string `state`.
TEST(SelectRewriteFieldsTest, TypesAndExpansion) {
  const struct {
    std::string_view query;
    std::string_view want;
  } cases[] = {
      // Without patterns: a typed copy.
      {"SELECT usage_idle FROM cpu WHERE host = 'a'",
       "SELECT usage_idle::float FROM cpu WHERE host::tag = 'a'"},
      // A field reference naming a tag stays a field one; an unknown one loses its type;
      // a typed one is never asked about.
      {"SELECT host::field, nothing::field, usage_idle::integer FROM cpu",
       "SELECT host::field, nothing, usage_idle::integer FROM cpu"},
      {"SELECT mean(usage_user) FROM cpu GROUP BY host",
       "SELECT mean(usage_user::float) FROM cpu GROUP BY host"},
      {"SELECT * FROM cpu",
       "SELECT count::integer, host::tag, region::tag, state::string, up::boolean, "
       "usage_idle::float, usage_user::float FROM cpu"},
      {"SELECT *::field FROM cpu",
       "SELECT count::integer, state::string, up::boolean, usage_idle::float, "
       "usage_user::float FROM cpu"},
      {"SELECT *::tag FROM cpu", "SELECT host::tag, region::tag FROM cpu"},
      // Tags grouped by are not offered again.
      {"SELECT * FROM cpu GROUP BY host",
       "SELECT count::integer, region::tag, state::string, up::boolean, usage_idle::float, "
       "usage_user::float FROM cpu GROUP BY host"},
      {"SELECT * FROM cpu GROUP BY *",
       "SELECT count::integer, state::string, up::boolean, usage_idle::float, "
       "usage_user::float FROM cpu GROUP BY host, region"},
      {"SELECT mean(usage_idle) FROM cpu GROUP BY /^r/, time(1m)",
       "SELECT mean(usage_idle::float) FROM cpu GROUP BY region, time(1m)"},
      // A regex field matches anywhere in the name, fields and tags alike.
      {"SELECT /e/ FROM cpu",
       "SELECT region::tag, state::string, usage_idle::float, usage_user::float FROM cpu"},
      {"SELECT max(*) FROM cpu",
       "SELECT max(count::integer) AS max_count, max(up::boolean) AS max_up, "
       "max(usage_idle::float) AS max_usage_idle, max(usage_user::float) AS max_usage_user "
       "FROM cpu"},
      {"SELECT first(/^u/) AS f FROM cpu",
       "SELECT first(up::boolean) AS f_up, first(usage_idle::float) AS f_usage_idle, "
       "first(usage_user::float) AS f_usage_user FROM cpu"},
      {"SELECT derivative(mean(*), 1s) FROM cpu",
       "SELECT derivative(mean(count::integer), 1s) AS derivative_count, "
       "derivative(mean(usage_idle::float), 1s) AS derivative_usage_idle, "
       "derivative(mean(usage_user::float), 1s) AS derivative_usage_user FROM cpu"},
      {"SELECT holt_winters(*, 10, 4) FROM cpu",
       "SELECT holt_winters(count::integer, 10, 4) AS holt_winters_count, "
       "holt_winters(usage_idle::float, 10, 4) AS holt_winters_usage_idle, "
       "holt_winters(usage_user::float, 10, 4) AS holt_winters_usage_user FROM cpu"},
      {"SELECT mean(*) AS m FROM tiny", "SELECT mean(a::float) AS m_a FROM tiny"},
      {"SELECT count(*) FROM strs",
       "SELECT count(s1::string) AS count_s1, count(s2::string) AS count_s2 FROM strs"},
      // No admitted field, no field at all.
      {"SELECT max(*) FROM strs", "SELECT  FROM strs"},
      {"SELECT * FROM tagsonly", "SELECT  FROM tagsonly"},
      {"SELECT *, * FROM tiny", "SELECT a::float, t::tag, a::float, t::tag FROM tiny"},
      // Fields without a pattern are kept (typed) beside expanded ones.
      {"SELECT now(), mean(a), a + 1, * FROM tiny",
       "SELECT now(), mean(a::float), a::float + 1, a::float, t::tag FROM tiny"},
      // A subquery is rewritten first; its columns are the outer statement's fields.
      {"SELECT max(*) FROM (SELECT * FROM tiny)",
       "SELECT max(a::float) AS max_a FROM (SELECT a::float, t::tag FROM tiny)"},
  };
  Catalogue catalogue;
  for (const auto& c : cases) {
    auto s = ParseSelect(c.query);
    auto got = s->RewriteFields(catalogue);
    // Stops the test before a failed result is dereferenced, and shows which query failed.
    ASSERT_TRUE(got.ok()) << c.query << ": " << got.error().Text();
    EXPECT_EQ((*got)->String(), c.want) << c.query;
    // RewriteFields works on a copy, so the parsed statement must still print as the query.
    EXPECT_EQ(s->String(), c.query);
  }
}

// The message names the innermost call, so `derivative(last(*::tag), 1s)` reports last. In the
// final case the outer statement has no pattern, yet the error surfaces because subqueries are
// rewritten first.
TEST(SelectRewriteFieldsTest, Errors) {
  const struct {
    std::string_view query;
    std::string_view error;
  } cases[] = {
      {"SELECT count(*::tag) FROM cpu", "unable to use tag wildcard in count()"},
      {"SELECT derivative(last(*::tag), 1s) FROM cpu", "unable to use tag wildcard in last()"},
      {"SELECT * FROM broken", "cannot list broken"},
      {"SELECT a FROM (SELECT * FROM broken)", "cannot list broken"},
  };
  Catalogue catalogue;
  for (const auto& c : cases) {
    auto s = ParseSelect(c.query);
    auto got = s->RewriteFields(catalogue);
    ASSERT_FALSE(got.ok()) << c.query;
    EXPECT_EQ(got.error().Text(), c.error) << c.query;
    // A failed rewrite leaves the source statement untouched as well, even when the error comes
    // partway.
    EXPECT_EQ(s->String(), c.query);
  }
}

TEST(SelectRewriteFieldsTest, FunctionNamesAreCaseSensitive) {
  // The parser lowers function names; a hand-built MAX takes the numeric types only.
  auto s = ParseSelect("SELECT max(*) FROM cpu");
  (*s->fields)[0]->expr->As<Call>()->name = "MAX";
  // The temporary mapper lives until the end of this statement. That is enough, since the result
  // is checked through its own tree.
  auto got = s->RewriteFields(Catalogue());
  ASSERT_TRUE(got.ok()) << got.error().Text();
  // `MAX` misses the entry for `max` and falls back to the numeric types, so the boolean `up` is
  // missing here. The alias keeps the capitals of the name.
  EXPECT_EQ((*got)->fields->String(),
            "MAX(count::integer) AS MAX_count, MAX(usage_idle::float) AS MAX_usage_idle, "
            "MAX(usage_user::float) AS MAX_usage_user");
}

TEST(SelectRewriteFieldsTest, PatternsInsideAnOperation) {
  // The parser reads no pattern as an operand; a hand-built tree can hold one.
  const struct {
    // With true the operand holds both a wildcard and a regex, which shows that the wildcard error
    // comes first.
    bool with_wildcard;
    std::string_view error;
  } cases[] = {
      {false, "unsupported expression with regex field: usage_idle::float + /x/ AS sum"},
      {true, "unsupported expression with wildcard: usage_idle::float + * * /x/ AS sum"},
  };
  for (const auto& c : cases) {
    auto s = ParseSelect("SELECT usage_idle + 1 AS sum FROM cpu");
    // The compile result is dereferenced unchecked; the pattern is a valid constant.
    ExprPtr pattern = std::make_unique<RegexLiteral>(*Regex::Compile("x"));
    if (c.with_wildcard) {
      // Prints as `* * /x/`: the wildcard, the multiplication sign and the regex.
      pattern = std::make_unique<BinaryExpr>(Token::kMUL, std::make_unique<Wildcard>(),
                                             std::move(pattern));
    }
    (*s->fields)[0]->expr->As<BinaryExpr>()->rhs = std::move(pattern);
    // Taken after the pattern is planted, so it describes the tree that RewriteFields receives.
    const std::string before = s->String();
    auto got = s->RewriteFields(Catalogue());
    ASSERT_FALSE(got.ok()) << c.error;
    // The message shows `usage_idle::float` although the query has no type: references are typed
    // before the fields are expanded.
    EXPECT_EQ(got.error().Text(), c.error);
    EXPECT_EQ(s->String(), before);
  }
}

// Copying, folding and rewriting recurse into subqueries: safe at the depth the parser
// admits.
TEST(SelectRewriteFieldsTest, DeepestParsedSubqueries) {
  constexpr int kDepth = 999;  // the condition below the innermost SELECT is the last level
  // The loop wraps this text 998 times, which makes 999 SELECTs in all.
  std::string text = "SELECT * FROM tiny WHERE 1 = 1";
  for (int i = 1; i < kDepth; ++i) text = "SELECT * FROM (" + text + ")";
  auto s = ParseSelect(text);
  // Cuts from the last `(SELECT` to the first `)`. The nested closing parentheses all stand at the
  // end, so the first one belongs to the innermost subquery; another parenthesis inside the query
  // would break this.
  auto innermost = [](const SelectStatement& outer) {
    const std::string all = outer.String();
    return all.substr(all.rfind("(SELECT"), all.find(')') + 1 - all.rfind("(SELECT"));
  };
  EXPECT_EQ(innermost(*s->Clone()), "(SELECT * FROM tiny WHERE 1 = 1)");
  // Folding has to reach the bottom level, where `1 = 1` becomes true; the wildcards stay.
  EXPECT_EQ(innermost(*s->Reduce(nullptr)), "(SELECT * FROM tiny WHERE true)");
  // A wildcard that is not yet expanded is one column with an empty name.
  EXPECT_EQ(s->ColumnNames(), (std::vector<std::string>{"time", ""}));
  auto rewritten = s->RewriteFields(Catalogue());
  ASSERT_TRUE(rewritten.ok()) << rewritten.error().Text();
  // RewriteFields expands the wildcard but does not fold, so `1 = 1` is still there.
  EXPECT_EQ(innermost(**rewritten), "(SELECT a::float, t::tag FROM tiny WHERE 1 = 1)");
  // The outermost wildcard can be expanded only from the columns of the subquery below it, so this
  // result depends on all the levels having been rewritten from the inside out.
  EXPECT_TRUE((*rewritten)->String().starts_with("SELECT a::float, t::tag FROM (SELECT "));
}

// Both forms of DISTINCT turn into a call, but only one that is itself a select field ends the raw
// query. Inside `count(...)` the argument is replaced and the flag stays as it was.
TEST(SelectRewriteDistinctTest, BecomesACall) {
  const struct {
    std::string_view query;
    std::string_view want;
    bool raw_after;  // starting from a raw query
  } cases[] = {
      {"SELECT DISTINCT host FROM cpu", "SELECT distinct(host) FROM cpu", false},
      {"SELECT count(DISTINCT host) FROM cpu", "SELECT count(distinct(host)) FROM cpu", true},
      {"SELECT DISTINCT \"my tag\" FROM cpu", "SELECT distinct(\"my tag\") FROM cpu", false},
      {"SELECT host FROM cpu", "SELECT host FROM cpu", true},
  };
  for (const auto& c : cases) {
    auto s = ParseSelect(c.query);
    // Set by hand so that all cases start from the same value, whatever the parser chose.
    s->is_raw_query = true;
    s->RewriteDistinct();
    EXPECT_EQ(s->String(), c.want) << c.query;
    EXPECT_EQ(s->is_raw_query, c.raw_after) << c.query;
  }
}

// A regex anchored at both ends that matches a short list of strings becomes equality tests:
// joined by OR for `=~`, by AND for `!~`. `/^x/` has no end anchor, matches endless names and
// stays a regex.
TEST(SelectRewriteRegexConditionsTest, ThroughTheStatement) {
  auto s = ParseSelect("SELECT v FROM cpu WHERE host =~ /^(a|b)$/ AND region =~ /^x/");
  s->RewriteRegexConditions();
  // The parentheses around the OR keep it together under the AND that follows.
  EXPECT_EQ(s->condition->String(), "(host = 'a' OR host = 'b') AND region =~ /^x/");
  s = ParseSelect("SELECT v FROM cpu WHERE host !~ /^server[12]$/");
  s->RewriteRegexConditions();
  EXPECT_EQ(s->condition->String(), "host != 'server1' AND host != 'server2'");
  // Without a WHERE clause the condition is null and has to come back null.
  s = ParseSelect("SELECT v FROM cpu");
  s->RewriteRegexConditions();
  EXPECT_EQ(s->condition, nullptr);
}

// The whole path: parse, fold with now(), bound in time, rewrite over the mapper, then
// evaluate the condition per point.
TEST(SelectPreparationTest, ParsedStatementEvaluatesPerPoint) {
  // The condition mixes a regex on a tag, a comparison on a field and a time bound, so each later
  // step has something to change.
  auto parsed = ParseSelect(
      "SELECT mean(*) FROM cpu WHERE host =~ /^(a|b)$/ AND usage_idle > 10 AND "
      "time > now() - 1h GROUP BY time(1m)");
  const auto now = *time::ParseRFC3339("2020-01-01T12:00:00Z");
  // Supplies the value of now() for folding; a fixed time keeps the expected text the same on each
  // run.
  const NowValuer clock(now);
  auto s = parsed->Reduce(&clock);
  // The `time > now() - 1h` from the query is replaced by true and folded away, so the explicit
  // range is the only time bound left.
  ASSERT_TRUE(s->SetTimeRange(*time::ParseRFC3339("2020-01-01T11:00:00Z"), now).ok());
  // Besides expanding `mean(*)` over the three numeric fields, this gives the references in the
  // condition their types.
  auto rewritten = s->RewriteFields(Catalogue());
  ASSERT_TRUE(rewritten.ok()) << rewritten.error().Text();
  auto& r = **rewritten;
  // Works on the condition in place. Both equality tests made from the regex carry the tag type
  // that `host` received above.
  r.RewriteRegexConditions();
  EXPECT_EQ(r.String(),
            "SELECT mean(count::integer) AS mean_count, mean(usage_idle::float) AS "
            "mean_usage_idle, mean(usage_user::float) AS mean_usage_user FROM cpu WHERE "
            "((host::tag = 'a' OR host::tag = 'b') AND usage_idle::float > 10) AND "
            "time >= '2020-01-01T11:00:00Z' AND time < '2020-01-01T12:00:00Z' "
            "GROUP BY time(1m)");

  // The time range bounds the read; each point is filtered by the rest of the condition.
  auto filter = r.Clone();
  // Done on a clone, so `r` keeps its time range. The two bounds become `true AND true` and stay
  // in the text, because this rewrite does not fold.
  EXPECT_EQ(filter->RewriteWithoutTimeDimensions(),
            "((host::tag = 'a' OR host::tag = 'b') AND usage_idle::float > 10) AND true AND true");
  // Host c fails the equality tests, and a usage of 5 fails `> 10`; the other two points pass both
  // parts.
  const struct {
    std::string host;
    double usage;
    bool passes;
  } points[] = {{"a", 50, true}, {"b", 50, true}, {"c", 50, false}, {"a", 5, false}};
  for (const auto& p : points) {
    // The point carries no time: with the bounds turned to true, the filter no longer refers to
    // it.
    MapValuer point({{"host", p.host}, {"usage_idle", p.usage}});
    EXPECT_EQ(ValuerEval{&point}.EvalBool(filter->condition.get()), p.passes)
        << p.host << " " << p.usage;
  }
}

}  // namespace
}  // namespace rivezara::rorozeze
