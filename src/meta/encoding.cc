// The document to and from its snapshot message, zorevovedi.ClusterData.
//
// Writing: field 1 holds the base catalogue's encoding; MaxNodeID, Version and
// LDAPConfig.TOML are always written; every list is written in document order, one entry
// per element. MaxGrantID, MaxRestrictionID and the admin flag are not written: decoding
// recomputes them. Reading keeps the lists in message order; fields the schema does not
// declare do not reach the document.
#include <algorithm>

#include "meta/data.h"
#include "meta/internal/meta.pb.h"
#include "services/meta/wire.h"

namespace rivezara::meta {

namespace {

template <class Record, class Msg>
void MarshalList(const std::vector<Record>& list, google::protobuf::RepeatedPtrField<Msg>* out) {
  out->Reserve(static_cast<int>(list.size()));
  for (const Record& r : list) r.marshal(out->Add());
}

template <class List, class Msg>
List UnmarshalList(const google::protobuf::RepeatedPtrField<Msg>& in) {
  List list(static_cast<size_t>(in.size()));
  for (int i = 0; i < in.size(); ++i) list[i].unmarshal(in.Get(i));
  return list;
}

// The largest id of a decoded list, or `current` when the list is empty.
template <class T>
uint64_t LargestID(const std::vector<T>& list, uint64_t current) {
  if (list.empty()) return current;
  return std::max_element(list.begin(), list.end(),
                          [](const T& a, const T& b) { return a.ID < b.ID; })
      ->ID;
}

}  // namespace

void NodeInfo::marshal(::zorevovedi::NodeInfo* pb) const {
  pb->set_id(ID);
  pb->set_host(Host);
  pb->set_tcphost(TCPHost);
  for (uint64_t s : PendingShardOwners) pb->add_pendingshardowners(s);
  pb->set_passive(Passive);
}

void NodeInfo::unmarshal(const ::zorevovedi::NodeInfo& pb) {
  ID = pb.id();
  Host = pb.host();
  TCPHost = pb.tcphost();
  PendingShardOwners.assign(pb.pendingshardowners().begin(), pb.pendingshardowners().end());
  Passive = pb.passive();
}

Error Data::marshal(::zorevovedi::ClusterData* pb) const {
  // The base catalogue sets every required field of its message, so this fails only for a
  // catalogue too large to encode; that is returned rather than ending the process.
  Result<std::string> base = services::meta::Data::MarshalBinary();
  if (!base.ok()) return errors::Errorf("unable to marshal data: {}", base.error().Text());
  pb->set_data(std::move(base).value());
  pb->set_maxnodeid(MaxNodeID);
  MarshalList(DataNodes, pb->mutable_datanodes());
  MarshalList(MetaNodes, pb->mutable_metanodes());
  MarshalList(Roles, pb->mutable_roles());
  MarshalList(Users, pb->mutable_users());
  pb->set_version(Version);
  MarshalList(Grants, pb->mutable_grants());
  MarshalList(Restrictions, pb->mutable_restrictions());
  pb->mutable_ldapconfig()->set_toml(LDAPConfigTOML);
  return Error();
}

Error Data::unmarshal(const ::zorevovedi::ClusterData& pb) {
  // First, so that a base catalogue that does not decode leaves everything untouched.
  if (services::meta::Data::UnmarshalBinary(pb.data())) {
    return Error::New("unable to unmarshal data");
  }
  Version = pb.version();
  MaxNodeID = pb.maxnodeid();
  MetaNodes = UnmarshalList<NodeInfos>(pb.metanodes());
  DataNodes = UnmarshalList<NodeInfos>(pb.datanodes());
  Roles = UnmarshalList<RoleInfos>(pb.roles());
  Users = UnmarshalList<std::vector<UserInfo>>(pb.users());
  Grants = UnmarshalList<std::vector<Grant>>(pb.grants());
  MaxGrantID = LargestID(Grants, MaxGrantID);
  Restrictions = UnmarshalList<std::vector<Restriction>>(pb.restrictions());
  MaxRestrictionID = LargestID(Restrictions, MaxRestrictionID);
  LDAPConfigTOML = pb.ldapconfig().toml();
  adminExists = adminUserExists();
  return Error();
}

Result<std::string> Data::MarshalBinary() const {
  ::zorevovedi::ClusterData pb;
  RZ_RETURN_IF_ERROR(marshal(&pb));
  return services::meta::SerializeMessage(pb);
}

Error Data::UnmarshalBinary(std::string_view data) {
  ::zorevovedi::ClusterData pb;
  RZ_RETURN_IF_ERROR(services::meta::ParseMessage(data, &pb));
  return unmarshal(pb);
}

}  // namespace rivezara::meta
