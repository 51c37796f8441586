// Points in time from year 1 to the far future with nanoseconds, and the zone they carry.
//
// A Time holds a count of seconds since the Unix epoch (64 bits, so year 1 and years far
// beyond 9999 are in range), nanoseconds within the second and a Zone. The zero Time is
// 1 January of year 1, 00:00:00 UTC. Comparisons compare instants; the zone only changes
// how a time is printed and what its calendar fields are.
#pragma once

#include <compare>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/errors/result.h"
#include "platform/time/duration.h"

namespace rivezara::time {

struct ZoneRep;

// A time zone: UTC, a fixed offset with an optional abbreviation, or a zone of the system's
// zone database (the local zone included) whose offset depends on the instant.
class Zone {
 public:
  Zone() = default;  // UTC
  static Zone UTC() { return Zone(); }
  // The zone of the process's environment (TZ, else /etc/localtime), named "Local".
  static Zone Local();
  // A zone that is always `offset_seconds` east of UTC; `abbrev` may be empty.
  static Zone Fixed(std::string abbrev, int offset_seconds);

  // "UTC", "Local", the database name or the fixed zone's abbreviation.
  const std::string& Name() const;
  bool IsUTC() const { return rep_ == nullptr; }

 private:
  friend class Time;
  friend errors::Result<Zone> LoadZone(std::string_view name);
  explicit Zone(std::shared_ptr<const ZoneRep> rep) : rep_(std::move(rep)) {}
  std::shared_ptr<const ZoneRep> rep_;
};

// "" and "UTC" give UTC, "Local" the local zone, anything else a zone of the system's
// database by its name ("Europe/Paris"); failure: "unknown time zone <name>". The database
// is the directory $TZDIR, else /usr/share/zoneinfo; a name is looked up there only when it
// has at most 255 bytes and names a regular file below it (an absolute name does not). A
// name from a user must first be checked against climbing out with "..": this function
// does not.
errors::Result<Zone> LoadZone(std::string_view name);

// How many names LoadZone has handed to the zone loader, which keeps each one for the life
// of the process (for tests and diagnostics).
uint64_t ZoneLoaderRequests();

// Calendar fields of a time in its zone.
struct Civil {
  int64_t year = 1;
  int month = 1;  // 1..12
  int day = 1;    // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int32_t nanosecond = 0;
};

class Time {
 public:
  Time() = default;  // the zero time

  static Time FromUnix(int64_t sec, int64_t nsec);  // nsec may lie outside [0, 1e9)
  static Time FromUnixNano(int64_t ns);
  // The time with these calendar fields in `zone`; fields out of their range carry over
  // (month 13 is January of the next year, second 60 the next minute). In a named zone a
  // wall time that is skipped or repeated takes the offset in force before the change.
  static Time Date(const Civil& c, const Zone& zone = Zone());

  bool IsZero() const { return sec_ == kZeroUnix && nsec_ == 0; }
  int64_t Unix() const { return sec_; }
  // Nanoseconds since the Unix epoch, reduced modulo 2^64 when out of range: the zero
  // time gives -6795364578871345152.
  int64_t UnixNano() const;
  int32_t Nanosecond() const { return nsec_; }

  Civil ToCivil() const;
  // Seconds east of UTC and the zone's abbreviation (empty when it has none) at this time.
  int Offset() const;
  std::string Abbrev() const;
  const Zone& Location() const { return zone_; }

  Time In(const Zone& zone) const;
  Time UTC() const { return In(Zone()); }
  Time Local() const { return In(Zone::Local()); }

  Time Add(Duration d) const;
  // this - u, held at the bounds of a Duration when it does not fit.
  Duration Sub(const Time& u) const;

  friend std::strong_ordering operator<=>(const Time& a, const Time& b) {
    if (auto c = a.sec_ <=> b.sec_; c != 0) return c;
    return a.nsec_ <=> b.nsec_;
  }
  friend bool operator==(const Time& a, const Time& b) {
    return a.sec_ == b.sec_ && a.nsec_ == b.nsec_;
  }

  // The default time form: "2006-01-02 15:04:05.999999999 -0700 MST" with the fraction's
  // trailing zeros (and a bare point) left out and the offset printed again in place of
  // the abbreviation when the zone has none.
  std::string String() const;
  // RFC 3339 to the second: "2006-01-02T15:04:05Z" or "...T15:04:05+02:00".
  std::string FormatRFC3339() const;
  // RFC 3339 with up to nine fractional digits, trailing zeros and a bare point left out.
  std::string FormatRFC3339Nano() const;
  // RFC 3339 with exactly `digits` (0 to 9) fractional digits.
  std::string FormatRFC3339Fixed(int digits) const;

 private:
  std::string FormatRFC3339(int digits, bool trim) const;

  static constexpr int64_t kZeroUnix = -62135596800;  // 0001-01-01T00:00:00Z
  int64_t sec_ = kZeroUnix;
  int32_t nsec_ = 0;
  Zone zone_;
};

// The current time in the local zone.
Time Now();
// Now().Sub(t).
Duration Since(const Time& t);

// Reads RFC 3339: "2006-01-02T15:04:05", an optional fraction of any length (digits past
// nine are dropped), then "Z" or an offset "+07:00"/"-07:00". "Z" gives UTC; an offset
// gives the local zone when it is in force there at that instant, else a fixed zone
// without abbreviation. Failures read "parsing time "<text>" ..." with the reason.
errors::Result<Time> ParseRFC3339(std::string_view text);

}  // namespace rivezara::time
