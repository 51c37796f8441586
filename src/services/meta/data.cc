/*
 * Looks up catalogue records by name, time or hash and works out shard-group durations; no
 * function here changes a stored record. The mutable lookups hold the logic and their const
 * overloads forward to them. Apply and Matches both go through normalisedShardDuration, so a
 * policy made from a request also matches it. Returned pointers lead into the catalogue's own
 * vectors, while ShardFor and ShardInfos give copies.
 */
#include "services/meta/data.h"

#include <algorithm>

#include "services/meta/errors.h"
#include "services/meta/lists.h"

namespace rivezara::services::meta {

namespace {

Time EffectiveEnd(const ShardGroupInfo& g) { return g.Truncated() ? g.TruncatedAt : g.EndTime; }

}  // namespace

bool ShardInfo::OwnedBy(uint64_t node_id) const {
  return std::any_of(Owners.begin(), Owners.end(),
                     [&](const ShardOwner& o) { return o.NodeID == node_id; });
}

bool ShardGroupInfo::Contains(Time t) const { return StartTime <= t && t < EndTime; }

bool ShardGroupInfo::Overlaps(Time min, Time max) const {
  // For a group [10, 20), a max of 10 meets it because 10 <= 10, but a min of 20 does not because
  // 20 > 20 is false.
  return StartTime <= max && EndTime > min;
}

std::optional<ShardInfo> ShardGroupInfo::ShardFor(uint64_t hash) const {
  // Guards the modulo below, which is undefined for zero shards. With 3 shards hash 7 picks index
  // 1, so changing their order or number can send the same hash elsewhere.
  if (Shards.empty()) return std::nullopt;
  return Shards[hash % Shards.size()];
}

bool ShardGroupInfoLess(const ShardGroupInfo& a, const ShardGroupInfo& b) {
  const Time a_end = EffectiveEnd(a), b_end = EffectiveEnd(b);
  if (a_end == b_end) return a.StartTime < b.StartTime;
  return a_end < b_end;
}

int64_t shardGroupDuration(int64_t d) {
  // Zero means for ever and must be caught first, or the next test would give it one hour.
  if (d == 0 || d >= 180 * kDay) return 7 * kDay;
  if (d < 2 * kDay) return kHour;
  return kDay;
}

int64_t normalisedShardDuration(int64_t sgd, int64_t d) {
  if (sgd == 0) return shardGroupDuration(d);
  if (sgd < kHour) return kHour;
  return sgd;
}

RetentionPolicyInfo NewRetentionPolicyInfo(std::string name) {
  RetentionPolicyInfo rp;
  rp.Name = std::move(name);
  rp.ReplicaN = DefaultRetentionPolicyReplicaN;
  return rp;
}

RetentionPolicyInfo DefaultRetentionPolicyInfo() { return NewRetentionPolicyInfo("autogen"); }

RetentionPolicyInfo RetentionPolicyInfo::Apply(const RetentionPolicySpec& request) const {
  RetentionPolicyInfo rp;
  rp.Name = request.Name.empty() ? Name : request.Name;
  rp.ReplicaN = request.ReplicaN.value_or(ReplicaN);
  rp.Duration = request.Duration.value_or(Duration);
  // Uses the merged duration, so rp.Duration must be set by now. This policy's own group duration
  // is not inherited: a request giving only a duration of one day gets one-hour groups whatever
  // the old value was.
  rp.ShardGroupDuration = normalisedShardDuration(request.ShardGroupDuration, rp.Duration);
  return rp;
}

std::vector<ShardGroupInfo*> RetentionPolicyInfo::ExpiredShardGroups(Time t) {
  std::vector<ShardGroupInfo*> out;
  if (Duration == 0) return out;
  for (ShardGroupInfo& g : ShardGroups) {
    // End + Duration < t, without forming the sum, which may lie beyond what a time holds.
    if (!g.Deleted() && t.Sub(g.EndTime) > Duration) out.push_back(&g);
  }
  return out;
}

std::vector<ShardGroupInfo*> RetentionPolicyInfo::DeletedShardGroups() {
  std::vector<ShardGroupInfo*> out;
  for (ShardGroupInfo& g : ShardGroups) {
    if (g.Deleted()) out.push_back(&g);
  }
  return out;
}

const ShardGroupInfo* RetentionPolicyInfo::ShardGroupByTimestamp(Time t) const {
  for (const ShardGroupInfo& g : ShardGroups) {
    // A group [0, 10) truncated at 6 takes 5 but not 6; the scan then goes on, as a later group
    // may cover the rest.
    if (g.Contains(t) && !g.Deleted() && (!g.Truncated() || t < g.TruncatedAt)) return &g;
  }
  return nullptr;
}

RetentionPolicyInfo RetentionPolicySpec::NewRetentionPolicyInfo() const {
  return DefaultRetentionPolicyInfo().Apply(*this);
}

bool RetentionPolicySpec::Matches(const RetentionPolicyInfo* rp) const {
  if (rp == nullptr) return false;
  if (!Name.empty() && Name != rp->Name) return false;
  if (Duration && *Duration != rp->Duration) return false;
  if (ReplicaN && *ReplicaN != rp->ReplicaN) return false;
  // A group duration left out is still compared, by its derived value: a 30-day policy with
  // two-hour groups does not match an empty request, which derives one day.
  return normalisedShardDuration(ShardGroupDuration, rp->Duration) == rp->ShardGroupDuration;
}

RetentionPolicyInfo* DatabaseInfo::RetentionPolicy(std::string_view name) {
  if (name.empty()) {
    if (DefaultRetentionPolicy.empty()) return nullptr;
    name = DefaultRetentionPolicy;
  }
  return FindByName(RetentionPolicies, name);
}

const RetentionPolicyInfo* DatabaseInfo::RetentionPolicy(std::string_view name) const {
  return const_cast<DatabaseInfo*>(this)->RetentionPolicy(name);
}

std::vector<ShardInfo> DatabaseInfo::ShardInfos() const {
  std::vector<ShardInfo> out;
  hash::IntegerMap<uint64_t, size_t> place;  // a shard id's place in `out`
  for (const RetentionPolicyInfo& rp : RetentionPolicies) {
    for (const ShardGroupInfo& g : rp.ShardGroups) {
      if (g.Deleted()) continue;
      for (const ShardInfo& sh : g.Shards) {
        // out.size() is the index a new shard is about to take; for a known id it is ignored. Ids
        // 4, 7, 4 give two entries, with the second 4 at index 0.
        const auto [it, added] = place.try_emplace(sh.ID, out.size());
        if (added) {
          out.push_back(sh);
        } else {
          out[it->second] = sh;
        }
      }
    }
  }
  return out;
}

DatabaseInfo* Data::Database(std::string_view name) { return FindByName(Databases, name); }

const DatabaseInfo* Data::Database(std::string_view name) const {
  return const_cast<Data*>(this)->Database(name);
}

Result<RetentionPolicyInfo*> Data::RetentionPolicy(std::string_view db, std::string_view rp) {
  DatabaseInfo* d = Database(db);
  if (d == nullptr) return ::rivezara::ErrDatabaseNotFound(db);
  // A missing policy is a successful result holding null, so callers must test both.
  return FindByName(d->RetentionPolicies, rp);
}

Result<const RetentionPolicyInfo*> Data::RetentionPolicy(std::string_view db,
                                                         std::string_view rp) const {
  Result<RetentionPolicyInfo*> r = const_cast<Data*>(this)->RetentionPolicy(db, rp);
  if (!r.ok()) return r.error();
  return *r;
}

}  // namespace rivezara::services::meta
