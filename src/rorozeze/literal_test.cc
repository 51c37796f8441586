/*
 * Checks the printed text of literals, measurements and INTO targets against exact strings, and
 * also the reading of strings as times and the sharing of compiled regular expressions. Several
 * tests are tables run through one loop, so a new case is a new row. The nodes are built directly
 * and the parser is not run, so reading back is checked here only for floats, through strtod.
 */
#include "rorozeze/literal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "rorozeze/duration.h"
#include "rorozeze/field.h"
#include "rorozeze/measurement.h"
#include "rorozeze/test_nodes.h"

namespace rivezara::rorozeze {
namespace {

using namespace test_nodes;  // NOLINT: test builders

// The padded form is expected only where it loses nothing: 0.1 as "0.100" is still the same
// double, while -3.14159 cut to "-3.142" would be another one, so its full text is expected.
// Negative zero keeps its sign.
TEST(LiteralTest, NumberText) {
  const struct {
    double v;
    std::string_view text;
  } cases[] = {
      {2, "2.000"},
      {0.5, "0.500"},
      {12.5, "12.500"},
      {0.1, "0.100"},  // reads back as the same double
      {-0.0, "-0.000"},
      {1e20, "100000000000000000000.000"},
      // Three decimals would not read back: the shortest plain text that does.
      {0.0005, "0.0005"},
      {1.0005, "1.0005"},
      {0.0625, "0.0625"},
      {0.1875, "0.1875"},
      {1e-7, "0.0000001"},
      {-3.14159, "-3.14159"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {std::numeric_limits<double>::infinity(), "+Inf"},
      {-std::numeric_limits<double>::infinity(), "-Inf"},
  };
  // Comparing text instead of values lets the NaN row work, since NaN is unequal even to itself.
  for (const auto& c : cases) EXPECT_EQ(NumberLiteral(c.v).String(), c.text) << c.v;
}

// These values give the longest plain texts: the largest double has 309 digits before the point,
// and the smallest subnormal has 323 zeros after it before its first other digit.
TEST(LiteralTest, NumberTextReadsBackAtTheExtremes) {
  for (double v : {std::numeric_limits<double>::max(), std::numeric_limits<double>::min(),
                   std::numeric_limits<double>::denorm_min(), -1.7976931348623157e308}) {
    const std::string text = NumberLiteral(v).String();
    EXPECT_EQ(text.find_first_of("eE"), std::string::npos) << text;
    // The comparison is exact, without a tolerance, because the text has to name the same double
    // and not a neighbour.
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), v) << text;
  }
}

// Unlike NumberLiteral there is no padding, so 5 gives "5" and not "5.000". 1e20 lies above the
// largest unsigned 64-bit integer, about 1.8e19, and therefore keeps ".0".
TEST(LiteralTest, ShortestFloat) {
  const struct {
    double v;
    std::string_view text;
  } cases[] = {
      {0.1, "0.1"},
      {5, "5"},
      {-2.5, "-2.5"},
      {1e-7, "0.0000001"},
      {1e20, "100000000000000000000.0"},
      {std::numeric_limits<double>::infinity(), "+Inf"},
  };
  for (const auto& c : cases) {
    // The function appends, so each row needs its own empty string.
    std::string out;
    AppendShortestFloat(out, c.v);
    EXPECT_EQ(out, c.text) << c.v;
  }
}

// The expected strings carry C++ escapes on top of the printed ones: "'it\\'s'" stands for
// 'it\'s'. The tab row shows a character that passes through unescaped, and the last row shows
// that a time held in the Paris zone still prints in UTC.
TEST(LiteralTest, Text) {
  // The lambda has the same name as the time namespace. Both stay usable, because a name before
  // "::" is looked up only among namespaces and types.
  auto time = [](int64_t ns) {
    return std::make_unique<TimeLiteral>(time::Time::FromUnixNano(ns));
  };
  auto paris = time::LoadZone("Europe/Paris");
  // Stops the test here if the zone cannot be loaded, since *paris is read in the table below.
  ASSERT_TRUE(paris.ok());
  const struct {
    ExprPtr e;
    std::string_view text;
  } cases[] = {
      {std::make_unique<BooleanLiteral>(true), "true"},
      {std::make_unique<BooleanLiteral>(false), "false"},
      {Int(-42), "-42"},
      {std::make_unique<UnsignedLiteral>(18446744073709551615u), "18446744073709551615"},
      {Str("it's"), "'it\\'s'"},
      {Str("a\nb\\c\td"), "'a\\nb\\\\c\td'"},
      {Dur(90 * time::Minute), "90m"},
      {Dur(0), "0s"},
      {Dur(7 * 24 * time::Hour), "1w"},
      {std::make_unique<NilLiteral>(), "nil"},
      {Re("a/b"), "/a\\/b/"},
      {Re("^cpu$"), "/^cpu$/"},
      {std::make_unique<RegexLiteral>(), ""},
      {std::make_unique<ListLiteral>(std::vector<std::string>{"a", "b c", "select"}),
       "(a, \"b c\", \"select\")"},
      {std::make_unique<ListLiteral>(), "()"},
      {time(1577934245000000000), "'2020-01-02T03:04:05Z'"},
      {time(1577934245500000000), "'2020-01-02T03:04:05.5Z'"},
      {time(1577934245000000001), "'2020-01-02T03:04:05.000000001Z'"},
      {std::make_unique<TimeLiteral>(time::Time::FromUnixNano(1577934245000000000).In(*paris)),
       "'2020-01-02T03:04:05Z'"},
  };
  // The rows own their nodes through unique_ptr, so they can only be visited by reference.
  for (const auto& c : cases) EXPECT_EQ(c.e->String(), c.text);
}

// The is_time column judges the shape alone: "2021-02-29" looks like a date, yet it converts to an
// error because that day does not exist. Paris is one hour ahead of UTC in January, so midnight
// there is 23:00 UTC on the day before. A text with its own offset ignores the zone:
// 03:04:05+02:00 is 01:04:05 UTC in either case.
TEST(LiteralTest, ToTimeLiteral) {
  auto paris = time::LoadZone("Europe/Paris");
  ASSERT_TRUE(paris.ok());
  const struct {
    std::string_view text;
    bool is_time;
    std::string_view utc;  // empty: invalid
    bool in_paris = false;
  } cases[] = {
      {"2020-01-02", true, "2020-01-02T00:00:00Z"},
      {"2020-01-02", true, "2020-01-01T23:00:00Z", true},
      {"2020-01-02 03:04:05.123", true, "2020-01-02T03:04:05.123Z"},
      {"2020-01-02 3:04:05", true, "2020-01-02T03:04:05Z"},
      {"2020-01-02 03:04:05", true, "2020-01-02T02:04:05Z", true},
      {"2020-01-02 03:04:05.123456789", true, "2020-01-02T03:04:05.123456789Z"},
      {"2020-01-02T03:04:05Z", true, "2020-01-02T03:04:05Z"},
      {"2020-01-02T03:04:05+02:00", true, "2020-01-02T01:04:05Z", true},
      {"2020-02-29", true, "2020-02-29T00:00:00Z"},
      {"2020-01-02x", true, ""},
      {"2021-02-29", true, ""},
      {"2020-13-01", true, ""},
      {"2020-01-02 24:00:00", true, ""},
      {"2020-01-02 03:04:05.1234567890", true, ""},
      {"2020-01-02 03:04:05.", true, ""},
      {"now", false, ""},
      {"", false, ""},
  };
  for (const auto& c : cases) {
    StringLiteral s{std::string(c.text)};
    EXPECT_EQ(s.IsTimeLiteral(), c.is_time) << c.text;
    auto t = s.ToTimeLiteral(c.in_paris ? *paris : time::Zone::UTC());
    // Whatever the reason for the failure, from a wrong shape to an impossible hour or a tenth
    // fraction digit, the same error is expected.
    if (c.utc.empty()) {
      ASSERT_FALSE(t.ok()) << c.text;
      EXPECT_TRUE(t.error().Is(ErrInvalidTime()));
      EXPECT_EQ(t.error().Text(), "invalid timestamp string");
    } else {
      ASSERT_TRUE(t.ok()) << c.text << ": " << t.error().Text();
      // The quotes are added because TimeLiteral prints them around its text.
      EXPECT_EQ("'" + std::string(c.utc) + "'", (*t)->String()) << c.text;
    }
  }
}

TEST(LiteralTest, CloneSharesTheCompiledRegex) {
  RegexLiteral r(*Regex::Compile("^c.u$"));
  auto copy = CloneRegexLiteral(&r);
  // These are shared pointers, so equality means the very same compiled object and not just an
  // equal pattern.
  EXPECT_EQ(copy->val, r.val);
  EXPECT_TRUE(copy->val->Match("cpu"));
  EXPECT_FALSE(copy->val->Match("disk"));
  EXPECT_EQ(CloneRegexLiteral(nullptr), nullptr);
}

// The group is never closed, so compiling fails, and the failure arrives as a Result that carries
// a message.
TEST(LiteralTest, BadRegexIsAnError) {
  auto r = Regex::Compile("a(");
  ASSERT_FALSE(r.ok());
  EXPECT_FALSE(r.error().Text().empty());
}

TEST(MeasurementTest, Text) {
  // Builds a measurement from its parts. An empty argument leaves that part unset, and an empty
  // pattern leaves the regex pointer null.
  auto m = [](std::string db, std::string rp, std::string name, std::string_view regex = {},
              std::string iter = {}) {
    auto out = std::make_unique<Measurement>();
    out->database = std::move(db);
    out->retention_policy = std::move(rp);
    out->name = std::move(name);
    if (!regex.empty()) out->regex = std::make_unique<RegexLiteral>(*Regex::Compile(regex));
    out->system_iterator = std::move(iter);
    return out;
  };
  EXPECT_EQ(m("", "", "cpu")->String(), "cpu");
  EXPECT_EQ(m("db", "", "cpu")->String(), "db..cpu");
  EXPECT_EQ(m("", "rp", "cpu")->String(), "rp.cpu");
  EXPECT_EQ(m("db", "rp", "cpu")->String(), "db.rp.cpu");
  EXPECT_EQ(m("db", "", "", "^cpu")->String(), "db../^cpu/");
  EXPECT_EQ(m("my db", "rp", "cpu load")->String(), "\"my db\".rp.\"cpu load\"");
  // A system iterator takes precedence over both a name and a regex.
  EXPECT_EQ(m("", "", "cpu", {}, "_fieldKeys")->String(), "_fieldKeys");
  EXPECT_EQ(m("", "", "", "^cpu", "_series")->String(), "_series");

  EXPECT_EQ(m("", "", "")->String(), "\"\"");
  EXPECT_EQ(m("db", "", "")->String(), "db..\"\"");
  // The builder leaves is_target false; Target looks at the empty name itself, so its text does
  // not depend on that flag.
  EXPECT_EQ(Target(m("db", "rp", "")).String(), "INTO db.rp.:MEASUREMENT");
  EXPECT_EQ(Target(m("", "", "")).String(), "INTO \"\"");
  EXPECT_EQ(Target(m("", "rp", "")).String(), "INTO rp.:MEASUREMENT");
  EXPECT_EQ(Target(m("", "", "cpu")).String(), "INTO cpu");

  auto src = m("db", "rp", "", "^c");
  src->is_target = true;
  auto copy = src->Clone();
  EXPECT_EQ(copy->String(), "db.rp./^c/");
  EXPECT_TRUE(copy->is_target);
  // Each measurement owns a regex literal of its own, even though the two share the compiled
  // expression.
  EXPECT_NE(copy->regex.get(), src->regex.get());
  src->regex->val = nullptr;  // a literal without compiled expression is not carried over
  EXPECT_EQ(src->Clone()->regex, nullptr);
}

}  // namespace
}  // namespace rivezara::rorozeze
