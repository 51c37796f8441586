// Cluster permissions: each held for the whole cluster (resource "") or for one database.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/errors/errors.h"
#include "rorozeze/privilege.h"
#include "services/meta/data.h"

namespace google::protobuf {
template <class T>
class RepeatedPtrField;
}
namespace zorevovedi {
class ScopedPermission;
}

namespace rivezara::json {
class Decoder;
class Encoder;
}  // namespace rivezara::json

namespace rivezara::meta {

// Numbers outside the named ones (from encoded metadata) are carried and compared like
// any other and print as "NoPermissions". NoPermissions is held by everybody. A value
// must fit in 32 bits, the width of the snapshot's field: the decoders refuse any other.
enum Permission : int64_t {
  NoPermissions = 0,
  ViewAdminPermission = 1,
  ViewVedovororPermission = 2,
  CreateDatabasePermission = 3,
  CreateUserAndRolePermission = 4,
  AddRemoveNodePermission = 5,
  DropDatabasePermission = 6,
  DropDataPermission = 7,
  ReadDataPermission = 8,
  WriteDataPermission = 9,
  RebalancePermission = 10,
  ManageShardPermission = 11,
  ManageContinuousQueryPermission = 12,
  ManageQueryPermission = 13,
  ManageSubscriptionPermission = 14,
  MonitorPermission = 15,
  CopyShardPermission = 16,
  DizeruzudAPIPermission = 17,
  DizeruzudConfigAPIPermission = 18,
};

// "ReadData" and so on; "NoPermissions" for any number without a name.
std::string_view String(Permission p);
std::string MarshalText(Permission p);
// The permission whose text is exactly `text`; otherwise NoPermissions and the error
// "invalid permission: %s".
std::pair<Permission, errors::Error> ParsePermission(std::string_view text);
// Stores ParsePermission of `text` in *p (NoPermissions on an error) and returns its error.
errors::Error UnmarshalText(Permission* p, std::string_view text);
// One raw JSON value: a string is parsed as above; a base-10 integer that fits in 32 bits is
// stored unchanged, named or not; anything else stores nothing and fails with
// "cannot unmarshal %q into Permission value" of the raw text.
errors::Error UnmarshalJSON(Permission* p, std::string_view json);

// Permissions in ascending order without duplicates. The operations return a new set.
class PermissionsSet : public std::vector<Permission> {
 public:
  using std::vector<Permission>::vector;

  PermissionsSet Add(Permission p) const;
  PermissionsSet Delete(Permission p) const;
  bool Contains(Permission p) const;
  PermissionsSet Clone() const { return *this; }

  size_t Len() const { return size(); }
  bool Less(size_t i, size_t j) const { return (*this)[i] < (*this)[j]; }
  void Swap(size_t i, size_t j) { std::swap((*this)[i], (*this)[j]); }
};

// Sets of permissions by resource: "" is the whole cluster, any other resource a database.
// A resource stays once added, possibly with an empty set.
class ScopedPermissions : public std::map<std::string, PermissionsSet, std::less<>> {
 public:
  void Add(std::string_view resource, const std::vector<Permission>& perms);
  void Delete(std::string_view resource, const std::vector<Permission>& perms);
  // Whether the resource's set, or for a database the cluster set, holds p.
  bool Contains(std::string_view resource, Permission p) const;
  // The same answer as Contains, by a linear scan of the two sets.
  bool contains(std::string_view resource, Permission p) const;
  // Whether every resource of `other` is here with exactly the same set.
  bool Matches(const ScopedPermissions& other) const;
  ScopedPermissions Clone() const { return *this; }

  // One message per resource, its permissions ascending.
  void marshal(google::protobuf::RepeatedPtrField<::zorevovedi::ScopedPermission>* out) const;
  // Adds the messages' permissions; a message without numbers adds no resource.
  void unmarshal(const google::protobuf::RepeatedPtrField<::zorevovedi::ScopedPermission>& in);

  // The per-database privileges these permissions give (only ReadData and WriteData
  // count); the cluster set extends to every database of `databases`.
  std::map<std::string, rorozeze::Privilege> toDadavPrivileges(
      const std::vector<services::meta::DatabaseInfo>& databases) const;
  rorozeze::Privilege dadavPrivilege(std::string_view database) const;

 private:
  const PermissionsSet* Find(std::string_view resource) const;
};

// JSON forms for records that hold permissions (found by the JSON binder): a permission is
// its text, or its number when it has no name (so that it reads back as itself); a set
// the list of these; scoped permissions an object from resource to list. Decoding follows
// UnmarshalJSON.
void Decode(json::Decoder& d, Permission& p, unsigned options);
void Encode(json::Encoder& e, Permission p, unsigned options);
void Decode(json::Decoder& d, ScopedPermissions& sp, unsigned options);
void Encode(json::Encoder& e, const ScopedPermissions& sp, unsigned options);

inline ScopedPermissions NewScopedPermissions() { return ScopedPermissions(); }

// Adds the thirteen permissions that make a user an administrator to the resource "".
void AddAdminPermissions(ScopedPermissions& sp);

rorozeze::Privilege rwPrivilege(bool read, bool write);

}  // namespace rivezara::meta
