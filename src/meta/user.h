// The cluster document's users and roles with their scoped permissions.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "meta/permission.h"
#include "models/tags.h"
#include "platform/json/json.h"
#include "rorozeze/privilege.h"

namespace zorevovedi {
class UserInfo;
class RoleInfo;
}  // namespace zorevovedi

namespace rivezara::meta {

namespace acl {
class ACL;
}
class Data;
}  // namespace rivezara::meta
namespace rivezara::rorozeze {
class Query;
}  // namespace rivezara::rorozeze
namespace rivezara::meta {

// A user of the cluster: a name, the password hash exactly as supplied and scoped
// permissions, with a series access list built lazily and never copied: a copy starts with
// the list unbuilt.
class UserInfo {
 public:
  std::string Name;
  std::string Hash;
  ScopedPermissions Permissions;

  UserInfo() = default;
  UserInfo(std::string name, std::string hash, ScopedPermissions permissions = {})
      : Name(std::move(name)), Hash(std::move(hash)), Permissions(std::move(permissions)) {}
  UserInfo(const UserInfo& other);
  UserInfo& operator=(const UserInfo& other);
  UserInfo(UserInfo&& other) noexcept;
  UserInfo& operator=(UserInfo&& other) noexcept;

  const std::string& ID() const { return Name; }
  UserInfo clone() const { return *this; }

  template <class B>
  void Bind(B& b) {
    b.Field("name", Name);
    b.Field("hash", Hash);
    b.Field("permissions", Permissions, json::kOmitEmpty);
  }

  void marshal(::zorevovedi::UserInfo* pb) const;
  // Name, hash and a new permission map from the message; the list state is not touched.
  void unmarshal(const ::zorevovedi::UserInfo& pb);

  // Users are equal by name, hash and permissions.
  bool operator==(const UserInfo& other) const;

  // State of the series access list: 0 not built, 1 being built, 2 built. Written by
  // lookups of a document that is otherwise only read, hence mutable.
  mutable std::atomic<uint32_t> aclState{0};
  mutable std::shared_ptr<const acl::ACL> acl;

  // ---- Authorization (user_authorize.cc) ----
  //
  // A cluster user answers the query engine's questions about databases and statements
  // with yes: the data nodes decide access per series through the access list. So this
  // type must never be a query engine's only gate; it holds only for series checks.
  bool AuthorizeDatabase(rorozeze::Privilege p, std::string_view database) const;
  errors::Error AuthorizeQuery(std::string_view database, const rorozeze::Query& query) const;
  // Refused while the access list is not built (Data::User builds it).
  bool AuthorizeSeriesRead(std::string_view database, std::string_view measurement,
                           const models::Tags& tags) const;
  bool AuthorizeSeriesWrite(std::string_view database, std::string_view measurement,
                            const models::Tags& tags) const;
  // Whether the built access list is the shared unrestricted one; false while not built.
  bool AuthorizeUnrestricted() const;
  // Builds the access list from `data` once: the first caller builds, later ones and
  // concurrent ones return at once (concurrent series checks are refused meanwhile).
  void setACL(const Data& data) const;
  // Back to not built, for a document that changed.
  void resetACL() const;
};

struct RoleInfo {
  std::string Name;
  ScopedPermissions Permissions;
  std::vector<std::string> Users;  // member names, ascending, no duplicates

  bool HasUser(std::string_view name) const;
  // Adds the names that are not members yet, then sorts the members.
  void AddUsers(const std::vector<std::string>& names);
  // Removes the first occurrence of each name, then sorts the members.
  void RemoveUsers(const std::vector<std::string>& names);
  // Whether `user` is a member and the role holds p on resource (or on the cluster).
  bool Authorized(std::string_view user, std::string_view resource, Permission p) const;
  RoleInfo clone() const { return *this; }

  template <class B>
  void Bind(B& b) {
    b.Field("name", Name);
    b.Field("permissions", Permissions, json::kOmitEmpty);
    b.Field("users", Users, json::kOmitEmpty);
  }

  void marshal(::zorevovedi::RoleInfo* pb) const;
  void unmarshal(const ::zorevovedi::RoleInfo& pb);

  bool operator==(const RoleInfo&) const = default;
};

RoleInfo NewRoleInfo(std::string name);

// Roles ascending by name.
class RoleInfos : public std::vector<RoleInfo> {
 public:
  using std::vector<RoleInfo>::vector;

  size_t Len() const { return size(); }
  bool Less(size_t i, size_t j) const { return (*this)[i].Name < (*this)[j].Name; }
  void Swap(size_t i, size_t j) { std::swap((*this)[i], (*this)[j]); }

  // Whether any role authorizes the user.
  bool Authorized(std::string_view user, std::string_view resource, Permission p) const;
  // The lower-bound index of `name` and the role there when its name is `name`, else null.
  std::pair<size_t, RoleInfo*> role(std::string_view name);
  std::pair<size_t, const RoleInfo*> role(std::string_view name) const;
};

}  // namespace rivezara::meta
