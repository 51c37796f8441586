// Records to and from the messages of services/meta/internal/meta.proto.
//
// Writing sets every required field, so encoding never fails on the records' account.
// Reading takes an absent field as 0, empty or false; a nested list is replaced only when
// the message holds at least one element. Nothing read is validated.
#include <google/protobuf/arena.h>
#include <google/protobuf/repeated_field.h>
#include <google/protobuf/repeated_ptr_field.h>

#include <algorithm>

#include "services/meta/data.h"
#include "services/meta/internal/meta.pb.h"
#include "services/meta/wire.h"
#include "services/meta/writer.h"

namespace rivezara::services::meta {

namespace {

// Appends one message per record of `list`, in order.
template <class Record, class Msg>
void MarshalList(const std::vector<Record>& list, google::protobuf::RepeatedPtrField<Msg>* out) {
  out->Reserve(static_cast<int>(list.size()));
  for (const Record& r : list) r.marshal(out->Add());
}

// A new list of one record per message; `out` is kept when there is no message.
template <class List, class Msg>
void UnmarshalList(const google::protobuf::RepeatedPtrField<Msg>& in, List* out) {
  if (in.empty()) return;
  List list(static_cast<size_t>(in.size()));
  for (int i = 0; i < in.size(); ++i) list[i].unmarshal(in.Get(i));
  *out = std::move(list);
}

// Decodes `data` as Msg and, only when it is complete, fills `record` from it.
template <class Msg, class Record>
Error UnmarshalInto(std::string_view data, Record* record) {
  // A large catalogue is hundreds of thousands of small messages: made in one arena.
  google::protobuf::Arena arena;
  Msg* pb = google::protobuf::Arena::CreateMessage<Msg>(&arena);
  RZ_RETURN_IF_ERROR(ParseMessage(data, pb));
  record->unmarshal(*pb);
  return Error();
}

template <class Msg, class Record>
Result<std::string> MarshalOf(const Record& record) {
  Msg pb;
  record.marshal(&pb);
  return SerializeMessage(pb);
}

// A shard group's bounds stored as 0 are the Unix epoch itself, not the unset time.
Time UnmarshalBound(int64_t n) { return n == 0 ? Time::FromUnix(0, 0) : UnmarshalTime(n); }

}  // namespace

void ShardInfo::marshal(::meta::ShardInfo* pb) const {
  pb->set_id(ID);
  for (const ShardOwner& o : Owners) pb->add_owners()->set_nodeid(o.NodeID);
}

void ShardInfo::unmarshal(const ::meta::ShardInfo& pb) {
  ID = pb.id();
  // The older list of owner ids, when present, wins over the owner messages.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  const google::protobuf::RepeatedField<uint64_t>& owner_ids = pb.ownerids();
#pragma GCC diagnostic pop
  if (!owner_ids.empty()) {
    Owners.clear();
    for (uint64_t id : owner_ids) Owners.push_back(ShardOwner{id});
    return;
  }
  if (pb.owners().empty()) return;
  Owners.clear();
  Owners.reserve(static_cast<size_t>(pb.owners().size()));
  for (const ::meta::ShardOwner& o : pb.owners()) Owners.push_back(ShardOwner{o.nodeid()});
}

Error ShardInfo::UnmarshalBinary(std::string_view data) {
  return UnmarshalInto<::meta::ShardInfo>(data, this);
}

void ShardGroupInfo::marshal(::meta::ShardGroupInfo* pb) const {
  pb->set_id(ID);
  pb->set_starttime(MarshalTime(StartTime));
  pb->set_endtime(MarshalTime(EndTime));
  pb->set_deletedat(MarshalTime(DeletedAt));
  MarshalList(Shards, pb->mutable_shards());
  if (Truncated()) pb->set_truncatedat(MarshalTime(TruncatedAt));
}

void ShardGroupInfo::unmarshal(const ::meta::ShardGroupInfo& pb) {
  ID = pb.id();
  StartTime = UnmarshalBound(pb.starttime());
  EndTime = UnmarshalBound(pb.endtime());
  DeletedAt = UnmarshalTime(pb.deletedat());
  TruncatedAt = pb.has_truncatedat() ? UnmarshalTime(pb.truncatedat()) : UnsetTime();
  UnmarshalList(pb.shards(), &Shards);
}

void SubscriptionInfo::marshal(::meta::SubscriptionInfo* pb) const {
  pb->set_name(Name);
  pb->set_mode(Mode);
  for (const std::string& d : Destinations) pb->add_destinations(d);
}

void SubscriptionInfo::unmarshal(const ::meta::SubscriptionInfo& pb) {
  Name = pb.name();
  Mode = pb.mode();
  if (!pb.destinations().empty()) {
    Destinations.assign(pb.destinations().begin(), pb.destinations().end());
  }
}

void ContinuousQueryInfo::marshal(::meta::ContinuousQueryInfo* pb) const {
  pb->set_name(Name);
  pb->set_query(Query);
}

void ContinuousQueryInfo::unmarshal(const ::meta::ContinuousQueryInfo& pb) {
  Name = pb.name();
  Query = pb.query();
}

void RetentionPolicyInfo::marshal(::meta::RetentionPolicyInfo* pb) const {
  pb->set_name(Name);
  pb->set_duration(Duration);
  pb->set_shardgroupduration(ShardGroupDuration);
  pb->set_replican(static_cast<uint32_t>(ReplicaN));  // the low 32 bits
  MarshalList(ShardGroups, pb->mutable_shardgroups());
  MarshalList(Subscriptions, pb->mutable_subscriptions());
}

void RetentionPolicyInfo::unmarshal(const ::meta::RetentionPolicyInfo& pb) {
  Name = pb.name();
  ReplicaN = pb.replican();
  Duration = pb.duration();
  ShardGroupDuration = pb.shardgroupduration();
  UnmarshalList(pb.shardgroups(), &ShardGroups);
  UnmarshalList(pb.subscriptions(), &Subscriptions);
}

Result<std::string> RetentionPolicyInfo::MarshalBinary() const {
  return MarshalOf<::meta::RetentionPolicyInfo>(*this);
}

Error RetentionPolicyInfo::UnmarshalBinary(std::string_view data) {
  return UnmarshalInto<::meta::RetentionPolicyInfo>(data, this);
}

void RetentionPolicySpec::marshal(::meta::RetentionPolicySpec* pb) const {
  if (!Name.empty()) pb->set_name(Name);
  if (Duration) pb->set_duration(*Duration);
  if (ShardGroupDuration > 0) pb->set_shardgroupduration(ShardGroupDuration);
  if (ReplicaN) pb->set_replican(static_cast<uint32_t>(*ReplicaN));
}

void RetentionPolicySpec::unmarshal(const ::meta::RetentionPolicySpec& pb) {
  if (pb.has_name()) Name = pb.name();
  if (pb.has_duration()) Duration = pb.duration();
  if (pb.has_shardgroupduration()) ShardGroupDuration = pb.shardgroupduration();
  if (pb.has_replican()) ReplicaN = pb.replican();
}

Result<std::string> RetentionPolicySpec::MarshalBinary() const {
  return MarshalOf<::meta::RetentionPolicySpec>(*this);
}

Error RetentionPolicySpec::UnmarshalBinary(std::string_view data) {
  return UnmarshalInto<::meta::RetentionPolicySpec>(data, this);
}

void DatabaseInfo::marshal(::meta::DatabaseInfo* pb) const {
  pb->set_name(Name);
  pb->set_defaultretentionpolicy(DefaultRetentionPolicy);
  MarshalList(RetentionPolicies, pb->mutable_retentionpolicies());
  MarshalList(ContinuousQueries, pb->mutable_continuousqueries());
}

void DatabaseInfo::unmarshal(const ::meta::DatabaseInfo& pb) {
  Name = pb.name();
  DefaultRetentionPolicy = pb.defaultretentionpolicy();
  UnmarshalList(pb.retentionpolicies(), &RetentionPolicies);
  UnmarshalList(pb.continuousqueries(), &ContinuousQueries);
}

void UserInfo::marshal(::meta::UserInfo* pb) const {
  pb->set_name(Name);
  pb->set_hash(Hash);
  pb->set_admin(Admin);
  for (const auto& [db, p] : Privileges) {
    ::meta::UserPrivilege* up = pb->add_privileges();
    up->set_database(db);
    up->set_privilege(p);
  }
}

void UserInfo::unmarshal(const ::meta::UserInfo& pb) {
  Name = pb.name();
  Hash = pb.hash();
  Admin = pb.admin();
  Privileges.clear();
  for (const ::meta::UserPrivilege& up : pb.privileges()) {
    Privileges.insert_or_assign(up.database(), static_cast<rorozeze::Privilege>(up.privilege()));
  }
}

void Data::marshal(::meta::Data* pb) const {
  pb->set_term(Term);
  pb->set_index(Index);
  pb->set_clusterid(ClusterID);
  MarshalList(Databases, pb->mutable_databases());
  MarshalList(Users, pb->mutable_users());
  // Node ids are the cluster document's; the base catalogue writes no nodes.
  pb->set_maxnodeid(0);
  pb->set_maxshardgroupid(MaxShardGroupID);
  pb->set_maxshardid(MaxShardID);
}

void Data::unmarshal(const ::meta::Data& pb) {
  Term = pb.term();
  Index = pb.index();
  ClusterID = pb.clusterid();
  MaxShardGroupID = pb.maxshardgroupid();
  MaxShardID = pb.maxshardid();
  Databases.clear();
  UnmarshalList(pb.databases(), &Databases);
  Users.clear();
  UnmarshalList(pb.users(), &Users);
  adminUserExists =
      std::any_of(Users.begin(), Users.end(), [](const UserInfo& u) { return u.Admin; });
}

// Written straight to bytes: the same bytes as marshal and the generated code give.
Result<std::string> Data::MarshalBinary() const { return WriteCatalogue(*this); }

Error Data::UnmarshalBinary(std::string_view data) {
  return UnmarshalInto<::meta::Data>(data, this);
}

}  // namespace rivezara::services::meta
