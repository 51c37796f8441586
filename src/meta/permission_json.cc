// Text and JSON forms of permissions.
#include <limits>

#include "meta/permission.h"
#include "platform/fmt/fmt.h"
#include "platform/json/json.h"

namespace rivezara::meta {

namespace {

bool Named(Permission p) { return p >= NoPermissions && p <= DizeruzudConfigAPIPermission; }

errors::Error NotAPermission(std::string_view json) {
  return errors::Errorf("cannot unmarshal {} into Permission value", fmt::Quote(json));
}

// The JSON text of a scalar that is neither a string nor a whole number.
std::string ScalarText(const json::Decoder& d) {
  switch (d.kind()) {
    case json::Kind::kBool:
      return d.Bool() ? "true" : "false";
    case json::Kind::kNumber:
      return ::fmt::format("{}", d.Float());
    case json::Kind::kObject:
      return "{}";
    case json::Kind::kArray:
      return "[]";
    default:
      return "null";
  }
}

}  // namespace

errors::Error UnmarshalJSON(Permission* p, std::string_view json) {
  const size_t start = json.find_first_not_of(" \t\r\n");
  if (start != std::string_view::npos && json[start] == '"') {
    std::string text;
    RZ_RETURN_IF_ERROR(json::Unmarshal(json, text));
    return UnmarshalText(p, text);
  }
  // A number the snapshot's 32-bit field cannot hold is refused: cut to 32 bits when the
  // document is written, it would come back as another permission.
  int32_t n = 0;
  // null would leave the number as it was: it is no permission either.
  const bool null = start != std::string_view::npos && json.substr(start, 4) == "null";
  if (null || json::Unmarshal(json, n)) return NotAPermission(json);
  *p = static_cast<Permission>(n);
  return errors::Error();
}

void Decode(json::Decoder& d, Permission& p, unsigned) {
  if (d.kind() == json::Kind::kString) {
    if (errors::Error e = UnmarshalText(&p, d.Text())) d.Fail(e);
    return;
  }
  const bool fits = d.kind() == json::Kind::kNumber && d.IsInteger() &&
                    (d.IsNegative() ? d.Int() >= std::numeric_limits<int32_t>::min()
                                    : d.Uint() <= std::numeric_limits<int32_t>::max());
  if (!fits) return d.Fail(NotAPermission(ScalarText(d)));
  p = static_cast<Permission>(d.Int());
}

void Encode(json::Encoder& e, Permission p, unsigned options) {
  // A number without a name stays a number: its text "NoPermissions" would read back as 0.
  if (!Named(p)) return json::EncodeSigned(e, p, options);
  e.String(String(p));
}

void Decode(json::Decoder& d, ScopedPermissions& sp, unsigned options) {
  if (d.kind() == json::Kind::kNull) return sp.clear();
  if (d.kind() != json::Kind::kObject) return d.FailType("map");
  for (size_t i = 0; i < d.Size(); ++i) {
    json::Decoder v = d.MemberValue(i);
    std::vector<Permission> listed;
    json::Decode(v, listed, options);
    // A set is ascending and free of repeats whatever order the text lists it in: lookups
    // search it by halves.
    PermissionsSet& set = sp[std::string(d.MemberKey(i))];
    set.clear();
    sp.Add(d.MemberKey(i), listed);
  }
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

}  // namespace rivezara::meta
