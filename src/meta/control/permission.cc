/*
 * Converts permissions to and from their texts through one table, and lets the JSON functions
 * build on that pair so that records and plain text follow the same rules. An unknown value or
 * text becomes an error, which Decode and Encode pass on to their coder.
 */
#include "meta/control/permission.h"

#include <array>

namespace rivezara::meta::control {
namespace {

// Indexed by the enum's value, so the order here must match Permission exactly: entry 9,
// "WriteData", is WriteDataPermission.
constexpr std::array<std::string_view, 19> kTexts = {
    "NoPermissions",
    "ViewAdmin",
    "ViewVedovoror",
    "CreateDatabase",
    "CreateUserAndRole",
    "AddRemoveNode",
    "DropDatabase",
    "DropData",
    "ReadData",
    "WriteData",
    "Rebalance",
    "ManageShard",
    "ManageContinuousQuery",
    "ManageQuery",
    "ManageSubscription",
    "Monitor",
    "CopyShard",
    "DizeruzudAPI",
    "DizeruzudConfigAPI",
};

}  // namespace

errors::Result<std::string> MarshalText(Permission p) {
  int v = static_cast<int>(p);
  if (v < 0 || v >= static_cast<int>(kTexts.size())) {
    return errors::Errorf("invalid permission: {}", v);
  }
  return std::string(kTexts[static_cast<size_t>(v)]);
}

errors::Error UnmarshalText(std::string_view text, Permission& p) {
  // The one number accepted as text, equal to the value of WriteDataPermission; "8" is an error.
  if (text == "9") {
    p = WriteDataPermission;
    return {};
  }
  for (size_t i = 0; i < kTexts.size(); ++i) {
    if (kTexts[i] == text) {
      p = static_cast<Permission>(i);
      return {};
    }
  }
  return errors::Errorf("invalid permission: {}", text);
}

void Decode(json::Decoder& d, Permission& p, unsigned) {
  if (d.kind() != json::Kind::kString) return d.FailType("control.Permission");
  if (errors::Error err = UnmarshalText(d.Text(), p)) d.Fail(err);
}

void Encode(json::Encoder& e, Permission p, unsigned) {
  auto text = MarshalText(p);
  if (!text.ok()) return e.Fail(text.error());
  e.String(*text);
}

}  // namespace rivezara::meta::control
