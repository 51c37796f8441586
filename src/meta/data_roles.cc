#include <algorithm>
#include <functional>

#include "meta/data.h"
#include "meta/errors.h"

namespace rivezara::meta {

namespace {

void SortByName(RoleInfos& roles) {
  std::sort(roles.begin(), roles.end(),
            [](const RoleInfo& a, const RoleInfo& b) { return a.Name < b.Name; });
}

}  // namespace

// A role can make its members administrators, so every change to roles recomputes the
// admin flag, as decoding a snapshot does.
void Data::rolesChanged() {
  adminExists = adminUserExists();
  accessChanged();
}

Error Data::CreateRole(std::string name) {
  if (name.empty()) return ErrRoleNameRequired;
  if (Roles.role(name).second != nullptr) return Error();
  Roles.push_back(NewRoleInfo(std::move(name)));
  SortByName(Roles);
  return Error();
}

void Data::DropRole(std::string_view name) {
  auto [i, r] = Roles.role(name);
  if (r == nullptr) return;
  // Grants that name the role stay as they are: the meta node decides whether to remove
  // them, and a role created again under this name gets them back.
  Roles.erase(Roles.begin() + static_cast<std::ptrdiff_t>(i));
  rolesChanged();
}

const RoleInfo* Data::Role(std::string_view name) const { return Roles.role(name).second; }

Error Data::changeRole(std::string_view role, const std::function<void(RoleInfo&)>& change) {
  RoleInfo* r = Roles.role(role).second;
  if (r == nullptr) return ErrRoleNotFound;
  change(*r);
  rolesChanged();
  return Error();
}

Error Data::AddRoleUsers(std::string_view role, const std::vector<std::string>& users) {
  return changeRole(role, [&](RoleInfo& r) { r.AddUsers(users); });
}

Error Data::RemoveRoleUsers(std::string_view role, const std::vector<std::string>& users) {
  return changeRole(role, [&](RoleInfo& r) { r.RemoveUsers(users); });
}

Error Data::AddRolePermissions(std::string_view role, const ScopedPermissions& permissions) {
  return changeRole(role, [&](RoleInfo& r) {
    for (const auto& [resource, set] : permissions) r.Permissions.Add(resource, set);
  });
}

Error Data::RemoveRolePermissions(std::string_view role, const ScopedPermissions& permissions) {
  return changeRole(role, [&](RoleInfo& r) {
    for (const auto& [resource, set] : permissions) r.Permissions.Delete(resource, set);
  });
}

Error Data::ChangeRoleName(std::string_view old_name, std::string new_name) {
  RoleInfo* r = Roles.role(old_name).second;
  if (r == nullptr) return ErrRoleNotFound;
  // Two roles of one name would break the lookups by binary search.
  if (new_name.empty()) return ErrRoleNameRequired;
  if (new_name != r->Name && Roles.role(new_name).second != nullptr) return ErrRoleExists;
  r->Name = std::move(new_name);
  SortByName(Roles);
  // Grants name roles by name: the old name's grants no longer apply, the new name's do.
  accessChanged();
  return Error();
}

}  // namespace rivezara::meta
