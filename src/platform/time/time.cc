/*
 * Represents an instant as Unix seconds plus nanoseconds, with a zone that matters only when
 * calendar fields or text are wanted. Reading goes from the instant through Lookup to an offset,
 * and then to a date by integer arithmetic; Time::Date goes the other way, from fields to an
 * instant. A zone without a ZoneRep is UTC, so code that touches the pointer must handle null
 * first. ParseRFC3339 fills a Civil, checks it field by field and hands it to Time::Date.
 */
#include "platform/time/time.h"

#include <absl/time/civil_time.h>
#include <absl/time/time.h>
#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <limits>

#include "platform/time/quote.h"

namespace rivezara::time {

using errors::Error;
using errors::Result;
using internal::QuoteForError;

// Held through a pointer to const. The flag `fixed` decides which members count: Lookup and
// Time::Date do not read `tz` of a fixed zone, nor `offset` of a database zone.
struct ZoneRep {
  std::string name;
  bool fixed = false;
  int offset = 0;      // fixed zones
  std::string abbrev;  // fixed zones
  absl::TimeZone tz;   // zones of the database
};

namespace {

constexpr int64_t kSecondsPerDay = 86400;
constexpr int64_t kNanosPerSecond = 1'000'000'000;

// Rounds down where the language rounds toward zero: -1 / 86400 becomes -1, which puts the second
// before 1970 on the previous day. It expects a positive b here, as all callers pass.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
int64_t DaysFromCivil(int64_t y, int m, int d) {
  // January and February count as the end of the previous year, so a leap day comes last and does
  // not shift the days before it.
  y -= m <= 2;
  const int64_t era = FloorDiv(y, 400);
  const int64_t yoe = y - era * 400;
  // Day of the year from March 1. The fraction 153 / 5 spreads months of 30 and 31 days: March
  // starts at 0 and April at (153 + 2) / 5 = 31.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // A cycle of 400 years has 146097 days. For 1970-01-01, era 4 gives 584388 and doe is 135080,
  // together 719468, so the result is 0.
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, Civil& c) {
  z += 719468;
  const int64_t era = FloorDiv(z, 146097);
  const int64_t doe = z - era * 146097;
  // Takes the leap days out before dividing by 365. On the last day of a cycle, 146096, this is
  // 145999 / 365 = 399, not 400.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  c.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  c.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // Undoes the shift of January and February, so the month has to be set before this line.
  c.year = yoe + era * 400 + (c.month <= 2);
}

// `local` already includes the zone's offset. For -1 the day is -1 and the second of the day
// 86399, which reads 23:59:59 on 1969-12-31.
Civil CivilFromSeconds(int64_t local, int32_t nsec) {
  Civil c;
  const int64_t days = FloorDiv(local, kSecondsPerDay);
  CivilFromDays(days, c);
  const int64_t sod = local - days * kSecondsPerDay;
  c.hour = static_cast<int>(sod / 3600);
  c.minute = static_cast<int>(sod / 60 % 60);
  c.second = static_cast<int>(sod % 60);
  c.nanosecond = nsec;
  return c;
}

bool IsLeap(int64_t y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

// The month indexes the table and must be 1 to 12; ParseRFC3339 checks that range before it calls
// this.
int DaysIn(int64_t year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

struct ZoneInfo {
  int offset;
  std::string abbrev;
};

ZoneInfo Lookup(const ZoneRep* rep, int64_t unix_sec) {
  if (rep == nullptr) return {0, "UTC"};
  if (rep->fixed) return {rep->offset, rep->abbrev};
  // The offset of a database zone depends on the instant, so it is looked up for each one.
  const absl::TimeZone::CivilInfo ci = rep->tz.At(absl::FromUnixSeconds(unix_sec));
  return {ci.offset, ci.zone_abbr};
}

// "+hh:mm" / "+hhmm" of an offset in seconds (seconds of the offset are not shown).
void AppendOffset(std::string& out, int offset, bool colon) {
  // The sign is written apart from the numbers, or it would be lost below one hour: -1800 gives
  // "-00:30".
  out += offset < 0 ? '-' : '+';
  const int minutes = (offset < 0 ? -offset : offset) / 60;
  ::fmt::format_to(std::back_inserter(out), "{:02d}{}{:02d}", minutes / 60, colon ? ":" : "",
                   minutes % 60);
}

// "2006-01-02<sep>15:04:05" from the calendar fields, the year in at least four digits.
void AppendDateTime(std::string& out, const Civil& c, char sep) {
  ::fmt::format_to(std::back_inserter(out), "{:04d}-{:02d}-{:02d}{}{:02d}:{:02d}:{:02d}", c.year,
                   c.month, c.day, sep, c.hour, c.minute, c.second);
}

// A point and `digits` digits of the fraction; with `trim`, trailing zeros go, and the point
// too when nothing is left.
void AppendFraction(std::string& out, int32_t nsec, int digits, bool trim) {
  // All nine digits are written first, to keep leading zeros, and then cut, not rounded. 1,500,000
  // ns gives "001500000", trimmed to "0015".
  std::string frac = ::fmt::format("{:09d}", nsec).substr(0, digits);
  // For zeros only, the search returns npos, and npos + 1 wraps to 0, so the whole fraction is
  // erased.
  if (trim) frac.erase(frac.find_last_not_of('0') + 1);
  if (!frac.empty()) out += '.' + frac;
}

}  // namespace

Zone Zone::Local() {
  // Built once, on the first call; a later change of the process's time zone setting is not picked
  // up.
  static const Zone local(std::make_shared<const ZoneRep>(ZoneRep{
      .name = "Local", .fixed = false, .offset = 0, .abbrev = "", .tz = absl::LocalTimeZone()}));
  return local;
}

Zone Zone::Fixed(std::string abbrev, int offset_seconds) {
  return Zone(std::make_shared<const ZoneRep>(ZoneRep{.name = abbrev,
                                                      .fixed = true,
                                                      .offset = offset_seconds,
                                                      .abbrev = abbrev,
                                                      .tz = absl::UTCTimeZone()}));
}

const std::string& Zone::Name() const {
  // Static because the function returns a reference, which must outlive the call.
  static const std::string kUTC = "UTC";
  return rep_ ? rep_->name : kUTC;
}

namespace {

// Far longer than any name of the zone database.
constexpr size_t kMaxZoneName = 255;

std::atomic<uint64_t> zone_loader_requests{0};

// The directory the zone loader reads: $TZDIR when set and not empty, else the system's.
std::string ZoneDirectory() {
  const char* dir = std::getenv("TZDIR");
  return dir != nullptr && *dir != '\0' ? dir : "/usr/share/zoneinfo";
}

// Whether `name` is a regular file below the zone directory (an absolute name too: the
// texts are joined, not resolved).
bool InZoneDatabase(std::string_view name) {
  std::error_code ec;
  // With the error code argument a failed lookup gives false instead of an exception. Directories
  // of the database are not regular files and are refused as well.
  return std::filesystem::is_regular_file(ZoneDirectory() + "/" + std::string(name), ec);
}

}  // namespace

uint64_t ZoneLoaderRequests() { return zone_loader_requests.load(std::memory_order_relaxed); }

Result<Zone> LoadZone(std::string_view name) {
  if (name.empty() || name == "UTC") return Zone();
  if (name == "Local") return Zone::Local();
  // The loader keeps every name it is asked for, found or not, until the process ends: it
  // is asked only for names of zones that are on disk.
  const auto unknown = [&] { return Error::New("unknown time zone " + std::string(name)); };
  // The length is tested first, so an overlong name never reaches the file system.
  if (name.size() > kMaxZoneName || !InZoneDatabase(name)) return unknown();
  // Counted before the load, so requests for files that turn out not to hold a zone are included.
  zone_loader_requests.fetch_add(1, std::memory_order_relaxed);
  absl::TimeZone tz;
  if (!absl::LoadTimeZone(std::string(name), &tz)) return unknown();
  return Zone(std::make_shared<const ZoneRep>(
      ZoneRep{.name = std::string(name), .fixed = false, .offset = 0, .abbrev = "", .tz = tz}));
}

// Brings nanoseconds into 0 to 999,999,999 and carries the rest into the seconds: (0, -1) becomes
// second -1 with 999,999,999 ns. Comparing and formatting rely on that range.
Time Time::FromUnix(int64_t sec, int64_t nsec) {
  Time t;
  const int64_t rem = nsec % kNanosPerSecond;
  t.sec_ = sec + FloorDiv(nsec, kNanosPerSecond);
  t.nsec_ = static_cast<int32_t>(rem < 0 ? rem + kNanosPerSecond : rem);
  return t;
}

Time Time::FromUnixNano(int64_t ns) { return FromUnix(0, ns); }

Time Time::Date(const Civil& c, const Zone& zone) {
  // Months carry into years; days, hours, minutes, seconds and nanoseconds simply add up.
  const int64_t m0 = c.month - 1;
  // Month 14 of 2023 has m0 = 13 and becomes February 2024; month 0 has m0 = -1 and becomes
  // December of the year before.
  const int64_t year = c.year + FloorDiv(m0, 12);
  const int month = static_cast<int>(m0 - FloorDiv(m0, 12) * 12) + 1;
  int64_t local = (DaysFromCivil(year, month, 1) + c.day - 1) * kSecondsPerDay +
                  int64_t{c.hour} * 3600 + int64_t{c.minute} * 60 + c.second;
  // Until the zone is applied below, sec_ holds the local clock reading as if it were UTC. Surplus
  // nanoseconds are carried here, before the zone lookup.
  Time t = FromUnix(local, c.nanosecond);
  t.zone_ = zone;
  const ZoneRep* rep = zone.rep_.get();
  if (rep == nullptr || rep->fixed) {
    t.sec_ -= rep ? rep->offset : 0;
    return t;
  }
  // Turned back into fields so that the zone is asked about the normalized date.
  const Civil n = CivilFromSeconds(t.sec_, 0);
  const absl::CivilSecond cs(n.year, n.month, n.day, n.hour, n.minute, n.second);
  // `pre` uses the offset in force before a transition: a clock time that occurs twice gives the
  // earlier instant, and a skipped one moves forward by the gap.
  t.sec_ = absl::ToUnixSeconds(rep->tz.At(cs).pre);
  return t;
}

int64_t Time::UnixNano() const {
  // Unsigned arithmetic makes the result wrap, rather than be undefined, for instants outside
  // roughly the years 1678 to 2261.
  return static_cast<int64_t>(static_cast<uint64_t>(sec_) * static_cast<uint64_t>(kNanosPerSecond) +
                              static_cast<uint64_t>(nsec_));
}

Civil Time::ToCivil() const { return CivilFromSeconds(sec_ + Offset(), nsec_); }

int Time::Offset() const { return Lookup(zone_.rep_.get(), sec_).offset; }

std::string Time::Abbrev() const { return Lookup(zone_.rep_.get(), sec_).abbrev; }

Time Time::In(const Zone& zone) const {
  Time t = *this;
  t.zone_ = zone;
  return t;
}

Time Time::Add(Duration d) const {
  // Division and remainder carry the same sign, so the nanosecond sum may be negative or exceed a
  // second; FromUnix carries either.
  Time t = FromUnix(sec_ + d / kNanosPerSecond, nsec_ + d % kNanosPerSecond);
  t.zone_ = zone_;
  return t;
}

Duration Time::Sub(const Time& u) const {
  constexpr Duration kMax = std::numeric_limits<Duration>::max();
  constexpr Duration kMin = std::numeric_limits<Duration>::min();
  int64_t ds, scaled, d;
  // Evaluated left to right, each step using the result of the one before. An overflow in any of
  // them gives the end of the range on the side of the earlier or later time.
  if (__builtin_sub_overflow(sec_, u.sec_, &ds) ||
      __builtin_mul_overflow(ds, kNanosPerSecond, &scaled) ||
      __builtin_add_overflow(scaled, int64_t{nsec_} - u.nsec_, &d)) {
    return *this < u ? kMin : kMax;
  }
  return d;
}

std::string Time::String() const {
  // One lookup serves the fields, the offset and the abbreviation, so they agree with each other.
  const ZoneInfo z = Lookup(zone_.rep_.get(), sec_);
  std::string out;
  AppendDateTime(out, CivilFromSeconds(sec_ + z.offset, nsec_), ' ');
  AppendFraction(out, nsec_, 9, true);
  out += ' ';
  AppendOffset(out, z.offset, false);
  out += ' ';
  // A zone without an abbreviation, as ParseRFC3339 can create, repeats its offset: "+0200 +0200".
  if (z.abbrev.empty()) {
    AppendOffset(out, z.offset, false);
  } else {
    out += z.abbrev;
  }
  return out;
}

std::string Time::FormatRFC3339(int digits, bool trim) const {
  const int offset = Offset();
  std::string out;
  AppendDateTime(out, CivilFromSeconds(sec_ + offset, nsec_), 'T');
  AppendFraction(out, nsec_, digits, trim);
  // Decided by the offset alone, so any zone that is at zero at this instant is written with "Z".
  if (offset == 0) {
    out += 'Z';
  } else {
    AppendOffset(out, offset, true);
  }
  return out;
}

std::string Time::FormatRFC3339() const { return FormatRFC3339(0, false); }
std::string Time::FormatRFC3339Nano() const { return FormatRFC3339(9, true); }
std::string Time::FormatRFC3339Fixed(int digits) const { return FormatRFC3339(digits, false); }

Time Now() {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  return Time::FromUnixNano(ns.count()).Local();
}

// Both readings come from the system clock, so an adjustment of that clock shows up in the result,
// which can be negative.
Duration Since(const Time& t) { return Now().Sub(t); }

Result<Time> ParseRFC3339(std::string_view text) {
  std::string_view s = text;
  // Quotes `s` as it stands at the failure, that is, the text not yet consumed. The helpers below
  // therefore remove characters only when they succeed.
  auto cannot = [&](std::string_view element) {
    return Error::New(
        ::fmt::format("parsing time {} as \"2006-01-02T15:04:05Z07:00\": cannot parse {} as \"{}\"",
                      QuoteForError(text), QuoteForError(s), element));
  };
  auto out_of_range = [&](std::string_view what) {
    return Error::New(::fmt::format("parsing time {}: {} out of range", QuoteForError(text), what));
  };
  auto is_digit = [&](size_t i) { return i < s.size() && s[i] >= '0' && s[i] <= '9'; };
  // Fixed-width number of the layout element `element`.
  auto number = [&](size_t width, int& v) -> bool {
    for (size_t i = 0; i < width; ++i) {
      if (!is_digit(i)) return false;
    }
    v = 0;
    for (size_t i = 0; i < width; ++i) v = v * 10 + (s[i] - '0');
    s.remove_prefix(width);
    return true;
  };
  auto literal = [&](char c) {
    if (s.empty() || s[0] != c) return false;
    s.remove_prefix(1);
    return true;
  };

  Civil c;
  int year = 0;
  struct Step {
    std::string_view element;
    char sep;      // literal before the number, or 0
    size_t width;  // digits of the number, or 0
    int* field;
    int lo, hi;             // range of the number
    std::string_view what;  // name in the range error
  };
  // The order matters: year and month are read and checked before the day, whose limit depends on
  // them.
  const Step steps[] = {
      {"2006", 0, 4, &year, 0, 9999, "year"},     {"01", '-', 2, &c.month, 1, 12, "month"},
      {"02", '-', 2, &c.day, 1, 31, "day"},       {"15", 'T', 2, &c.hour, 0, 23, "hour"},
      {"04", ':', 2, &c.minute, 0, 59, "minute"}, {"05", ':', 2, &c.second, 0, 59, "second"},
  };
  for (const Step& step : steps) {
    if (step.sep != 0 && !literal(step.sep)) return cannot(std::string_view(&step.sep, 1));
    if (!number(step.width, *step.field)) return cannot(step.element);
    if (*step.field < step.lo || *step.field > step.hi) return out_of_range(step.what);
    // "2023-02-29" passes the general range of 1 to 31 and is refused here.
    if (step.field == &c.day && c.day > DaysIn(year, c.month)) return out_of_range("day");
  }
  c.year = year;
  // A point without a digit after it is left in place, and then fails as a zone.
  if (s.size() >= 2 && s[0] == '.' && is_digit(1)) {
    s.remove_prefix(1);
    size_t n = 0;
    int32_t nsec = 0;
    for (; is_digit(n); ++n) {
      if (n < 9) nsec = nsec * 10 + (s[n] - '0');
    }
    // Scales a short fraction to nanoseconds: ".5" is read as 5 and multiplied by ten eight times.
    // Digits after the ninth were consumed but not used.
    for (size_t i = n; i < 9; ++i) nsec *= 10;
    c.nanosecond = nsec;
    s.remove_prefix(n);
  }
  // Zone: "Z" or a signed hh:mm offset.
  const bool utc = literal('Z');
  int offset = 0;
  if (!utc) {
    const std::string_view zone_text = s;
    int hh = 0, mm = 0;
    // Looked at before literal() removes the character.
    const int sign = !s.empty() && s[0] == '-' ? -1 : 1;
    if (!(literal('+') || literal('-')) || !number(2, hh) || !literal(':') || !number(2, mm)) {
      // Restored so that the error quotes the whole zone text, not what was left after a partial
      // match.
      s = zone_text;
      return cannot("Z07:00");
    }
    if (hh > 23 || mm > 59) return out_of_range("time zone offset");
    offset = sign * (hh * 3600 + mm * 60);
  }
  if (!s.empty()) {
    return Error::New(
        ::fmt::format("parsing time {}: extra text: {}", QuoteForError(text), QuoteForError(s)));
  }
  if (utc) return Time::Date(c);
  const Time t = Time::Date(c, Zone::Fixed("", offset));
  // Compares with the local offset at the parsed instant, not the present one. When they agree the
  // local zone is used, which can supply an abbreviation; otherwise the time keeps a nameless
  // fixed zone.
  if (t.Local().Offset() == offset) return t.Local();
  return t;
}

}  // namespace rivezara::time
