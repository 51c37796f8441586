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

ShardIndex::ShardIndex(const Data& data) : data_(data) {
  for (uint32_t d = 0; d < data.Databases.size(); ++d) {
    const DatabaseInfo& db = data.Databases[d];
    for (uint32_t r = 0; r < db.RetentionPolicies.size(); ++r) {
      const RetentionPolicyInfo& rp = db.RetentionPolicies[r];
      for (uint32_t g = 0; g < rp.ShardGroups.size(); ++g) {
        const ShardGroupInfo& sg = rp.ShardGroups[g];
        // The first in walk order wins, as in the document's own search.
        for (uint32_t s = 0; s < sg.Shards.size(); ++s)
          places_.try_emplace(sg.Shards[s].ID, Place{d, r, g, s});
      }
    }
  }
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
