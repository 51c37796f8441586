#include "meta/data.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <unordered_map>

#include "platform/hash/hash.h"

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

namespace {

// The administrator permissions, ascending.
const PermissionsSet& AdminPermissions() {
  static const PermissionsSet set = [] {
    ScopedPermissions sp;
    AddAdminPermissions(sp);
    return sp.at("");
  }();
  return set;
}

// Bit i: `holds` answers yes for the i-th administrator permission on the cluster.
using Holds = bool (ScopedPermissions::*)(std::string_view, Permission) const;
uint32_t AdminBits(const ScopedPermissions& sp, Holds holds) {
  const PermissionsSet& admin = AdminPermissions();
  uint32_t bits = 0;
  for (size_t i = 0; i < admin.size(); ++i) {
    if ((sp.*holds)("", admin[i])) bits |= 1u << i;
  }
  return bits;
}

}  // namespace

bool Data::adminUserExists() const {
  // isAdminUser of every user would try every role for each: instead, what the roles give
  // is gathered per member once, asking the roles exactly as RoleInfo::Authorized does. A
  // user may hold some permissions directly and the rest through different roles.
  const uint32_t all = (1u << AdminPermissions().size()) - 1;
  // Member names come from the snapshot: std::hash would let it choose names that collide.
  std::unordered_map<std::string_view, uint32_t, hash::String> from_roles;
  for (const RoleInfo& r : Roles) {
    const uint32_t bits = AdminBits(r.Permissions, &ScopedPermissions::contains);
    if (bits == 0) continue;
    for (const std::string& member : r.Users) {
      if (r.HasUser(member)) from_roles[member] |= bits;
    }
  }
  return std::any_of(Users.begin(), Users.end(), [&](const UserInfo& u) {
    const auto it = from_roles.find(u.Name);
    const uint32_t own = AdminBits(u.Permissions, &ScopedPermissions::Contains);
    return (own | (it != from_roles.end() ? it->second : 0)) == all;
  });
}

}  // namespace rivezara::meta
