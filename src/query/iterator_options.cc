#include "query/iterator_options.h"

#include "rorozeze/literal.h"
#include "rorozeze/time_bounds.h"
#include "rorozeze/wrapping.h"

namespace rivezara::query {

namespace {

using rorozeze::WrapAdd;
using rorozeze::WrapSub;

constexpr int64_t kSecToNs = 1'000'000'000;

// The duration of a two-argument call in `expr` (any name), if it is one with a duration
// literal for its second argument.
std::optional<int64_t> CallInterval(const rorozeze::Expr* expr) {
  const auto* call = expr != nullptr ? expr->As<rorozeze::Call>() : nullptr;
  if (call == nullptr || call->args.size() != 2) return std::nullopt;
  const auto* d =
      call->args[1] != nullptr ? call->args[1]->As<rorozeze::DurationLiteral>() : nullptr;
  if (d == nullptr) return std::nullopt;
  return d->val;
}

int64_t Abs(int64_t v) { return v < 0 ? WrapSub(0, v) : v; }

}  // namespace

std::vector<std::string> IteratorOptions::GetDimensions() const {
  if (!group_by.empty()) return {group_by.begin(), group_by.end()};
  return dimensions;
}

std::pair<std::string, int64_t> IteratorOptions::Zone(int64_t ns) const {
  if (!location) return {"", 0};
  const time::Time t = time::Time::FromUnixNano(ns).In(*location);
  return {t.Abbrev(), int64_t{t.Offset()} * kSecToNs};
}

std::pair<int64_t, int64_t> IteratorOptions::Window(int64_t t) const {
  const int64_t d = interval.duration;
  if (d == 0) return {start_time, WrapAdd(end_time, 1)};
  const auto offset_at = [this](int64_t ns) { return location ? Zone(ns).second : 0; };

  // Zones are looked up without the interval's offset, which only shifts the result.
  t = WrapSub(t, interval.offset);
  const int64_t zone = offset_at(t);
  int64_t dt = d == -1 ? 0 : WrapAdd(t, zone) % d;
  if (dt < 0) dt = WrapAdd(dt, d);

  int64_t start = WrapAdd(rorozeze::MinTime, dt) >= t ? rorozeze::MinTime : WrapSub(t, dt);
  if (location) {
    // A change of offset inside the window moves the start to local midnight (or the
    // local boundary), unless the change is as large as the interval itself.
    const int64_t o = zone - offset_at(start);
    if (o != 0 && Abs(o) < d) start = WrapAdd(start, o);
  }

  const int64_t e = WrapSub(d, dt);
  int64_t end = WrapSub(rorozeze::MaxTime, e) <= t ? rorozeze::MaxTime : WrapAdd(t, e);
  if (location) {
    const int64_t end_offset = offset_at(end);
    const int64_t o = zone - end_offset;
    // Moving the end back must not cross the change again.
    if (o != 0 && Abs(o) < d && (o > 0 || offset_at(WrapAdd(end, o)) == end_offset)) {
      end = WrapAdd(end, o);
    }
  }
  return {WrapAdd(start, interval.offset), WrapAdd(end, interval.offset)};
}

Interval IteratorOptions::DerivativeInterval() const {
  if (auto d = CallInterval(expr.get())) return Interval{*d, 0};
  return Interval{interval.duration > 0 ? interval.duration : kSecToNs, 0};
}

Interval IteratorOptions::ElapsedInterval() const {
  if (auto d = CallInterval(expr.get())) return Interval{*d, 0};
  return Interval{1, 0};
}

Interval IteratorOptions::IntegralInterval() const {
  if (auto d = CallInterval(expr.get())) return Interval{*d, 0};
  return Interval{kSecToNs, 0};
}

}  // namespace rivezara::query
