#include "cmd/verezer-era/restore/mapping.h"

#include <absl/container/flat_hash_set.h>

#include <algorithm>
#include <array>
#include <functional>
#include <string_view>
#include <vector>

#include "platform/hash/hash.h"

namespace rivezara::cmd::verezer_era::restore {
namespace {

namespace sm = services::meta;

// The elements of a list by exact name, each name standing for its first element in list
// order, as a walk of the list finds it. Built once per list, so that pairing every element
// of another list costs one look-up each rather than a walk. The list must not change its
// size, nor its elements their names, while the index is used.
template <class T>
class ByName {
 public:
  explicit ByName(std::vector<T>& list) {
    first_.reserve(list.size());
    for (T& x : list) first_.insert(&x);  // a later one of a name is not inserted
  }
  T* Find(std::string_view name) const {
    auto it = first_.find(name);
    return it == first_.end() ? nullptr : *it;
  }

 private:
  // The elements themselves, each searched by its name: a slot is a pointer, so a large
  // list's table stays small. Names come from the backup and the cluster: a keyed hash.
  static std::string_view NameOf(std::string_view name) { return name; }
  static std::string_view NameOf(const T* x) { return x->Name; }
  struct Hash {
    using is_transparent = void;
    size_t operator()(const auto& x) const { return hash::String{}(NameOf(x)); }
  };
  struct Eq {
    using is_transparent = void;
    bool operator()(const auto& a, const auto& b) const { return NameOf(a) == NameOf(b); }
  };
  absl::flat_hash_set<T*, Hash, Eq> first_;
};

// The groups of a policy by their start, end and truncation times, each key standing for
// the first group of those times in shard group order. The groups must stay where they are
// while the index is used.
class GroupsByTimes {
 public:
  explicit GroupsByTimes(const sm::ShardGroupInfos& groups) {
    byKey_.reserve(groups.size());
    for (const sm::ShardGroupInfo& g : groups) byKey_.push_back({KeyOf(g), &g});
    // Of the groups of one key, the first in shard group order comes first: they lie in
    // that order in one list.
    std::sort(byKey_.begin(), byKey_.end(), [](const Place& a, const Place& b) {
      return a.key != b.key ? a.key < b.key : std::less<>()(a.group, b.group);
    });
  }
  const sm::ShardGroupInfo* Find(const sm::ShardGroupInfo& g) const {
    const Key key = KeyOf(g);
    auto it = std::lower_bound(byKey_.begin(), byKey_.end(), key,
                               [](const Place& p, const Key& k) { return p.key < k; });
    return it != byKey_.end() && it->key == key ? it->group : nullptr;
  }

