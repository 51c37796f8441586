// Finding shards in a document, and cutting a document down for a backup or a restore.
#include <algorithm>

#include "meta/data.h"

namespace rivezara::meta {

using services::meta::DatabaseInfo;
using services::meta::RetentionPolicyInfo;
using services::meta::ShardGroupInfo;
using services::meta::ShardInfo;

namespace {

Error ShardNotFound(uint64_t id) { return errors::Errorf("shard not found for id: {}", id); }

Result<ShardLocationInfo> Copies(const Result<ShardRef>& ref) {
  if (!ref.ok()) return ref.error();
  return ref->Copy();
}

}  // namespace

Result<ShardRef> Data::FindShard(uint64_t id) const {
  for (const DatabaseInfo& db : Databases) {
    for (const RetentionPolicyInfo& rp : db.RetentionPolicies) {
      for (const ShardGroupInfo& sg : rp.ShardGroups) {
        for (const ShardInfo& sh : sg.Shards) {
          if (sh.ID == id) return ShardRef{&db, &rp, &sg, &sh};
        }
      }
    }
  }
  return ShardNotFound(id);
}

Result<ShardLocationInfo> Data::ShardLocation(uint64_t id) const { return Copies(FindShard(id)); }

namespace {

// Calls fn(id, database, policy, group, shard) with the positions of every shard, in walk
// order.
template <class F>
void EachShard(const Data& data, F&& fn) {
  for (uint32_t d = 0; d < data.Databases.size(); ++d) {
    const DatabaseInfo& db = data.Databases[d];
    for (uint32_t r = 0; r < db.RetentionPolicies.size(); ++r) {
      const RetentionPolicyInfo& rp = db.RetentionPolicies[r];
      for (uint32_t g = 0; g < rp.ShardGroups.size(); ++g) {
        const ShardGroupInfo& sg = rp.ShardGroups[g];
        for (uint32_t s = 0; s < sg.Shards.size(); ++s) fn(sg.Shards[s].ID, d, r, g, s);
      }
    }
  }
}

constexpr uint32_t kUnplaced = UINT32_MAX;

}  // namespace

// The first in walk order wins, as in the document's own search.
ShardIndex::ShardIndex(const Data& data) : data_(data) {
  EachShard(data, [&](uint64_t id, uint32_t d, uint32_t r, uint32_t g, uint32_t s) {
    places_.try_emplace(id, Place{d, r, g, s});
  });
}

ShardIndex::ShardIndex(const Data& data, std::span<const uint64_t> ids) : data_(data) {
  if (ids.empty()) return;
  places_.reserve(ids.size());
  for (uint64_t id : ids) places_.try_emplace(id, Place{kUnplaced, 0, 0, 0});
  // Most shards of a large document are not asked for, and often all lie outside the
  // range of the ids asked for: they cost a comparison, not a probe.
  const auto [lo, hi] = std::minmax_element(ids.begin(), ids.end());
  EachShard(data,
            [&, lo = *lo, hi = *hi](uint64_t id, uint32_t d, uint32_t r, uint32_t g, uint32_t s) {
              if (id < lo || id > hi) return;
              auto it = places_.find(id);
              if (it != places_.end() && it->second.db == kUnplaced) it->second = Place{d, r, g, s};
            });
  std::erase_if(places_, [](const auto& entry) { return entry.second.db == kUnplaced; });
}

Result<ShardRef> ShardIndex::Find(uint64_t id) const {
  auto it = places_.find(id);
  if (it == places_.end()) return ShardNotFound(id);
  const Place& p = it->second;
  const DatabaseInfo& db = data_.Databases[p.db];
  const RetentionPolicyInfo& rp = db.RetentionPolicies[p.rp];
  const ShardGroupInfo& sg = rp.ShardGroups[p.group];
  return ShardRef{&db, &rp, &sg, &sg.Shards[p.shard]};
}

Result<ShardLocationInfo> ShardIndex::ShardLocation(uint64_t id) const { return Copies(Find(id)); }

namespace {

// The shard error names the filters that were given.
Error UnknownShard(uint64_t id, std::string_view database, std::string_view policy) {
  if (!policy.empty())
    return errors::Errorf("unknown shard '{}' in \"{}\".\"{}\"", id, database, policy);
  if (!database.empty()) return errors::Errorf("unknown shard '{}' in \"{}\"", id, database);
  return errors::Errorf("unknown shard '{}'", id);
}

}  // namespace

Result<Data> Restrict(const Data* data, std::string_view database, std::string_view policy,
                      uint64_t shard_id) {
  if (!policy.empty() && database.empty()) {
    return Error::New("cannot limit retention policy without database");
  }
  if (data == nullptr) return Error::New("data cannot be nil");
  Data out = data->Clone();

  if (!database.empty()) {
    DatabaseInfo* db = out.Database(database);
    if (db == nullptr) return errors::Errorf("unknown database '{}'", database);
    if (!policy.empty()) {
      RetentionPolicyInfo* rp = db->RetentionPolicy(policy);
      if (rp == nullptr) {
        return errors::Errorf("unknown retention policy '{}' in database '{}'", policy, database);
      }
      db->RetentionPolicies = {std::move(*rp)};
    }
    out.Databases = {std::move(*db)};
  }
  if (shard_id == 0) return out;

  Result<ShardLocationInfo> loc = out.ShardLocation(shard_id);
  if (!loc.ok()) return UnknownShard(shard_id, database, policy);
  // Built inside out, so each level holds only the one record below it.
  ShardLocationInfo& l = *loc;
  l.ShardGroup.Shards = {std::move(l.Shard)};
  l.RetentionPolicy.ShardGroups = {std::move(l.ShardGroup)};
  l.Database.RetentionPolicies = {std::move(l.RetentionPolicy)};
  out.Databases = {std::move(l.Database)};
  return out;
}

}  // namespace rivezara::meta
