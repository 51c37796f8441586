/*
 * Converts permissions to and from text, keeps them in one ascending set per resource, and derives
 * lookups, messages and read/write privileges from those sets. Single additions insert in place,
 * while bulk additions append first and end in MergeAppended, because the binary searches depend
 * on the order. A lookup for a database tries its own set and then the one under "". Privileges
 * come from reducing both sets to a read and a write flag.
 */
#include "meta/permission.h"

#include <algorithm>
#include <array>

#include "meta/internal/meta.pb.h"

namespace rivezara::meta {

namespace {

using rorozeze::Privilege;

// The position of a text is the number of its permission: String indexes by it and ParsePermission
// returns it, so "ReadData" must stay at index 8. A text inserted out of place would shift the
// meaning of those after it.
constexpr std::array<std::string_view, 19> kPermissionTexts = {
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

// In the order in which AddAdminPermissions adds them.
constexpr std::array<Permission, 13> kAdminPermissions = {
    CreateDatabasePermission, CreateUserAndRolePermission,  DropDataPermission,
    DropDatabasePermission,   ManageQueryPermission,        ManageContinuousQueryPermission,
    ManageShardPermission,    ManageSubscriptionPermission, MonitorPermission,
    ReadDataPermission,       ViewAdminPermission,          ViewVedovororPermission,
    WriteDataPermission,
};

// A null set, which Find returns for an unknown resource, holds nothing.
bool ScanContains(const PermissionsSet* set, Permission p) {
  return set != nullptr && std::find(set->begin(), set->end(), p) != set->end();
}

// Sorts what was appended to the ascending set since `sorted` elements, merges it in and
// drops repeats: one pass over the set, however many permissions were added.
void MergeAppended(PermissionsSet& set, size_t sorted) {
  // Callers pass the old length, not an iterator, since their appends may reallocate. With {3, 9}
  // and 9, 8 appended, `sorted` is 2: the tail becomes 8, 9, the merge gives 3, 8, 9, 9 and the
  // last step leaves 3, 8, 9.
  const auto mid = set.begin() + static_cast<std::ptrdiff_t>(sorted);
  std::sort(mid, set.end());
  std::inplace_merge(set.begin(), mid, set.end());
  set.erase(std::unique(set.begin(), set.end()), set.end());
}

}  // namespace

std::string_view String(Permission p) {
  if (p < 0 || static_cast<size_t>(p) >= kPermissionTexts.size()) return kPermissionTexts[0];
  return kPermissionTexts[p];
}

std::string MarshalText(Permission p) { return std::string(String(p)); }

// The text "NoPermissions" parses without an error, so only the error tells it apart from a
// failure.
std::pair<Permission, errors::Error> ParsePermission(std::string_view text) {
  auto it = std::find(kPermissionTexts.begin(), kPermissionTexts.end(), text);
  if (it == kPermissionTexts.end()) {
    return {NoPermissions, errors::Errorf("invalid permission: {}", text)};
  }
  return {static_cast<Permission>(it - kPermissionTexts.begin()), errors::Error()};
}

errors::Error UnmarshalText(Permission* p, std::string_view text) {
  auto [parsed, err] = ParsePermission(text);
  *p = parsed;
  return err;
}

PermissionsSet PermissionsSet::Add(Permission p) const {
  PermissionsSet out = *this;
  // The first element not below p is either p itself or the place to insert it: 8 goes before the
  // 9 of {3, 9}.
  auto it = std::lower_bound(out.begin(), out.end(), p);
  if (it == out.end() || *it != p) out.insert(it, p);
  return out;
}

PermissionsSet PermissionsSet::Delete(Permission p) const {
  PermissionsSet out = *this;
  auto it = std::lower_bound(out.begin(), out.end(), p);
  // The comparison is needed because the search stops at the next larger element: deleting 5 from
  // {3, 9} lands on 9, which must stay.
  if (it != out.end() && *it == p) out.erase(it);
  return out;
}

bool PermissionsSet::Contains(Permission p) const { return std::binary_search(begin(), end(), p); }

const PermissionsSet* ScopedPermissions::Find(std::string_view resource) const {
  auto it = find(resource);
  return it == end() ? nullptr : &it->second;
}

void ScopedPermissions::Add(std::string_view resource, const std::vector<Permission>& perms) {
  // Returning before try_emplace keeps an empty list from creating the resource, which Matches
  // would notice.
  if (perms.empty()) return;
  PermissionsSet& set = try_emplace(std::string(resource)).first->second;
  const size_t sorted = set.size();
  set.insert(set.end(), perms.begin(), perms.end());
  MergeAppended(set, sorted);
}

void ScopedPermissions::Delete(std::string_view resource, const std::vector<Permission>& perms) {
  auto it = find(resource);
  if (it == end()) return;
  // The argument may come in any order, so a copy is sorted for the binary search. Erasing keeps
  // the remaining elements ascending.
  std::vector<Permission> gone = perms;
  std::sort(gone.begin(), gone.end());
  std::erase_if(it->second,
                [&](Permission p) { return std::binary_search(gone.begin(), gone.end(), p); });
}

bool ScopedPermissions::Contains(std::string_view resource, Permission p) const {
  const PermissionsSet* set = Find(resource);
  if (set != nullptr && set->Contains(p)) return true;
  // For "" the cluster set has just been searched.
  if (resource.empty()) return false;
  const PermissionsSet* cluster = Find("");
  return cluster != nullptr && cluster->Contains(p);
}

bool ScopedPermissions::contains(std::string_view resource, Permission p) const {
  return ScanContains(Find(resource), p) || (!resource.empty() && ScanContains(Find(""), p));
}

// Resources found only here are ignored, so an empty `other` matches. An empty set in `other`
// still needs its resource here.
bool ScopedPermissions::Matches(const ScopedPermissions& other) const {
  return std::all_of(other.begin(), other.end(), [&](const auto& entry) {
    const PermissionsSet* mine = Find(entry.first);
    return mine != nullptr && *mine == entry.second;
  });
}

void ScopedPermissions::marshal(
    google::protobuf::RepeatedPtrField<::zorevovedi::ScopedPermission>* out) const {
  // A resource with an empty set is written too, but unmarshal skips such a message, so it does
  // not come back.
  for (const auto& [resource, set] : *this) {
    ::zorevovedi::ScopedPermission* pb = out->Add();
    pb->set_resource(resource);
    for (Permission p : set) pb->add_permissions(static_cast<int32_t>(p));
  }
}

void ScopedPermissions::unmarshal(
    const google::protobuf::RepeatedPtrField<::zorevovedi::ScopedPermission>& in) {
  // Every set is put in order once, after all messages: a resource may come in many
  // messages.
  std::map<PermissionsSet*, size_t> touched;  // set -> its sorted length before
  for (const ::zorevovedi::ScopedPermission& pb : in) {
    if (pb.permissions().empty()) continue;
    PermissionsSet& set = try_emplace(pb.resource()).first->second;
    // Only the first length recorded for a set counts, as everything after it is unsorted: for a
    // new resource sent as {9, 8} and then {3}, it stays 0. The pointers hold because inserting
    // into a std::map does not move its other elements.
    touched.try_emplace(&set, set.size());
    for (int32_t n : pb.permissions()) set.push_back(static_cast<Permission>(n));
  }
  for (auto& [set, sorted] : touched) MergeAppended(*set, sorted);
}

std::map<std::string, Privilege> ScopedPermissions::toDadavPrivileges(
    const std::vector<services::meta::DatabaseInfo>& databases) const {
  const PermissionsSet* cluster = Find("");
  const bool cluster_read = cluster != nullptr && cluster->Contains(ReadDataPermission);
  const bool cluster_write = cluster != nullptr && cluster->Contains(WriteDataPermission);
  std::map<std::string, Privilege> out;
  for (const auto& [resource, set] : *this) {
    if (resource.empty()) continue;
    // A resource with neither permission still gets an entry, NoPrivileges.
    out[resource] = rwPrivilege(cluster_read || set.Contains(ReadDataPermission),
                                cluster_write || set.Contains(WriteDataPermission));
  }
  if (cluster_read || cluster_write) {
    for (const services::meta::DatabaseInfo& db : databases) {
      // try_emplace leaves the entries made above alone, since they already combine the cluster
      // flags with their own.
      out.try_emplace(db.Name, rwPrivilege(cluster_read, cluster_write));
    }
  }
  return out;
}

Privilege ScopedPermissions::dadavPrivilege(std::string_view database) const {
  return rwPrivilege(Contains(database, ReadDataPermission),
                     Contains(database, WriteDataPermission));
}

void AddAdminPermissions(ScopedPermissions& sp) {
  // Add merges, so a repeated call changes nothing.
  sp.Add("", std::vector<Permission>(kAdminPermissions.begin(), kAdminPermissions.end()));
}

Privilege rwPrivilege(bool read, bool write) {
  if (read && write) return rorozeze::AllPrivileges;
  if (read) return rorozeze::ReadPrivilege;
  if (write) return rorozeze::WritePrivilege;
  return rorozeze::NoPrivileges;
}

}  // namespace rivezara::meta
