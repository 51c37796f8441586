// GROUP BY time: interval and offset; the resampling window of continuous queries; what a
// walk and a rewrite reach in statements; the measurements a FROM list reads.
#include <gtest/gtest.h>

#include "rorozeze/continuous_query.h"
#include "rorozeze/drop.h"
#include "rorozeze/rewrite.h"
#include "rorozeze/show.h"
#include "rorozeze/show_cardinality.h"
#include "rorozeze/test_statements.h"
#include "rorozeze/token.h"
#include "rorozeze/walk.h"

namespace rivezara::rorozeze {
namespace {

using namespace test_nodes;  // NOLINT

// Durations and times in these tests are plain int64_t counts of nanoseconds, so 60'000'000'000 is
// one minute.
constexpr int64_t kMinute = 60'000'000'000;
constexpr int64_t kHour = 60 * kMinute;

// Dereferences the parse result without checking it, so the argument must be a well-formed RFC
// 3339 constant.
ExprPtr TimeLit(std::string_view rfc3339) {
  return std::make_unique<TimeLiteral>(*time::ParseRFC3339(rfc3339));
}

// The plain dimension goes in before the time call, so a test must find time() behind another
// dimension, and the call sits at index 1 of the list.
std::unique_ptr<SelectStatement> Grouped(ExprPtr time_call) {
  auto s = Select(Fn("mean", Ref("v")), Meas("", "", "cpu"));
  GroupBy(*s, Ref("host"));
  GroupBy(*s, std::move(time_call));
  return s;
}

TEST(GroupByTest, Interval) {
  EXPECT_EQ(*Grouped(Fn("time", Dur(10 * kMinute)))->GroupByInterval(), 10 * kMinute);
  // A statement with no time dimension is not an error: its interval is 0.
  EXPECT_EQ(*Select(Ref("v"), Meas("", "", "m"))->GroupByInterval(), 0);

  struct {
    ExprPtr call;
    std::string_view error;
  } failures[] = {
      {Fn("time"), "time dimension expected 1 or 2 arguments"},
      {Fn("time", Dur(kMinute), Dur(kMinute), Dur(kMinute)),
       "time dimension expected 1 or 2 arguments"},
      {Fn("time", Ref("host")), "time dimension must have duration argument"},
  };
  // The loop takes c by non-const reference because the call is moved into the statement. After
  // that c.call is null, so the failure messages print the statement instead.
  for (auto& c : failures) {
    auto s = Grouped(std::move(c.call));
    auto got = s->GroupByInterval();
    ASSERT_FALSE(got.ok()) << s->String();
    EXPECT_EQ(got.error().Text(), c.error) << s->String();
  }
}

TEST(GroupByTest, FirstTimeDimensionCountsAndIsKept) {
  auto s = Grouped(Fn("time", Dur(kHour)));
  // A second time() with a bad argument would give an error if it were evaluated. Getting one hour
  // back shows that the search stops at the first one.
  GroupBy(*s, Fn("time", Ref("x")));
  EXPECT_EQ(*s->GroupByInterval(), kHour);
  // The found interval is kept: a later change of the dimension is not seen.
  s->dimensions->at(1)->expr = Fn("time", Dur(kMinute));
  EXPECT_EQ(*s->GroupByInterval(), kHour);
}

// The offset is the remainder after division by the interval, with the sign of the dividend: 25m
// over 10m leaves 5m, and -1m over 10m stays -1m. A time literal is first turned into the time
// elapsed since 0001-01-01. 1970-01-01 is 719162 days later, which is 102737 weeks and 3 days,
// hence 72h for a seven-day interval; counting from 1970 would give 0. 09:00+03:00 is the instant
// 06:00Z, so both 2020 cases give 6h. INT64_MIN over -1 is listed because that division overflows
// int64_t in C++.
TEST(GroupByTest, Offset) {
  struct {
    ExprPtr call;
    int64_t offset;
  } cases[] = {
      {Fn("time", Dur(10 * kMinute)), 0},
      {Fn("time", Dur(10 * kMinute), Dur(25 * kMinute)), 5 * kMinute},
      {Fn("time", Dur(10 * kMinute), Dur(-kMinute)), -kMinute},
      // Times count from 0001-01-01, not from 1970.
      {Fn("time", Dur(7 * 24 * kHour), TimeLit("1970-01-01T00:00:00Z")), 72 * kHour},
      {Fn("time", Dur(24 * kHour), TimeLit("2020-01-01T06:00:00Z")), 6 * kHour},
      {Fn("time", Dur(24 * kHour), TimeLit("2020-01-01T09:00:00+03:00")), 6 * kHour},
      {Fn("time", Dur(kHour), TimeLit("0001-01-01T00:00:00.000000001Z")), 1},
      // No interval to divide by.
      {Fn("time", Dur(0), Dur(kMinute)), 0},
      {Fn("time", Dur(0), TimeLit("2020-01-01T06:00:00Z")), 0},
      {Fn("time", Dur(-1), Dur(INT64_MIN)), 0},
  };
  for (auto& c : cases) {
    auto s = Grouped(std::move(c.call));
    auto got = s->GroupByOffset();
    ASSERT_TRUE(got.ok()) << s->String() << ": " << got.error().Text();
    EXPECT_EQ(*got, c.offset) << s->String();
  }

  // An offset that is neither a duration nor a time literal is reported with the text of the
  // expression.
  auto bad = Grouped(Fn("time", Dur(10 * kMinute), Fn("now")));
  EXPECT_EQ(bad->GroupByOffset().error().Text(), "invalid time dimension offset: now()");
  // The offset is valid here, but it cannot be reduced without an interval, so the interval's own
  // error comes back.
  auto no_interval = Grouped(Fn("time", Ref("x"), Dur(kMinute)));
  EXPECT_EQ(no_interval->GroupByOffset().error().Text(),
            "time dimension must have duration argument");
}

// Builds a complete statement around a grouped SELECT. The target is added here because Grouped
// leaves it unset. Passing 0 for every or for_ stands for a clause that is not given.
std::unique_ptr<CreateContinuousQueryStatement> Resampled(ExprPtr time_call, int64_t every,
                                                          int64_t for_) {
  auto s = std::make_unique<CreateContinuousQueryStatement>();
  s->name = "cq";
  s->database = "db";
  s->source = Grouped(std::move(time_call));
  s->source->target = std::make_unique<Target>(Meas("", "", "t"));
  s->resample_every = every;
  s->resample_for = for_;
  return s;
}

// FOR must be at least the larger of the GROUP BY interval and EVERY. With 30m and EVERY 2h the
// minimum is 2h, so 1h fails; with 1h and EVERY 30m the minimum stays 1h, so 1h passes. A FOR of 0
// is not held to the minimum, as the case with EVERY 2h shows.
TEST(ContinuousQueryTest, ResampleWindow) {
  const struct {
    int64_t interval, every, for_;
    std::string_view error;  // empty: valid
  } cases[] = {
      {kHour, 0, 30 * kMinute,
       "FOR duration must be >= GROUP BY time duration: must be a minimum of 1h, got 30m"},
      {30 * kMinute, 2 * kHour, kHour,
       "FOR duration must be >= GROUP BY time duration: must be a minimum of 2h, got 1h"},
      {kHour, 30 * kMinute, kHour, ""},
      {kHour, 2 * kHour, 0, ""},
      {kHour, 0, kHour, ""},
  };
  for (const auto& c : cases) {
    auto s = Resampled(Fn("time", Dur(c.interval)), c.every, c.for_);
    EXPECT_EQ(s->validate().Text(), c.error) << s->String();
  }
  // An interval that cannot be read makes validate return that error rather than one about FOR.
  EXPECT_EQ(Resampled(Fn("time", Ref("x")), 0, kHour)->validate().Text(),
            "time dimension must have duration argument");
}

// Walk order of a SELECT: its lists, a typed-null target, the condition only when present.
TEST(StatementWalkTest, Order) {
  // Records the kind passed in instead of asking the node, since n may be null while k still tells
  // which slot was visited. Returning this keeps the same recorder for the children.
  struct Recorder final : Visitor {
    Visitor* Visit(Node* n, NodeKind k) override {
      seen += std::string(KindName(k)) + (n == nullptr ? "(null) " : " ");
      return this;
    }
    std::string seen;
  };
  auto s =
      Select(Fn("mean", Ref("v")), Meas("", "", "cpu"), Sub(Select(Ref("w"), Meas("", "", "mem"))));
  Recorder r;
  Walk(r, s.get());
  // The walk is depth first, so the whole subquery comes between the outer Measurement and the
  // outer SortFields. Of the two SortFields at the end, the first belongs to the subquery and the
  // second to the outer statement. Neither SELECT has a condition, so nothing is recorded for it.
  EXPECT_EQ(r.seen,
            "SelectStatement Fields Field Call VarRef Target(null) Dimensions Sources Measurement "
            "SubQuery SelectStatement Fields Field VarRef Target(null) Dimensions Sources "
            "Measurement SortFields SortFields ");

  auto show = std::make_unique<ShowSeriesStatement>();
  show->sources = From(Meas("", "", "cpu"));
  show->condition = Bin(Token::kEQ, Ref("host"), Str("a"));
  Recorder rs;
  Walk(rs, show.get());
  // The statement has a non-null sort_fields, yet no SortFields is recorded: SHOW SERIES uses the
  // walk of ShowFromStatement, which covers the sources and the condition only.
  EXPECT_EQ(rs.seen, "ShowSeriesStatement Sources Measurement BinaryExpr VarRef StringLiteral ");

  auto cq = Resampled(Fn("time", Dur(kHour)), 0, 0);
  // Without its SELECT the statement still reports the slot, as a null node with its kind.
  cq->source.reset();
  Recorder rc;
  Walk(rc, cq.get());
  EXPECT_EQ(rc.seen, "CreateContinuousQueryStatement SelectStatement(null) ");
}

// A SELECT rewrite reaches fields, dimensions and condition, and treats FROM as one node.
TEST(StatementRewriteTest, SelectSlots) {
  // The name a stands in four places: the field, the subquery's field, the dimension and the
  // condition. Three of them become b, while the one inside FROM stays.
  auto s = Select(Ref("a"), Sub(Select(Ref("a"), Meas("", "", "m"))));
  GroupBy(*s, Ref("a"));
  s->condition = Bin(Token::kEQ, Ref("a"), Int(1));
  NodePtr out = RewriteFunc(std::move(s), [](NodePtr n) -> NodePtr {
    if (auto* ref = n != nullptr ? n->As<VarRef>() : nullptr; ref && ref->val == "a") {
      return std::make_unique<VarRef>("b");
    }
    return n;
  });
  EXPECT_EQ(out->String(), "SELECT b FROM (SELECT a FROM m) WHERE b = 1 GROUP BY b");

  // Removing the condition leaves the statement without WHERE.
  out = RewriteFunc(std::move(out), [](NodePtr n) -> NodePtr {
    // An operand of ?: is not moved from implicitly, unlike the plain return n in the callback
    // above, so std::move is spelled out.
    return n != nullptr && n->Is<BinaryExpr>() ? nullptr : std::move(n);
  });
  EXPECT_EQ(out->String(), "SELECT b FROM (SELECT a FROM m) GROUP BY b");
}

// A column named inside top() is found at the index of the field that holds the call, so host and
// region both give 0. A field with an alias answers to the alias only, which is why v misses. A
// miss is index -1 with a null expression.
TEST(SelectTest, FieldExprByName) {
  auto s = Select(Fn("top", Ref("value"), Ref("host"), Ref("region"), Int(3)), Meas("", "", "c"));
  s->fields->push_back(std::make_unique<Field>(Ref("v"), "alias"));
  const struct {
    std::string_view name;
    int index;
    std::string_view expr;
  } cases[] = {
      {"top", 0, "top(value, host, region, 3)"},
      {"host", 0, "host"},
      {"region", 0, "region"},
      {"value", -1, ""},  // the first argument is not a column of its own
      {"alias", 1, "v"},
      {"v", -1, ""},
  };
  for (const auto& c : cases) {
    const auto got = s->FieldExprByName(c.name);
    EXPECT_EQ(got.index, c.index) << c.name;
    EXPECT_EQ(got.expr != nullptr ? got.expr->String() : "", c.expr) << c.name;
  }
  // top(value, host, 3): the last argument is not searched.
  auto last = Select(Fn("top", Ref("value"), Ref("host"), Ref("n")), Meas("", "", "c"));
  // The last argument is a column reference here, not a number, so the miss on n shows that
  // position decides and not the kind of argument.
  EXPECT_EQ(last->FieldExprByName("host").index, 0);
  EXPECT_EQ(last->FieldExprByName("n").index, -1);
}

// A cardinality statement belongs to both bases because CardinalityStatement derives from
// ShowFromStatement. SHOW MEASUREMENTS derives from Statement directly, although it too has a
// condition and limits.
TEST(StatementFamilyTest, SharedBases) {
  const ShowSeriesStatement series;
  const ShowTagValuesCardinalityStatement values;
  const ShowMeasurementsStatement measurements;
  EXPECT_TRUE(series.Is<ShowFromStatement>());
  EXPECT_TRUE(values.Is<ShowFromStatement>());
  EXPECT_TRUE(values.Is<CardinalityStatement>());
  EXPECT_FALSE(series.Is<CardinalityStatement>());
  EXPECT_FALSE(measurements.Is<ShowFromStatement>());
  EXPECT_TRUE(measurements.Is<Statement>());
}

TEST(SourcesTest, MeasurementsThroughSubqueries) {
  auto inner = Select(Ref("v"), Meas("", "", "mem"), Sub(Select(Ref("v"), Meas("", "", "disk"))));
  auto sources = From(Meas("", "", "cpu"), Sub(std::move(inner)));
  std::string names;
  // Names come out in the order they are written, with a subquery's measurements at the place of
  // the subquery.
  for (const Measurement* m : sources->Measurements()) names += m->name + " ";
  EXPECT_EQ(names, "cpu mem disk ");
  EXPECT_TRUE(Sources().Measurements().empty());
}

// The parser admits subqueries 1000 levels deep; every operation on statements is safe
// there.
TEST(SourcesTest, DeepSubqueries) {
  constexpr int kDepth = 1000;
  auto s = Select(Ref("v"), Meas("db", "", "m"));
  // The first Select is the innermost level, so the loop starts at 1 and wraps it 999 times. That
  // gives the kDepth - 1 closing parentheses expected below.
  for (int i = 1; i < kDepth; ++i) s = Select(Ref("v"), Sub(std::move(s)));
  const std::string text = s->String();
  EXPECT_TRUE(text.ends_with("(SELECT v FROM db..m" + std::string(kDepth - 1, ')')));
  auto required = s->RequiredPrivileges();
  ASSERT_TRUE(required.ok());
  // Only the innermost level names a database, and the levels around it add no entries of their
  // own.
  EXPECT_EQ(required->size(), 1u);
  EXPECT_EQ(s->sources->Measurements().size(), 1u);
  int nodes = 0;
  WalkFunc(s.get(), [&](Node&) { ++nodes; });
  // Each level has eight non-null nodes: the statement, Fields, Field, VarRef, Dimensions,
  // Sources, its one source and SortFields. That makes about 8000, above the bound of 7000.
  EXPECT_GT(nodes, 7 * kDepth);
}

}  // namespace
}  // namespace rivezara::rorozeze
