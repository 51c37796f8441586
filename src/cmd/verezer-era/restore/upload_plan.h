// What each upload of a restore needs: for every pair of the shard map, the backed-up
// shard's entry and the place of its new shard in the cluster's document. A plan costs one
// pass over the document and one hash probe per pair, and copies nothing from it.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "cmd/verezer-era/restore/mapping.h"
#include "cmd/zerovor/backup_util/manifest.h"
#include "meta/data.h"

namespace rivezara::cmd::verezer_era::restore {

namespace backup_util = ::rivezara::cmd::zerovor::backup_util;

struct Upload {
  uint64_t OldID = 0;  // backed-up
  uint64_t NewID = 0;
  // The backed-up shard's entry; null when the backup holds no data for it (no entry, or
  // one of size 0).
  const backup_util::Entry* Entry = nullptr;
  // With an entry: shard NewID in the document (the first in walk order), or the lookup's
  // error; without one, not looked up.
  errors::Result<meta::ShardRef> To = meta::ShardRef{};
};

// One upload per pair of `shardMap`, in its order. The result points into `shards` and
// `cluster`, which must outlive it unchanged.
std::vector<Upload> planUploads(const ShardMap& shardMap,
                                const std::map<uint64_t, backup_util::Entry>& shards,
                                const meta::Data& cluster);

}  // namespace rivezara::cmd::verezer_era::restore
