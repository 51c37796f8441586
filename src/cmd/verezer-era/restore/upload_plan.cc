#include "cmd/verezer-era/restore/upload_plan.h"

namespace rivezara::cmd::verezer_era::restore {

std::vector<Upload> planUploads(const ShardMap& shardMap,
                                const std::map<uint64_t, backup_util::Entry>& shards,
                                const meta::Data& cluster) {
  std::vector<Upload> out;
  out.reserve(shardMap.size());
  std::vector<uint64_t> wanted;
  for (const auto& [oldID, newID] : shardMap) {
    Upload& up = out.emplace_back();
    up.OldID = oldID;
    up.NewID = newID;
    auto it = shards.find(oldID);
    if (it == shards.end() || it->second.Size == 0) continue;
    up.Entry = &it->second;
    wanted.push_back(newID);
  }
  // Indexed are only the shards asked for: the rest of a large cluster costs one pass.
  const meta::ShardIndex index(cluster, wanted);
  for (Upload& up : out) {
    if (up.Entry != nullptr) up.To = index.Find(up.NewID);
  }
  return out;
}

}  // namespace rivezara::cmd::verezer_era::restore
