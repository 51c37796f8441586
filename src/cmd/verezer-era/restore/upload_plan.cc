#include "cmd/verezer-era/restore/upload_plan.h"

namespace rivezara::cmd::verezer_era::restore {

std::vector<Upload> planUploads(const ShardMap& shardMap,
                                const std::map<uint64_t, backup_util::Entry>& shards,
                                const meta::Data& cluster) {
  const meta::ShardIndex index(cluster);
  std::vector<Upload> out;
  out.reserve(shardMap.size());
  for (const auto& [oldID, newID] : shardMap) {
    Upload& up = out.emplace_back();
    up.OldID = oldID;
    up.NewID = newID;
    auto it = shards.find(oldID);
    if (it == shards.end() || it->second.Size == 0) continue;
    up.Entry = &it->second;
    up.To = index.Find(newID);
  }
  return out;
}

}  // namespace rivezara::cmd::verezer_era::restore
