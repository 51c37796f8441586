// Shard groups and shards of the catalogue.
#include <algorithm>

#include "services/meta/data.h"
#include "services/meta/errors.h"

namespace rivezara::services::meta {

namespace {

// The policy named exactly `policy`, or the error naming what is missing.
template <class P, class D>
Result<P> FindPolicy(D& data, std::string_view database, std::string_view policy) {
  // Two different failures end here: a missing database arrives as an error from RetentionPolicy,
  // a missing policy as a null pointer in a good result. Turning the null into an error lets
  // callers use the pointer unchecked. P stands only in the return type, so callers must name it;
  // D is deduced and covers both const and mutable data.
  Result<P> rp = data.RetentionPolicy(database, policy);
  if (!rp.ok()) return rp.error();
  if (*rp == nullptr) return ::rivezara::ErrRetentionPolicyNotFound(policy);
  return *rp;
}

}  // namespace

// Calling this again for a time that a group already takes succeeds and changes nothing, so no ids
// are used up.
Error Data::CreateShardGroup(std::string_view database, std::string_view policy, Time timestamp) {
  RZ_ASSIGN_OR_RETURN(RetentionPolicyInfo * rp,
                      FindPolicy<RetentionPolicyInfo*>(*this, database, policy));
  if (rp->ShardGroupByTimestamp(timestamp) != nullptr) return Error();
  ShardGroupInfo g;
  // The counters hold the last id given out, so they go up before use: with MaxShardGroupID at 4
  // the new group gets 5.
  g.ID = ++MaxShardGroupID;
  g.StartTime = ShardGroupStart(timestamp, rp->ShardGroupDuration);
  g.EndTime = ShardGroupEnd(g.StartTime, rp->ShardGroupDuration);
  g.Shards = {ShardInfo{++MaxShardID, {}}};
  rp->ShardGroups.push_back(std::move(g));
  // Sorting moves the groups, so pointers to them taken before this call must not be used
  // afterwards.
  std::sort(rp->ShardGroups.begin(), rp->ShardGroups.end(), ShardGroupInfoLess);
  return Error();
}

Error Data::DeleteShardGroup(std::string_view database, std::string_view policy, uint64_t id) {
  RZ_ASSIGN_OR_RETURN(RetentionPolicyInfo * rp,
                      FindPolicy<RetentionPolicyInfo*>(*this, database, policy));
  for (ShardGroupInfo& g : rp->ShardGroups) {
    if (g.ID != id) continue;
    // The group is only marked and stays in the list. A second delete finds it again and
    // overwrites the time.
    g.DeletedAt = time::Now().UTC();
    return Error();
  }
  return ErrShardGroupNotFound;
}

// Stops at the first shard with this id, and does nothing when there is none.
void Data::DropShard(uint64_t id) {
  for (DatabaseInfo& db : Databases) {
    for (RetentionPolicyInfo& rp : db.RetentionPolicies) {
      for (ShardGroupInfo& g : rp.ShardGroups) {
        auto it = std::find_if(g.Shards.begin(), g.Shards.end(),
                               [&](const ShardInfo& s) { return s.ID == id; });
        if (it == g.Shards.end()) continue;
        g.Shards.erase(it);
        // A group that loses its last shard is marked deleted in the same step, so no emptied
        // group stays live. MaxShardID is left alone, so the dropped id is not given out again.
        if (g.Shards.empty()) g.DeletedAt = time::Now().UTC();
        return;
      }
    }
  }
}

// The result holds copies, which later changes to the catalogue do not touch.
Result<std::vector<ShardGroupInfo>> Data::ShardGroups(std::string_view database,
                                                      std::string_view policy) const {
  RZ_ASSIGN_OR_RETURN(const RetentionPolicyInfo* rp,
                      FindPolicy<const RetentionPolicyInfo*>(*this, database, policy));
  std::vector<ShardGroupInfo> out;
  for (const ShardGroupInfo& g : rp->ShardGroups) {
    if (!g.Deleted()) out.push_back(g);
  }
  return out;
}

Result<std::vector<ShardGroupInfo>> Data::ShardGroupsByTimeRange(std::string_view database,
                                                                 std::string_view policy, Time min,
                                                                 Time max) const {
  RZ_ASSIGN_OR_RETURN(const RetentionPolicyInfo* rp,
                      FindPolicy<const RetentionPolicyInfo*>(*this, database, policy));
  std::vector<ShardGroupInfo> out;
  for (const ShardGroupInfo& g : rp->ShardGroups) {
    if (!g.Deleted() && g.Overlaps(min, max)) out.push_back(g);
  }
  return out;
}

// A time that no group takes is a good result holding nullptr, not an error. The pointer leads
// into the catalogue itself.
Result<const ShardGroupInfo*> Data::ShardGroupByTimestamp(std::string_view database,
                                                          std::string_view policy,
                                                          Time timestamp) const {
  RZ_ASSIGN_OR_RETURN(const RetentionPolicyInfo* rp,
                      FindPolicy<const RetentionPolicyInfo*>(*this, database, policy));
  return rp->ShardGroupByTimestamp(timestamp);
}

void Data::TruncateShardGroups(Time t) {
  for (DatabaseInfo& db : Databases) {
    for (RetentionPolicyInfo& rp : db.RetentionPolicies) {
      for (ShardGroupInfo& g : rp.ShardGroups) {
        // Truncation only ever moves earlier. With t = 100, a group cut at 90 keeps 90, and one
        // cut at 120 is cut again at 100.
        if (t >= g.EndTime || g.Deleted() || (g.Truncated() && g.TruncatedAt < t)) continue;
        // For a group that starts after t the cut is its own start: with t = 100, the group from
        // 150 to 300 gets 150.
        g.TruncatedAt = t > g.StartTime ? t : g.StartTime;
      }
    }
  }
}

}  // namespace rivezara::services::meta
