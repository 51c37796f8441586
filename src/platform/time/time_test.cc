/*
 * Checks the printed and parsed forms, the arithmetic and the zone lookup of the time types
 * against exact expected values. A static initializer sets TZ to UTC before any test asks for the
 * local zone, so that offsets and abbreviations do not depend on the machine. Times usually come
 * from an RFC 3339 literal through MustParse and are compared as formatted text. The zone tests
 * need America/New_York in the system's zone database; the last one copies that file into a
 * directory of its own and watches the loader through its request counter.
 */
#include "platform/time/time.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "platform/fmt/fmt.h"
#include "platform/os/test_dir.h"

namespace rivezara::time {
namespace {

// The local zone is read once; fix it before anything asks.
const bool kLocalIsUTC = (setenv("TZ", "UTC", 1), true);

// Does not stop the test on a bad literal: ADD_FAILURE marks it failed and the caller goes on with
// the zero time.
Time MustParse(std::string_view text) {
  auto t = ParseRFC3339(text);
  if (!t.ok()) ADD_FAILURE() << t.error().Text();
  return t.ok() ? *t : Time();
}

TEST(TimeTest, ZeroTimeIsYearOne) {
  const Time zero;
  EXPECT_TRUE(zero.IsZero());
  // -62135596800 s is -62135596800000000000 ns, below the 64-bit range; adding 2^64 three times
  // gives this value.
  EXPECT_EQ(zero.UnixNano(), -6795364578871345152);
  EXPECT_EQ(zero.String(), "0001-01-01 00:00:00 +0000 UTC");
  EXPECT_EQ(zero.FormatRFC3339(), "0001-01-01T00:00:00Z");
  EXPECT_EQ(zero.FormatRFC3339Nano(), "0001-01-01T00:00:00Z");
  EXPECT_EQ(fmt::V(std::vector<Time>{zero}), "[0001-01-01 00:00:00 +0000 UTC]");
  EXPECT_TRUE(MustParse("0001-01-01T00:00:00Z").IsZero());
  // One nanosecond is enough: IsZero looks at the seconds and at the nanoseconds.
  EXPECT_FALSE(zero.Add(1).IsZero());
  EXPECT_FALSE(Time::FromUnix(0, 0).IsZero());
}

TEST(TimeTest, TextForms) {
  // A row is an input and its four printed forms. The shorter forms cut the fraction and do not
  // round it: .123456789 gives .123456 with six digits, where rounding would give .123457.
  struct Case {
    std::string_view in, nano, second, micro, default_form;
  };
  const Case cases[] = {
      {"2024-01-05T09:30:12Z", "2024-01-05T09:30:12Z", "2024-01-05T09:30:12Z",
       "2024-01-05T09:30:12.000000Z", "2024-01-05 09:30:12 +0000 UTC"},
      {"2024-01-05T09:30:12.5Z", "2024-01-05T09:30:12.5Z", "2024-01-05T09:30:12Z",
       "2024-01-05T09:30:12.500000Z", "2024-01-05 09:30:12.5 +0000 UTC"},
      {"2024-01-05T09:30:12.123456789+02:00", "2024-01-05T09:30:12.123456789+02:00",
       "2024-01-05T09:30:12+02:00", "2024-01-05T09:30:12.123456+02:00",
       "2024-01-05 09:30:12.123456789 +0200 +0200"},
      {"1999-12-31T23:59:59.000000001-07:30", "1999-12-31T23:59:59.000000001-07:30",
       "1999-12-31T23:59:59-07:30", "1999-12-31T23:59:59.000000-07:30",
       "1999-12-31 23:59:59.000000001 -0730 -0730"},
      // More than nine digits: the rest is dropped.
      {"2024-02-29T00:00:00.1234567891Z", "2024-02-29T00:00:00.123456789Z", "2024-02-29T00:00:00Z",
       "2024-02-29T00:00:00.123456Z", "2024-02-29 00:00:00.123456789 +0000 UTC"},
      // An offset that the local zone has then takes the local zone and its abbreviation.
      {"2024-01-05T09:30:12+00:00", "2024-01-05T09:30:12Z", "2024-01-05T09:30:12Z",
       "2024-01-05T09:30:12.000000Z", "2024-01-05 09:30:12 +0000 UTC"},
  };
  for (const Case& c : cases) {
    const Time t = MustParse(c.in);
    EXPECT_EQ(t.FormatRFC3339Nano(), c.nano);
    EXPECT_EQ(t.FormatRFC3339(), c.second);
    EXPECT_EQ(t.FormatRFC3339Fixed(6), c.micro);
    EXPECT_EQ(t.String(), c.default_form);
  }
  // Equality looks at the instant alone, so 09:30:12 at +02:00 equals 07:30:12 UTC although the
  // two print differently.
  EXPECT_EQ(MustParse("2024-01-05T09:30:12+02:00"), MustParse("2024-01-05T07:30:12Z"));
  EXPECT_EQ(MustParse("2024-01-05T09:30:12+02:00").UTC().String(), "2024-01-05 07:30:12 +0000 UTC");
}

TEST(TimeTest, ParseFailures) {
  // `want` owns its text because the rows build it by concatenation; a view would be left pointing
  // into a destroyed temporary.
  struct Case {
    std::string_view in;
    std::string want;
  };
  // The middle of the messages for text that does not fit the layout. After it come the unread
  // rest of the input and the layout element expected there: "2024-1-05..." stops at "1-05..."
  // because "01" wants two digits.
  constexpr std::string_view kAs = R"( as "2006-01-02T15:04:05Z07:00": cannot parse )";
  const std::string prefix = "parsing time ";
  // Out-of-range fields and trailing text give a bare reason without the layout. Parsing is
  // stricter than Time::Date: second 60 is refused here but carried over there. A point without
  // digits is no fraction, so the rest reported for ".Z" starts at the point.
  const Case cases[] = {
      {"", R"("")" + std::string(kAs) + R"("" as "2006")"},
      {"2024-1-05T00:00:00Z",
       R"("2024-1-05T00:00:00Z")" + std::string(kAs) + R"("1-05T00:00:00Z" as "01")"},
      {"2024-01-05 09:30:12Z",
       R"("2024-01-05 09:30:12Z")" + std::string(kAs) + R"(" 09:30:12Z" as "T")"},
      {"2024-01-05T09:30:12", R"("2024-01-05T09:30:12")" + std::string(kAs) + R"("" as "Z07:00")"},
      {"2024-01-05T09:30:12+0200",
       R"("2024-01-05T09:30:12+0200")" + std::string(kAs) + R"("+0200" as "Z07:00")"},
      {"2024-13-01T00:00:00Z", R"("2024-13-01T00:00:00Z": month out of range)"},
      {"2023-02-29T00:00:00Z", R"("2023-02-29T00:00:00Z": day out of range)"},
      {"2024-01-05T24:00:00Z", R"("2024-01-05T24:00:00Z": hour out of range)"},
      {"2024-01-05T23:60:00Z", R"("2024-01-05T23:60:00Z": minute out of range)"},
      {"2024-01-05T23:00:60Z", R"("2024-01-05T23:00:60Z": second out of range)"},
      {"2024-01-05T23:00:00+24:00",
       R"("2024-01-05T23:00:00+24:00": time zone offset out of range)"},
      {"2024-01-05T23:00:00Zjunk", R"("2024-01-05T23:00:00Zjunk": extra text: "junk")"},
      {"2024-01-05T23:00:00.Z",
       R"("2024-01-05T23:00:00.Z")" + std::string(kAs) + R"(".Z" as "Z07:00")"},
  };
  for (const Case& c : cases) {
    auto got = ParseRFC3339(c.in);
    // Leaves the whole test at the first input that is accepted, so error() below is read only
    // from a failed result.
    ASSERT_FALSE(got.ok()) << c.in;
    EXPECT_EQ(got.error().Text(), prefix + std::string(c.want));
  }
}

TEST(TimeTest, UnixConversionsWrapAndRoundTrip) {
  // The lowest value is second -9223372037 plus 145224192 ns. Those seconds alone, times 1e9,
  // already lie below the 64-bit range, so the conversion back must wrap to return the same
  // number.
  for (int64_t ns : {int64_t{0}, int64_t{1}, int64_t{-1}, int64_t{1704447012123456789},
                     std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()}) {
    EXPECT_EQ(Time::FromUnixNano(ns).UnixNano(), ns);
  }
  EXPECT_EQ(Time::FromUnixNano(-1).FormatRFC3339Nano(), "1969-12-31T23:59:59.999999999Z");
  // A negative nanosecond count borrows from the seconds: 1 s less 1 ns is second 0 with 999999999
  // ns.
  EXPECT_EQ(Time::FromUnix(1, -1), Time::FromUnixNano(999999999));
  EXPECT_EQ(MustParse("2024-01-05T09:30:12Z").Unix(), 1704447012);
}

TEST(TimeTest, CalendarFieldsCarryOverAndYearsGoFar) {
  // Month 13 of 2023 is January 2024, and day 32 of that is 1 February.
  EXPECT_EQ(Time::Date({.year = 2023, .month = 13, .day = 32}).FormatRFC3339(),
            "2024-02-01T00:00:00Z");
  // Day 0 of March is the last day of February, the 29th in 2024, and second 60 becomes minute 1.
  EXPECT_EQ(Time::Date({.year = 2024, .month = 3, .day = 0, .second = 60}).FormatRFC3339(),
            "2024-02-29T00:01:00Z");
  EXPECT_EQ(Time::Date({.year = 2024, .month = 1, .day = 1, .nanosecond = -1}).FormatRFC3339Nano(),
            "2023-12-31T23:59:59.999999999Z");
  EXPECT_EQ(Time::Date({.year = 12345, .month = 6, .day = 7}).FormatRFC3339(),
            "12345-06-07T00:00:00Z");
  // The seven fields hold different values, so two swapped fields would show.
  const Civil c =
      Time::Date(
          {.year = 1, .month = 2, .day = 3, .hour = 4, .minute = 5, .second = 6, .nanosecond = 7})
          .ToCivil();
  EXPECT_EQ(c.year, 1);
  EXPECT_EQ(c.month, 2);
  EXPECT_EQ(c.day, 3);
  EXPECT_EQ(c.hour, 4);
  EXPECT_EQ(c.minute, 5);
  EXPECT_EQ(c.second, 6);
  EXPECT_EQ(c.nanosecond, 7);
}

TEST(TimeTest, ArithmeticSaturatesDifferences) {
  const Time t = MustParse("2024-01-05T09:30:12Z");
  // Takes off 1000000001 ns, which borrows from the seconds: 12 becomes 10.999999999.
  EXPECT_EQ(t.Add(-Second - 1).FormatRFC3339Nano(), "2024-01-05T09:30:10.999999999Z");
  EXPECT_EQ(t.Add(36 * Hour).Sub(t), 36 * Hour);
  // About 2023 years lie between the two times, more than a Duration holds, so the difference
  // stays at the bound in either direction.
  EXPECT_EQ(Time().Sub(t), std::numeric_limits<Duration>::min());
  EXPECT_EQ(t.Sub(Time()), std::numeric_limits<Duration>::max());
  EXPECT_LT(Time(), t);
  EXPECT_GT(Now(), t);
}

TEST(ZoneTest, NamedZonesGiveOffsetAndAbbreviationOfTheInstant) {
  auto ny = LoadZone("America/New_York");
  ASSERT_TRUE(ny.ok()) << ny.error().Text();
  EXPECT_EQ(ny->Name(), "America/New_York");
  // The same zone gives two offsets: 12:00 UTC is 08:00 in July (-4 h) and 07:00 in January (-5
  // h).
  EXPECT_EQ(MustParse("2024-07-01T12:00:00Z").In(*ny).String(), "2024-07-01 08:00:00 -0400 EDT");
  EXPECT_EQ(MustParse("2024-01-01T12:00:00Z").In(*ny).FormatRFC3339(), "2024-01-01T07:00:00-05:00");
  EXPECT_EQ(MustParse("2024-01-01T12:00:00Z").In(*ny).Abbrev(), "EST");
  // Wall times in the zone; 02:30 on the spring-forward day does not exist.
  EXPECT_EQ(Time::Date({.year = 2024, .month = 7, .day = 1, .hour = 8}, *ny).UTC().FormatRFC3339(),
            "2024-07-01T12:00:00Z");
  // The offset before the change, -05:00, makes 02:30 the instant 07:30 UTC. Clocks moved at 07:00
  // UTC, so that instant prints as 03:30 with -0400.
  EXPECT_EQ(
      Time::Date({.year = 2024, .month = 3, .day = 10, .hour = 2, .minute = 30}, *ny).String(),
      "2024-03-10 03:30:00 -0400 EDT");
  // Adding keeps the zone, whose offset follows the instant.
  EXPECT_EQ(Time::Date({.year = 2024, .month = 11, .day = 3}, *ny).Add(6 * Hour).String(),
            "2024-11-03 05:00:00 -0500 EST");

  auto utc = LoadZone("UTC");
  ASSERT_TRUE(utc.ok());
  EXPECT_TRUE(utc->IsUTC());
  EXPECT_TRUE(LoadZone("")->IsUTC());
  EXPECT_EQ(LoadZone("Local")->Name(), "Local");
  auto bad = LoadZone("Nowhere/City");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().Text(), "unknown time zone Nowhere/City");

