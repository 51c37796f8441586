/*
 * Keeps the catalogue's user list and answers what a user may do with a database. Changes and
 * lookups find the record by a linear search on the exact name, and an unknown name ends in
 * ErrUserNotFound before anything is modified. The adminUserExists flag mirrors the Admin fields,
 * so code that adds, drops or promotes a user must keep it in step.
 */
#include <algorithm>

#include "services/meta/data.h"
#include "services/meta/errors.h"

namespace rivezara::services::meta {

bool UserInfo::AuthorizeDatabase(rorozeze::Privilege p, std::string_view database) const {
  // Asking for NoPrivileges succeeds even without an entry for the database.
  if (Admin || p == rorozeze::NoPrivileges) return true;
  auto it = Privileges.find(std::string(database));
  return it != Privileges.end() && (it->second == p || it->second == rorozeze::AllPrivileges);
}

// The pointer aims into the Users vector, so adding or erasing a user can invalidate it.
UserInfo* Data::user(std::string_view name) {
  auto it =
      std::find_if(Users.begin(), Users.end(), [&](const UserInfo& u) { return u.Name == name; });
  return it != Users.end() ? &*it : nullptr;
}

const UserInfo* Data::user(std::string_view name) const {
  return const_cast<Data*>(this)->user(name);
}

bool Data::hasAdminUser() const {
  return std::any_of(Users.begin(), Users.end(), [](const UserInfo& u) { return u.Admin; });
}

Error Data::CreateUser(std::string name, std::string hash, bool admin) {
  if (name.empty()) return ErrUsernameRequired;
  if (user(name) != nullptr) return ErrUserExists;
  Users.push_back(UserInfo{std::move(name), std::move(hash), admin, {}});
  if (admin) adminUserExists = true;
  return Error();
}

Error Data::DropUser(std::string_view name) {
  UserInfo* u = user(name);
  if (u == nullptr) return ErrUserNotFound;
  // Read before the erase, after which u no longer points at the dropped user.
  const bool was_admin = u->Admin;
  Users.erase(Users.begin() + (u - Users.data()));
  // Another admin may remain, so the flag comes from a rescan; dropping an ordinary user cannot
  // change it.
  if (was_admin) adminUserExists = hasAdminUser();
  return Error();
}

Error Data::UpdateUser(std::string_view name, std::string hash) {
  UserInfo* u = user(name);
  if (u == nullptr) return ErrUserNotFound;
  u->Hash = std::move(hash);
  return Error();
}

Error Data::SetPrivilege(std::string_view name, std::string_view database, rorozeze::Privilege p) {
  UserInfo* u = user(name);
  if (u == nullptr) return ErrUserNotFound;
  // The user is checked first, so when both names are unknown the user error is returned.
  if (Database(database) == nullptr) return ::rivezara::ErrDatabaseNotFound(database);
  u->Privileges[std::string(database)] = p;
  return Error();
}

Error Data::SetAdminPrivilege(std::string_view name, bool admin) {
  UserInfo* u = user(name);
  if (u == nullptr) return ErrUserNotFound;
  u->Admin = admin;
  adminUserExists = hasAdminUser();
  return Error();
}

Result<std::map<std::string, rorozeze::Privilege>> Data::UserPrivileges(
    std::string_view name) const {
  const UserInfo* u = user(name);
  if (u == nullptr) return ErrUserNotFound;
  return u->Privileges;
}

Result<rorozeze::Privilege> Data::UserPrivilege(std::string_view name,
                                                std::string_view database) const {
  const UserInfo* u = user(name);
  if (u == nullptr) return ErrUserNotFound;
  auto it = u->Privileges.find(std::string(database));
  // A missing entry and a stored NoPrivileges give the same answer here; UserPrivileges tells them
  // apart.
  return it != u->Privileges.end() ? it->second : rorozeze::NoPrivileges;
}

}  // namespace rivezara::services::meta
