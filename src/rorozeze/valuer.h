// Valuers: the caller's side of evaluation and folding, which supplies the values of
// names, and optionally of function calls and the time zone of time arithmetic.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/hash/hash.h"
#include "platform/time/time.h"
#include "rorozeze/value.h"

namespace rivezara::rorozeze {

class CallValuer;
class ZoneValuer;

// Inside a valuer class the member Value hides the type: write it rorozeze::Value there.
class Valuer {
 public:
  virtual ~Valuer() = default;

  // The value of `name`, or nullptr when the valuer does not hold it. The pointer is into
  // the valuer's own storage (valid until the valuer changes) or to `scratch`, where a
  // valuer that computes its values writes them; so a lookup copies nothing.
  virtual const rorozeze::Value* Value(std::string_view name, rorozeze::Value& scratch) const = 0;

  // The same valuer as a CallValuer or ZoneValuer, when it offers calls or a zone.
  virtual const CallValuer* AsCallValuer() const { return nullptr; }
  virtual const ZoneValuer* AsZoneValuer() const { return nullptr; }
};

// A valuer that also evaluates function calls.
class CallValuer : public virtual Valuer {
 public:
  // Sets `out` to the value of name(args) and returns true, or returns false when the
  // valuer does not answer this call.
  virtual bool Call(std::string_view name, std::span<const rorozeze::Value> args,
                    rorozeze::Value& out) const = 0;
  const CallValuer* AsCallValuer() const override { return this; }
};

// A valuer that also names the zone in which folding reads texts as times.
class ZoneValuer : public virtual Valuer {
 public:
  // The zone, or nullopt for none (folding then uses UTC).
  virtual std::optional<time::Zone> Zone() const = 0;
  const ZoneValuer* AsZoneValuer() const override { return this; }
};

// A valuer over a map of names to values; it offers no calls and no zone. The map's hash is
// seeded per process, so names taken from a query or a peer cannot be chosen to collide.
class MapValuer final : public Valuer {
 public:
  using Map = hash::StringMap<rorozeze::Value>;

  MapValuer() = default;
  explicit MapValuer(Map m) : values(std::move(m)) {}

  const rorozeze::Value* Value(std::string_view name, rorozeze::Value& scratch) const override;

  Map values;
};

// Answers now() with a fixed instant, so that a statement folds to the same times however
// long it takes, and names the zone of the statement's TZ clause. Holds no names.
class NowValuer final : public CallValuer, public ZoneValuer {
 public:
  NowValuer(time::Time now, std::optional<time::Zone> location = std::nullopt)
      : now(std::move(now)), location(std::move(location)) {}

  const rorozeze::Value* Value(std::string_view name, rorozeze::Value& scratch) const override;
  bool Call(std::string_view name, std::span<const rorozeze::Value> args,
            rorozeze::Value& out) const override;
  std::optional<time::Zone> Zone() const override { return location; }

  time::Time now;
  std::optional<time::Zone> location;
};

// Several valuers asked in order: a name's value comes from the first that holds it, a
// call's from the first call valuer that answers it, the zone from the first zone valuer
// that names one. The valuers are not owned and must outlive this one.
class MultiValuer final : public CallValuer, public ZoneValuer {
 public:
  explicit MultiValuer(std::vector<const Valuer*> valuers) : valuers_(std::move(valuers)) {}

  const rorozeze::Value* Value(std::string_view name, rorozeze::Value& scratch) const override;
  bool Call(std::string_view name, std::span<const rorozeze::Value> args,
            rorozeze::Value& out) const override;
  std::optional<time::Zone> Zone() const override;

 private:
  std::vector<const Valuer*> valuers_;
};

}  // namespace rivezara::rorozeze
