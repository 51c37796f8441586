/*
 * Creates, changes and looks up users, and works out what they may do from their own permissions
 * joined with those of the roles that list them. Users stays sorted by name, because user()
 * searches it and its index decides where a new entry goes. Two derived values must follow changes
 * of permissions: the adminExists flag, and the access list cached in each user, which
 * accessChanged resets and User builds again.
 */
#include <algorithm>

#include "meta/data.h"
#include "meta/errors.h"

namespace rivezara::meta {

// Resets every user's list, since one role, grant or restriction can affect several users.
void Data::accessChanged() {
  for (const UserInfo& u : Users) u.resetACL();
}

// Gives null for an unknown name. Callers must not change Name through the pointer, as that could
// break the sort order.
UserInfo* Data::mutableUser(std::string_view name) {
  return const_cast<UserInfo*>(user(name).second);
}

// Builds the access list before handing the user out; an entry taken straight from Users refuses
// series checks until then. The pointer leads into Users, so adding or dropping users can
// invalidate it.
const UserInfo* Data::User(std::string_view name) const {
  const UserInfo* u = user(name).second;
  if (u != nullptr) u->setACL(*this);
  return u;
}

Error Data::CreateUser(std::string name, std::string hash, ScopedPermissions permissions) {
  if (name.empty()) return ErrUsernameRequired;
  if (hash.empty()) return ErrPasswordHashRequired;
  auto [i, existing] = user(name);
  if (existing != nullptr) return ErrUserExists;
  // name is moved into the new entry below, but isAdminUser still needs it afterwards.
  const std::string key = name;
  Users.insert(Users.begin() + static_cast<std::ptrdiff_t>(i),
               UserInfo(std::move(name), std::move(hash), std::move(permissions)));
  // A new user can only turn the flag on. Even one without permissions may do so, as a role can
  // already list the name.
  if (!adminExists && isAdminUser(key)) adminExists = true;
  return Error();
}

void Data::DropUser(std::string_view name) {
  auto [i, u] = user(name);
  if (u == nullptr) return;
  // Must be asked before the user and the memberships are removed, since the answer rests on both.
  const bool was_admin = isAdminUser(name);
  // Copied before the erase, because name may be a view of the string in the erased entry.
  const std::vector<std::string> names = {std::string(name)};
  Users.erase(Users.begin() + static_cast<std::ptrdiff_t>(i));
  for (RoleInfo& r : Roles) r.RemoveUsers(names);
  // Grants that name the user stay as they are: the meta node decides whether to remove
  // them, and a user created again under this name gets them back.
  if (was_admin) adminExists = adminUserExists();
  accessChanged();
}

// Accepts an empty hash, unlike CreateUser. Permissions stay the same, so neither the flag nor the
// cached lists need an update.
Error Data::SetUserPassword(std::string_view name, std::string hash) {
  UserInfo* u = mutableUser(name);
  if (u == nullptr) return ErrUserNotFound;
  u->Hash = std::move(hash);
  return Error();
}

Error Data::AddUserPermissions(std::string_view name, const ScopedPermissions& permissions) {
  UserInfo* u = mutableUser(name);
  if (u == nullptr) return ErrUserNotFound;
  for (const auto& [resource, set] : permissions) u->Permissions.Add(resource, set);
  if (!adminExists && isAdminUser(name)) adminExists = true;
  accessChanged();
  return Error();
}

Error Data::RemoveUserPermissions(std::string_view name, const ScopedPermissions& permissions) {
  UserInfo* u = mutableUser(name);
  if (u == nullptr) return ErrUserNotFound;
  // Only the loss of an administrator can clear the flag, and another may remain, hence the full
  // recount below.
  const bool was_admin = isAdminUser(name);
  for (const auto& [resource, set] : permissions) u->Permissions.Delete(resource, set);
  if (was_admin) adminExists = adminUserExists();
  accessChanged();
  return Error();
}

Result<ScopedPermissions> Data::UserPermissions(std::string_view name) const {
  const UserInfo* u = user(name).second;
  if (u == nullptr) return ErrUserNotFound;
  // The clone keeps the role permissions added below out of the user's stored set. Write held
  // directly and read held through a role, both on db1, come out as both.
  ScopedPermissions out = u->Permissions.Clone();
  for (const RoleInfo& r : Roles) {
    if (!r.HasUser(name)) continue;
    for (const auto& [resource, set] : r.Permissions) out.Add(resource, set);
  }
  return out;
}

Result<std::map<std::string, rorozeze::Privilege>> Data::UserPrivileges(
    std::string_view name) const {
  RZ_ASSIGN_OR_RETURN(ScopedPermissions perms, UserPermissions(name));
  // Databases is needed because a cluster-wide read permission becomes a read privilege on each
  // database listed.
  return perms.toDadavPrivileges(Databases);
}

Result<rorozeze::Privilege> Data::UserPrivilege(std::string_view name,
                                                std::string_view database) const {
  RZ_ASSIGN_OR_RETURN(ScopedPermissions perms, UserPermissions(name));
  return perms.dadavPrivilege(database);
}

// Flattens the roles into Privileges and Admin, so the returned value does not follow later
// changes to the document.
Result<services::meta::UserInfo> Data::DadavUser(std::string_view name) const {
  const UserInfo* u = User(name);
  if (u == nullptr) return ErrUserNotFound;
  services::meta::UserInfo out;
  out.Name = u->Name;
  out.Hash = u->Hash;
  RZ_ASSIGN_OR_RETURN(out.Privileges, UserPrivileges(name));
  out.Admin = isAdminUser(name);
  return out;
}

}  // namespace rivezara::meta
