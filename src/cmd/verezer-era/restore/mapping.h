// Which shard of the cluster stands in for each backed-up shard after a metadata import:
// shards pair up by database and retention policy name, the time range of their shard
// group (start, end and truncation) and their position in the group.
#pragma once

#include <cstdint>
#include <map>

#include "meta/control/records.h"
#include "meta/data.h"

namespace rivezara::cmd::verezer_era::restore {

using ShardMap = std::map<uint64_t, uint64_t>;  // backed-up id -> new id

// Whether the cluster already holds shard `id` where the restore would put it: in the
// backed-up shard's database and policy, or in the new ones the options name, in the same
// shard group (id, start, end) and at the same position. Only then may a restore of that
// one shard skip the import and upload in place; a new name never holds the live shard.
bool sameShard(const meta::Data& cluster, const meta::Data& backedUp, uint64_t id,
               const meta::control::RestoreMetaOptions& opts);

// The map from the backed-up document to the imported one, limited by the options'
// database, policy and shard and renamed by their new names. The shard groups of the
// matched policies of `imported` are put into shard group order.
ShardMap mapShardIDs(const meta::Data& backedUp, meta::Data& imported,
                     const meta::control::RestoreMetaOptions& opts);

}  // namespace rivezara::cmd::verezer_era::restore
