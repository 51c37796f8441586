// The options with which a query asks a storage engine for an iterator: what to compute,
// over which sources and time range, grouped how, aligned in which zone, filled how.
//
// IteratorOptions is a plain record copied by value. The expressions, sources, zone,
// interruption signal and authorizer it refers to are immutable through it and shared
// between copies; whoever builds a record hands them over and must not change them after.
// Every operation only reads the record, so copies may be read from any number of threads.
//
// The binary form (MarshalBinary / UnmarshalBinary) is the message "query.IteratorOptions"
// that data nodes exchange: expressions and conditions travel as their canonical text and
// are parsed again on arrival, the zone travels by name, sources as measurement messages.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/errors/result.h"
#include "platform/time/time.h"
#include "query/iterator.h"
#include "rorozeze/data_type.h"
#include "rorozeze/expr.h"
#include "rorozeze/node.h"
#include "rorozeze/value.h"

namespace rivezara::sync {
class Event;  // platform/sync/sync.h
}

namespace rivezara::query {

// A grouping interval; boundaries fall on multiples of `duration` shifted by `offset`.
struct Interval {
  int64_t duration = 0;  // nanoseconds; 0: no grouping by time
  int64_t offset = 0;    // nanoseconds
  bool IsZero() const { return duration == 0; }
  friend bool operator==(const Interval&, const Interval&) = default;
};

struct IteratorOptions {
  // All times are nanoseconds since the Unix epoch, inclusive at both ends.
  std::shared_ptr<const rorozeze::Expr> expr;  // null: none; the interval operations read a Call
  std::vector<rorozeze::VarRef> aux;           // auxiliary fields
  std::vector<std::shared_ptr<const rorozeze::Source>> sources;  // only measurements encode
  Interval interval;
  std::vector<std::string> dimensions;  // grouping tag keys in order
  std::set<std::string> group_by;       // when not empty, replaces dimensions
  std::optional<time::Zone> location;   // none: UTC without offsets
  rorozeze::FillOption fill = rorozeze::FillOption::NullFill;
  rorozeze::Value fill_value;                       // only a double is encoded
  std::shared_ptr<const rorozeze::Expr> condition;  // null: none
  int64_t start_time = 0;
  int64_t end_time = 0;
  bool ascending = false;
  int64_t limit = 0;
  int64_t offset = 0;
  int64_t slimit = 0;
  int64_t soffset = 0;
  bool strip_name = false;
  bool dedupe = false;
  bool ordered = false;  // inputs are merged in sorted order
  int64_t max_series_n = 0;
  std::shared_ptr<sync::Event> interrupt;        // the caller's interruption; never encoded
  std::shared_ptr<const Authorizer> authorizer;  // never encoded

  // Where iteration begins and ends: start and end when ascending, swapped otherwise.
  int64_t SeekTime() const { return ascending ? start_time : end_time; }
  int64_t StopTime() const { return ascending ? end_time : start_time; }
  bool MergeSorted() const { return ordered; }
  // The members of group_by (sorted) when it has any, else dimensions.
  std::vector<std::string> GetDimensions() const;

  // The window [start, end) that `t` falls in. Windows are aligned on local time in
  // `location`, so a day window across a daylight-saving change is 23 or 25 hours long; a
  // change of offset as large as the interval or larger leaves the boundaries unmoved.
  // Boundaries are held at rorozeze::MinTime and MaxTime. With no interval the window is
  // the whole range (start_time, end_time + 1).
  std::pair<int64_t, int64_t> Window(int64_t t) const;
  // The abbreviation and the offset east of UTC (nanoseconds) of `location` at `ns`;
  // ("", 0) without a location.
  std::pair<std::string, int64_t> Zone(int64_t ns) const;

  // The default intervals of derivative(), elapsed() and integral(): the duration literal
  // of a two-argument call in `expr`, else the interval (when positive) or one second, one
  // nanosecond, and one second.
  Interval DerivativeInterval() const;
  Interval ElapsedInterval() const;
  Interval IntegralInterval() const;

  // The message bytes. A source that is not a measurement has no form in the message:
  // it fails with "unable to encode source: <text>".
  errors::Result<std::string> MarshalBinary() const;
  // Replaces the whole record with the one decoded from `data`; on failure the record is
  // left as it was. Errors: the message decoder's, the parser's for expr and condition
  // (text left after the expression included), "unable to find time zone %s",
  // "invalid binary measurement regex: value=%q, err=%s".
  errors::Error UnmarshalBinary(std::string_view data);
};

}  // namespace rivezara::query