 private:
  // The instants alone, as times compare: their zones take no part.
  using Key = std::array<int64_t, 6>;
  struct Place {
    Key key;
    const sm::ShardGroupInfo* group;
  };
  static Key KeyOf(const sm::ShardGroupInfo& g) {
    return {g.StartTime.Unix(),     g.StartTime.Nanosecond(), g.EndTime.Unix(),
            g.EndTime.Nanosecond(), g.TruncatedAt.Unix(),     g.TruncatedAt.Nanosecond()};
  }
  std::vector<Place> byKey_;  // ascending by key
};

void mapRP(const sm::RetentionPolicyInfo& oldRP, sm::RetentionPolicyInfo& newRP, ShardMap& out) {
  std::sort(newRP.ShardGroups.begin(), newRP.ShardGroups.end(), sm::ShardGroupInfoLess);
  const GroupsByTimes groups(newRP.ShardGroups);
  for (const sm::ShardGroupInfo& g : oldRP.ShardGroups) {
    const sm::ShardGroupInfo* n = groups.Find(g);
    if (n == nullptr || n->Shards.size() != g.Shards.size()) continue;
    // Ids mostly come in ascending order: placed at the end, they take no walk from the root.
    for (size_t i = 0; i < g.Shards.size(); ++i) {
      out.insert_or_assign(out.end(), g.Shards[i].ID, n->Shards[i].ID);
    }
  }
}

void mapDB(const sm::DatabaseInfo& oldDB, sm::DatabaseInfo& newDB,
           const meta::control::RestoreMetaOptions& opts, ShardMap& out) {
  if (!opts.RetentionPolicy.empty()) {
    const sm::RetentionPolicyInfo* oldRP = oldDB.RetentionPolicy(opts.RetentionPolicy);
    if (oldRP == nullptr) return;
    sm::RetentionPolicyInfo* newRP = newDB.RetentionPolicy(
        opts.NewRetentionPolicy.empty() ? oldRP->Name : opts.NewRetentionPolicy);
    if (newRP != nullptr) mapRP(*oldRP, *newRP, out);
    return;
  }
  // By exact name: an empty name does not stand for the default policy here.
  const ByName<sm::RetentionPolicyInfo> policies(newDB.RetentionPolicies);
  for (const sm::RetentionPolicyInfo& oldRP : oldDB.RetentionPolicies) {
    if (sm::RetentionPolicyInfo* newRP = policies.Find(oldRP.Name)) mapRP(oldRP, *newRP, out);
  }
}

}  // namespace

bool sameShard(const meta::Data& cluster, const meta::Data& backedUp, uint64_t id,
               const meta::control::RestoreMetaOptions& opts) {
  auto a = cluster.FindShard(id);
  auto b = backedUp.FindShard(id);
  if (!a.ok() || !b.ok()) return false;
  const sm::ShardGroupInfo& ag = *a->ShardGroup;
  const sm::ShardGroupInfo& bg = *b->ShardGroup;
  // The place the restore writes to: under the new names when they are given.
  const std::string& db = opts.NewDatabase.empty() ? b->Database->Name : opts.NewDatabase;
  const std::string& rp =
      opts.NewRetentionPolicy.empty() ? b->RetentionPolicy->Name : opts.NewRetentionPolicy;
  if (a->Database->Name != db || a->RetentionPolicy->Name != rp || ag.ID != bg.ID ||
      ag.StartTime != bg.StartTime || ag.EndTime != bg.EndTime) {
    return false;
  }
  // The first shard with the id in its group, as the walk found it.
  const size_t i = static_cast<size_t>(a->Shard - ag.Shards.data());
  return i < bg.Shards.size() && bg.Shards[i].ID == id;
}

ShardMap mapShardIDs(const meta::Data& backedUp, meta::Data& imported,
                     const meta::control::RestoreMetaOptions& opts) {
  if (opts.ShardID != 0) {
    // The import keeps only that shard of its group, so its group is paired with the
    // backed-up group cut down the same way, not with the whole one.
    auto one = meta::Restrict(&backedUp, opts.Database, opts.RetentionPolicy, opts.ShardID);
    if (!one.ok()) return {};
    meta::control::RestoreMetaOptions rest = opts;
    rest.ShardID = 0;
    return mapShardIDs(*one, imported, rest);
  }
  ShardMap out;
  if (!opts.Database.empty()) {
    const sm::DatabaseInfo* oldDB = backedUp.Database(opts.Database);
    if (oldDB == nullptr) return out;
    sm::DatabaseInfo* newDB =
        imported.Database(opts.NewDatabase.empty() ? oldDB->Name : opts.NewDatabase);
    if (newDB != nullptr) mapDB(*oldDB, *newDB, opts, out);
    return out;
  }
  const ByName<sm::DatabaseInfo> databases(imported.Databases);
  for (const sm::DatabaseInfo& oldDB : backedUp.Databases) {
    if (sm::DatabaseInfo* newDB = databases.Find(oldDB.Name)) mapDB(oldDB, *newDB, opts, out);
  }
  return out;
}

}  // namespace rivezara::cmd::verezer_era::restore
