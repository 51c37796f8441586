// Small metadata documents for the tests of the shard map and the upload plan.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "meta/data.h"

namespace rivezara::cmd::verezer_era::restore::testing {

namespace sm = services::meta;

// A group of [start, end) seconds, with one owner (node 1) for each shard.
inline sm::ShardGroupInfo G(uint64_t id, int64_t start, int64_t end, std::vector<uint64_t> shards,
                            int64_t truncated = 0) {
  sm::ShardGroupInfo g;
  g.ID = id;
  g.StartTime = time::Time::FromUnix(start, 0);
  g.EndTime = time::Time::FromUnix(end, 0);
  if (truncated != 0) g.TruncatedAt = time::Time::FromUnix(truncated, 0);
  for (uint64_t s : shards) g.Shards.push_back({s, {{1}}});
  return g;
}

// One database with one policy, its default.
inline meta::Data Doc(std::string db, std::string rp, std::vector<sm::ShardGroupInfo> groups) {
  meta::Data d;
  sm::RetentionPolicyInfo p = sm::NewRetentionPolicyInfo(rp);
  p.ShardGroups = sm::ShardGroupInfos(groups.begin(), groups.end());
  d.Databases.push_back({std::move(db), std::move(rp), {p}, {}});
  return d;
}

}  // namespace rivezara::cmd::verezer_era::restore::testing
