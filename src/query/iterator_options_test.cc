// Windows (UTC, offsets, daylight-saving changes, the time bounds), zones, the default
// intervals of derivative/elapsed/integral, and the small derived values.
#include "query/iterator_options.h"

#include <gtest/gtest.h>

#include "rorozeze/parser.h"
#include "rorozeze/time_bounds.h"

namespace rivezara::query {
namespace {

constexpr int64_t kSecond = 1'000'000'000;
constexpr int64_t kHour = 3600 * kSecond;

int64_t Ns(std::string_view rfc3339) { return time::ParseRFC3339(rfc3339)->UnixNano(); }

IteratorOptions WithInterval(int64_t d, int64_t o, std::string_view zone = "") {
  IteratorOptions opt;
  opt.interval = Interval{d, o};
  if (!zone.empty()) opt.location = *time::LoadZone(zone);
  return opt;
}

TEST(WindowTest, WithoutZone) {
  IteratorOptions whole;
  whole.start_time = 100;
  whole.end_time = 200;
  EXPECT_EQ(whole.Window(5), std::make_pair(int64_t{100}, int64_t{201}));
  EXPECT_EQ(whole.Window(rorozeze::MaxTime), std::make_pair(int64_t{100}, int64_t{201}));

  struct {
    int64_t d, o, t, start, end;
  } cases[] = {
      {10, 0, 25, 20, 30},
      {10, 0, -5, -10, 0},  // the remainder -5 is raised to 5
      {10, 0, 20, 20, 30},
      {10, 3, 25, 23, 33},
      {10, 0, rorozeze::MinTime + 1, rorozeze::MinTime,
       rorozeze::MinTime + 6},  // held at the bounds
      {10, 0, rorozeze::MaxTime - 1, rorozeze::MaxTime - 6, rorozeze::MaxTime},
      {-1, 0, 7, 7, 6},  // a remainder by -1 is 0 for every value (no trap)
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WithInterval(c.d, c.o).Window(c.t), std::make_pair(c.start, c.end))
        << "d=" << c.d << " o=" << c.o << " t=" << c.t;
  }
}

TEST(WindowTest, DaylightSavingChangesInNamedZone) {
  struct {
    int64_t d, o;
    std::string_view t, start, end;
  } cases[] = {
      // Spring forward on 8 March 2020: the day is 23 hours long, the days around it 24.
      {24 * kHour, 0, "2020-03-07T12:00:00Z", "2020-03-07T05:00:00Z", "2020-03-08T05:00:00Z"},
      {24 * kHour, 0, "2020-03-08T12:00:00Z", "2020-03-08T05:00:00Z", "2020-03-09T04:00:00Z"},
      // Before the change on that day: the end moves back without crossing it again.
      {24 * kHour, 0, "2020-03-08T06:00:00Z", "2020-03-08T05:00:00Z", "2020-03-09T04:00:00Z"},
      {24 * kHour, 0, "2020-03-09T12:00:00Z", "2020-03-09T04:00:00Z", "2020-03-10T04:00:00Z"},
      // Two-hour windows: the end is not moved back when that would cross the change
      // again, and the window after it starts where the change is.
      {2 * kHour, 0, "2020-03-08T06:30:00Z", "2020-03-08T05:00:00Z", "2020-03-08T07:00:00Z"},
      {2 * kHour, 0, "2020-03-08T07:30:00Z", "2020-03-08T07:00:00Z", "2020-03-08T08:00:00Z"},
      // Fall back on 1 November 2020: 25 hours.
      {24 * kHour, 0, "2020-10-31T12:00:00Z", "2020-10-31T04:00:00Z", "2020-11-01T04:00:00Z"},
      {24 * kHour, 0, "2020-11-01T12:00:00Z", "2020-11-01T04:00:00Z", "2020-11-02T05:00:00Z"},
      {24 * kHour, 0, "2020-11-02T12:00:00Z", "2020-11-02T05:00:00Z", "2020-11-03T05:00:00Z"},
      // An offset shifts the boundaries; the zone is still read at the unshifted times.
      {24 * kHour, kHour, "2020-03-08T12:00:00Z", "2020-03-08T06:00:00Z", "2020-03-09T05:00:00Z"},
      {24 * kHour, kHour, "2020-11-01T12:00:00Z", "2020-11-01T05:00:00Z", "2020-11-02T06:00:00Z"},
      // A change as large as the interval leaves every window one hour of UTC.
      {kHour, 0, "2020-03-08T07:30:00Z", "2020-03-08T07:00:00Z", "2020-03-08T08:00:00Z"},
      {kHour, 0, "2020-11-01T05:30:00Z", "2020-11-01T05:00:00Z", "2020-11-01T06:00:00Z"},
      {kHour, 0, "2020-11-01T06:30:00Z", "2020-11-01T06:00:00Z", "2020-11-01T07:00:00Z"},
  };
  for (const auto& c : cases) {
    const auto opt = WithInterval(c.d, c.o, "America/New_York");
    EXPECT_EQ(opt.Window(Ns(c.t)), std::make_pair(Ns(c.start), Ns(c.end)))
        << "t=" << c.t << " d=" << c.d << " o=" << c.o;
  }
}

TEST(ZoneTest, AbbreviationAndOffset) {
  EXPECT_EQ(IteratorOptions().Zone(0), std::make_pair(std::string(), int64_t{0}));
  const auto paris = WithInterval(0, 0, "Europe/Paris");
  EXPECT_EQ(paris.Zone(Ns("2020-01-15T00:00:00Z")), std::make_pair(std::string("CET"), kHour));
  EXPECT_EQ(paris.Zone(Ns("2020-07-15T00:00:00Z")), std::make_pair(std::string("CEST"), 2 * kHour));
  // A negative time is split by floor division: one nanosecond before the change is still
  // in the old offset.
  EXPECT_EQ(paris.Zone(Ns("2020-03-29T01:00:00Z") - 1).second, kHour);
}

std::shared_ptr<const rorozeze::Expr> Expr(std::string_view text) {
  return std::shared_ptr<const rorozeze::Expr>(*rorozeze::ParseExpr(text));
}

TEST(IntervalTest, DefaultsOfDerivativeElapsedIntegral) {
  struct {
    std::string_view expr;
    int64_t interval;
    int64_t derivative, elapsed, integral;
  } cases[] = {
      {"derivative(v)", 0, kSecond, 1, kSecond},
      {"derivative(v)", -5, kSecond, 1, kSecond},
      {"derivative(v)", 10 * kSecond, 10 * kSecond, 1, kSecond},
      {"derivative(v, 1m)", 10 * kSecond, 60 * kSecond, 60 * kSecond, 60 * kSecond},
      {"anything(v, 2s)", 0, 2 * kSecond, 2 * kSecond, 2 * kSecond},  // any name counts
      {"v", 10 * kSecond, 10 * kSecond, 1, kSecond},
  };
  for (const auto& c : cases) {
    IteratorOptions opt = WithInterval(c.interval, 7);
    opt.expr = Expr(c.expr);
    EXPECT_EQ(opt.DerivativeInterval(), (Interval{c.derivative, 0})) << c.expr;
    EXPECT_EQ(opt.ElapsedInterval(), (Interval{c.elapsed, 0})) << c.expr;
    EXPECT_EQ(opt.IntegralInterval(), (Interval{c.integral, 0})) << c.expr;
  }
  EXPECT_EQ(IteratorOptions().IntegralInterval(), (Interval{kSecond, 0}));
}

TEST(IteratorOptionsTest, DerivedValues) {
  IteratorOptions opt;
  opt.dimensions = {"region", "host"};
  EXPECT_EQ(opt.GetDimensions(), (std::vector<std::string>{"region", "host"}));
  opt.group_by = {"host"};
  EXPECT_EQ(opt.GetDimensions(), (std::vector<std::string>{"host"}));

  opt.start_time = 1;
  opt.end_time = 2;
  opt.ascending = true;
  EXPECT_EQ(std::make_pair(opt.SeekTime(), opt.StopTime()), std::make_pair(int64_t{1}, int64_t{2}));
  opt.ascending = false;
  EXPECT_EQ(std::make_pair(opt.SeekTime(), opt.StopTime()), std::make_pair(int64_t{2}, int64_t{1}));
  opt.ordered = true;
  EXPECT_TRUE(opt.MergeSorted());
}

TEST(IteratorStatsTest, AddAndCombineWrap) {
  const IteratorCost a{1, 10, 0, 0, 0, INT64_MAX};
  const IteratorCost b{2, 20, 3, 4, 5, 1};
  const IteratorCost sum = a.Combine(b);
  EXPECT_EQ(sum.num_shards, 3);
  EXPECT_EQ(sum.num_series, 30);
  EXPECT_EQ(sum.num_files, 4);
  EXPECT_EQ(sum.block_size, INT64_MIN);
  EXPECT_EQ(a.num_shards, 1);
  EXPECT_EQ(b.num_shards, 2);

  IteratorStats s{1, INT64_MAX};
  s.Add(IteratorStats{2, 1});
  EXPECT_EQ(s.series_n, 3);
  EXPECT_EQ(s.point_n, INT64_MIN);
}

}  // namespace
}  // namespace rivezara::query
