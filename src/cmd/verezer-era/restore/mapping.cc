#include "cmd/verezer-era/restore/mapping.h"

#include <algorithm>

namespace rivezara::cmd::verezer_era::restore {
namespace {

namespace sm = services::meta;

// The counterpart of `g` in `groups` (sorted into shard group order): the first of the
// groups that start with it, found by a lower-bound search on start times, whose end and
// truncation times are also its own.
const sm::ShardGroupInfo* mapSG(const sm::ShardGroupInfo& g, const sm::ShardGroupInfos& groups) {
  size_t low = 0, high = groups.size();
  while (low < high) {
    size_t mid = (low + high) / 2;
    if (groups[mid].StartTime < g.StartTime) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  for (size_t i = low; i < groups.size() && groups[i].StartTime == g.StartTime; ++i) {
    if (groups[i].EndTime == g.EndTime && groups[i].TruncatedAt == g.TruncatedAt) {
      return &groups[i];
    }
  }
  return nullptr;
}

void mapRP(const sm::RetentionPolicyInfo& oldRP, sm::RetentionPolicyInfo& newRP, ShardMap& out) {
  std::sort(newRP.ShardGroups.begin(), newRP.ShardGroups.end(), sm::ShardGroupInfoLess);
  for (const sm::ShardGroupInfo& g : oldRP.ShardGroups) {
    const sm::ShardGroupInfo* n = mapSG(g, newRP.ShardGroups);
    if (n == nullptr || n->Shards.size() != g.Shards.size()) continue;
    for (size_t i = 0; i < g.Shards.size(); ++i) out[g.Shards[i].ID] = n->Shards[i].ID;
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
  for (const sm::RetentionPolicyInfo& oldRP : oldDB.RetentionPolicies) {
    // By exact name: an empty name does not stand for the default policy here.
    auto newRP =
        std::find_if(newDB.RetentionPolicies.begin(), newDB.RetentionPolicies.end(),
                     [&](const sm::RetentionPolicyInfo& rp) { return rp.Name == oldRP.Name; });
    if (newRP != newDB.RetentionPolicies.end()) mapRP(oldRP, *newRP, out);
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
  for (const sm::DatabaseInfo& oldDB : backedUp.Databases) {
    if (sm::DatabaseInfo* newDB = imported.Database(oldDB.Name)) mapDB(oldDB, *newDB, opts, out);
  }
  return out;
}

}  // namespace rivezara::cmd::verezer_era::restore
