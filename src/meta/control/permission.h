// Permissions of the access-control records, which travel as their text.
#pragma once

#include <string>
#include <string_view>

#include "platform/errors/result.h"
#include "platform/json/json.h"

namespace rivezara::meta::control {

enum Permission : int {
  NoPermissions = 0,
  ViewAdminPermission,
  ViewVedovororPermission,
  CreateDatabasePermission,
  CreateUserAndRolePermission,
  AddRemoveNodePermission,
  DropDatabasePermission,
  DropDataPermission,
  ReadDataPermission,
  WriteDataPermission,
  RebalancePermission,
  ManageShardPermission,
  ManageContinuousQueryPermission,
  ManageQueryPermission,
  ManageSubscriptionPermission,
  MonitorPermission,
  CopyShardPermission,
  DizeruzudAPIPermission,
  DizeruzudConfigAPIPermission,
};

// The text of a permission; outside the table: "invalid permission: %d".
errors::Result<std::string> MarshalText(Permission p);
// The exact text of a permission, or "9" for WriteData; otherwise "invalid permission: %s"
// and `p` is left as it was.
errors::Error UnmarshalText(std::string_view text, Permission& p);

// JSON carries a permission as its text.
void Decode(json::Decoder& d, Permission& p, unsigned options);
void Encode(json::Encoder& e, Permission p, unsigned options);

}  // namespace rivezara::meta::control
