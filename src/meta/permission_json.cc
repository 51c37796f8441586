#include <cstdint>
#include <limits>

#include "meta/permission.h"
#include "platform/fmt/fmt.h"
#include "platform/json/json.h"

namespace rivezara::meta {

void Encode(json::Encoder& e, Permission p, unsigned) { e.String(String(p)); }

void Decode(json::Decoder& d, Permission& p, unsigned) {
  if (d.kind() == json::Kind::kString) {
    auto [parsed, err] = ParsePermission(d.Text());
    p = parsed;
    if (err) d.Fail(err);
    return;
  }
  if (d.kind() == json::Kind::kNumber && d.IsInteger() &&
      (d.IsNegative() || d.Uint() <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))) {
    p = static_cast<Permission>(d.Int());
    return;
  }
  d.Fail(errors::Errorf("cannot unmarshal {} into Permission value", fmt::Quote(d.Dump())));
}

void Encode(json::Encoder& e, const ScopedPermissions& sp, unsigned options) {
  if (sp.empty()) return e.Null();
  e.BeginObject();
  for (const auto& [resource, set] : sp) {
    e.Key(resource);
    json::Encode(e, static_cast<const std::vector<Permission>&>(set), options);
  }
  e.EndObject();
}

void Decode(json::Decoder& d, ScopedPermissions& sp, unsigned options) {
  if (d.kind() == json::Kind::kNull) return sp.clear();
  if (d.kind() != json::Kind::kObject) return d.FailType("ScopedPermissions");
  for (size_t i = 0; i < d.Size(); ++i) {
    json::Decoder member = d.MemberValue(i);
    std::vector<Permission> list;
    json::Decode(member, list, options);
    PermissionsSet& set = sp[std::string(d.MemberKey(i))];
    for (Permission p : list) set = set.Add(p);
  }
}

}  // namespace rivezara::meta
