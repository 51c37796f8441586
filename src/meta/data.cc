#include "meta/data.h"

#include <algorithm>

namespace rivezara::meta {

std::pair<size_t, const UserInfo*> Data::user(std::string_view name) const {
  auto it = std::lower_bound(Users.begin(), Users.end(), name,
                             [](const UserInfo& u, std::string_view n) { return u.Name < n; });
  const size_t i = static_cast<size_t>(it - Users.begin());
  return {i, it != Users.end() && it->Name == name ? &*it : nullptr};
}

bool Data::hasPermission(const UserInfo& u, std::string_view resource, Permission p) const {
  return p == NoPermissions || u.Permissions.Contains(resource, p) ||
         Roles.Authorized(u.Name, resource, p);
}

bool Data::Authorized(std::string_view name, const ScopedPermissions& perms) const {
  const UserInfo* u = user(name).second;
  if (u == nullptr) return false;
  for (const auto& [resource, set] : perms) {
    for (Permission p : set) {
      if (!hasPermission(*u, resource, p)) return false;
    }
  }
  return true;
}

bool Data::isAdminUser(std::string_view name) const {
  ScopedPermissions admin;
  AddAdminPermissions(admin);
  return Authorized(name, admin);
}

bool Data::adminUserExists() const {
  return std::any_of(Users.begin(), Users.end(),
                     [&](const UserInfo& u) { return isAdminUser(u.Name); });
}

}  // namespace rivezara::meta
