/*
 * Looks up names, calls and zones for evaluation. The map and now() valuers answer from their own
 * members, and the combined one asks its list in order until one gives an answer.
 */
#include "rorozeze/valuer.h"

namespace rivezara::rorozeze {

const Value* MapValuer::Value(std::string_view name, rorozeze::Value&) const {
  auto it = values.find(name);
  return it == values.end() ? nullptr : &it->second;
}

const Value* NowValuer::Value(std::string_view, rorozeze::Value&) const { return nullptr; }

bool NowValuer::Call(std::string_view name, std::span<const rorozeze::Value> args,
                     rorozeze::Value& out) const {
  // now() with arguments is refused, which leaves the call open to the next valuer in a
  // MultiValuer.
  if (name != "now" || !args.empty()) return false;
  out = now;
  return true;
}

const Value* MultiValuer::Value(std::string_view name, rorozeze::Value& scratch) const {
  for (const Valuer* v : valuers_) {
    if (const rorozeze::Value* found = v->Value(name, scratch)) return found;
  }
  return nullptr;
}

bool MultiValuer::Call(std::string_view name, std::span<const rorozeze::Value> args,
                       rorozeze::Value& out) const {
  for (const Valuer* v : valuers_) {
    if (const CallValuer* c = v->AsCallValuer(); c != nullptr && c->Call(name, args, out)) {
      return true;
    }
  }
  return false;
}

std::optional<time::Zone> MultiValuer::Zone() const {
  for (const Valuer* v : valuers_) {
    if (const ZoneValuer* z = v->AsZoneValuer()) {
      // A zone valuer without a zone does not end the search.
      if (auto zone = z->Zone()) return zone;
    }
  }
  return std::nullopt;
}

}  // namespace rivezara::rorozeze