  const Zone fixed = Zone::Fixed("XST", 5 * 3600 + 30 * 60);
  EXPECT_EQ(Time::FromUnix(0, 0).In(fixed).String(), "1970-01-01 05:30:00 +0530 XST");
}

// Points the zone loader at another database for one test.
class ScopedZoneDirectory {
 public:
  // Copies the old value before setenv, which may invalidate the pointer getenv returned.
  explicit ScopedZoneDirectory(const std::string& dir) {
    if (const char* old = std::getenv("TZDIR")) old_ = old;
    ::setenv("TZDIR", dir.c_str(), 1);
  }
  // Runs also when an ASSERT leaves the test early, so later tests see the earlier TZDIR again.
  ~ScopedZoneDirectory() {
    if (old_) {
      ::setenv("TZDIR", old_->c_str(), 1);
    } else {
      ::unsetenv("TZDIR");
    }
  }

 private:
  // Empty when TZDIR was not set, which differs from set to an empty string: the destructor then
  // unsets it.
  std::optional<std::string> old_;
};

// The loader keeps every name it is asked for until the process ends, found or not: only
// names of zone files on disk, of at most 255 bytes, ever reach it.
TEST(ZoneTest, OnlyNamesOfZoneFilesReachTheLoader) {
  const os::TestDir dir;
  // 100 + 1 + 100 + 1 = 202 bytes, to which 53 or 54 more are added. The name is split into
  // directories because common file systems allow no single component above 255 bytes.
  const std::string deep = std::string(100, 'a') + "/" + std::string(100, 'b') + "/";
  const std::string at_limit = deep + std::string(53, 'c');  // 255 bytes
  const std::string over = deep + std::string(54, 'd');      // 256 bytes
  ASSERT_EQ(at_limit.size(), 255u);
  // The overlong name gets a real file too, so that only its length can explain its refusal below.
  for (const std::string& name : {std::string("Test/Zone"), at_limit, over}) {
    std::filesystem::create_directories(std::filesystem::path(dir / name).parent_path());
    std::filesystem::copy_file("/usr/share/zoneinfo/America/New_York", dir / name);
  }
  const ScopedZoneDirectory tzdir(dir.path());

  // The counter covers the whole process and may include lookups of earlier tests, so only its
  // growth from here is checked.
  uint64_t asked = ZoneLoaderRequests();
  for (const std::string& name : {std::string("Test/Zone"), at_limit}) {
    auto zone = LoadZone(name);
    ASSERT_TRUE(zone.ok()) << zone.error().Text();
    EXPECT_EQ(MustParse("2024-01-01T12:00:00Z").In(*zone).Abbrev(), "EST");
    EXPECT_EQ(ZoneLoaderRequests(), ++asked);
  }
  // Too long, only in the system's database, a directory, absent, far too long, absolute.
  for (const std::string& name :
       {over, std::string("America/New_York"), std::string("Test"), std::string("Nowhere/City"),
        "Test/" + std::string(4096, 'x'), dir / "Test/Zone"}) {
    auto zone = LoadZone(name);
    ASSERT_FALSE(zone.ok()) << name.size() << " bytes";
    EXPECT_EQ(zone.error().Text(), "unknown time zone " + name);
    // `asked` still holds the count after the two successful loads; a refused name must not raise
    // it.
    EXPECT_EQ(ZoneLoaderRequests(), asked) << name.substr(0, 40) << " reached the loader";
  }
}

}  // namespace
}  // namespace rivezara::time
