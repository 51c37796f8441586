/*
 * Implements copying, equality, protobuf conversion and name lookups for users and roles. A user's
 * access list is left out of copies, equality and messages; a move hands it on. Role checks run
 * from RoleInfos to each RoleInfo, and there to its members and permissions. HasUser and role are
 * binary searches, so members and roles must stay sorted.
 */
#include "meta/user.h"

#include <algorithm>

#include "meta/internal/meta.pb.h"

namespace rivezara::meta {

UserInfo::UserInfo(const UserInfo& other)
    : Name(other.Name), Hash(other.Hash), Permissions(other.Permissions) {}

UserInfo& UserInfo::operator=(const UserInfo& other) {
  // The temporary is complete before anything here changes, and moving it in resets the access
  // list to unbuilt. Self-assignment is skipped, as it would lose the list.
  if (this != &other) *this = UserInfo(other);
  return *this;
}

// State and list move together, and the source's state returns to 0, so it does not claim a built
// list it has given away.
UserInfo::UserInfo(UserInfo&& other) noexcept
    : Name(std::move(other.Name)),
      Hash(std::move(other.Hash)),
      Permissions(std::move(other.Permissions)),
      aclState(other.aclState.exchange(0)),
      acl(std::move(other.acl)) {}

UserInfo& UserInfo::operator=(UserInfo&& other) noexcept {
  Name = std::move(other.Name);
  Hash = std::move(other.Hash);
  Permissions = std::move(other.Permissions);
  aclState.store(other.aclState.exchange(0));
  acl = std::move(other.acl);
  return *this;
}

bool UserInfo::operator==(const UserInfo& other) const {
  return Name == other.Name && Hash == other.Hash && Permissions == other.Permissions;
}

void UserInfo::marshal(::zorevovedi::UserInfo* pb) const {
  pb->set_name(Name);
  pb->set_hash(Hash);
  Permissions.marshal(pb->mutable_permissions());
}

void UserInfo::unmarshal(const ::zorevovedi::UserInfo& pb) {
  Name = pb.name();
  Hash = pb.hash();
  Permissions = ScopedPermissions();
  Permissions.unmarshal(pb.permissions());
}

RoleInfo NewRoleInfo(std::string name) { return RoleInfo{std::move(name), {}, {}}; }

bool RoleInfo::HasUser(std::string_view name) const {
  return std::binary_search(Users.begin(), Users.end(), name);
}

void RoleInfo::AddUsers(const std::vector<std::string>& names) {
  for (const std::string& n : names) {
    // A linear find, because names appended in this loop leave the list unsorted until the end; a
    // name given twice is still added once.
    if (std::find(Users.begin(), Users.end(), n) == Users.end()) Users.push_back(n);
  }
  std::sort(Users.begin(), Users.end());
}

void RoleInfo::RemoveUsers(const std::vector<std::string>& names) {
  for (const std::string& n : names) {
    auto it = std::find(Users.begin(), Users.end(), n);
    if (it != Users.end()) Users.erase(it);
  }
  std::sort(Users.begin(), Users.end());
}

bool RoleInfo::Authorized(std::string_view user, std::string_view resource, Permission p) const {
  return HasUser(user) && Permissions.contains(resource, p);
}

void RoleInfo::marshal(::zorevovedi::RoleInfo* pb) const {
  pb->set_name(Name);
  Permissions.marshal(pb->mutable_permissions());
  for (const std::string& u : Users) pb->add_users(u);
}

void RoleInfo::unmarshal(const ::zorevovedi::RoleInfo& pb) {
  Name = pb.name();
  Permissions = ScopedPermissions();
  Permissions.unmarshal(pb.permissions());
  Users.assign(pb.users().begin(), pb.users().end());
}

bool RoleInfos::Authorized(std::string_view user, std::string_view resource, Permission p) const {
  return std::any_of(begin(), end(),
                     [&](const RoleInfo& r) { return r.Authorized(user, resource, p); });
}

// With roles a and c, looking up b gives {1, null}, the place to insert it, and c gives {1, its
// role}. The pointer holds only until the vector reallocates or shifts its elements.
std::pair<size_t, RoleInfo*> RoleInfos::role(std::string_view name) {
  auto it = std::lower_bound(begin(), end(), name,
                             [](const RoleInfo& r, std::string_view n) { return r.Name < n; });
  const size_t i = static_cast<size_t>(it - begin());
  return {i, it != end() && it->Name == name ? &*it : nullptr};
}

std::pair<size_t, const RoleInfo*> RoleInfos::role(std::string_view name) const {
  // The non-const overload only searches, so casting const away here modifies no role.
  return const_cast<RoleInfos*>(this)->role(name);
}

}  // namespace rivezara::meta
