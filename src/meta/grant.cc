/*
 * Checks, compares and converts the selectors, grants and restrictions of series authorization.
 * Validation runs from the selector's name conditions to the permission list and stops at the
 * first error. Conversion to and from protobuf goes through the shared selector code first, then
 * adds what the particular record holds.
 */
#include "meta/grant.h"

#include <algorithm>
#include <array>

#include "meta/internal/meta.pb.h"
#include "platform/errors/result.h"
#include "platform/fmt/fmt.h"

namespace rivezara::meta {

using errors::Error;

namespace {

// The error text in ValidateMatchString names these by index, so a kind added here also needs a
// place in that message.
constexpr std::array<std::string_view, 4> kMatchKinds = {"exact", "prefix", "dynamic", "regex"};

template <class List>
std::vector<std::string> NamesOf(const List& list) {
  std::vector<std::string> out;
  out.reserve(list.size());
  for (const auto& x : list) out.push_back(x.Name);
  return out;
}

template <class Msg>
void MarshalStringMatch(const Match& m, Msg* pb) {
  pb->set_match(m.Match);
  pb->set_value(m.Value);
}

Match UnmarshalStringMatch(const ::zorevovedi::StringMatch& pb) {
  return Match{pb.match(), pb.value()};
}

}  // namespace

// The comparison is exact, so "EXACT" and the empty kind are both refused.
Error ValidateMatchString(std::string_view kind) {
  if (std::find(kMatchKinds.begin(), kMatchKinds.end(), kind) != kMatchKinds.end()) {
    return Error();
  }
  return errors::Errorf("invalid match value {}.  available match values are {}, {}, {}, or {}",
                        fmt::Quote(kind), fmt::Quote(kMatchKinds[0]), fmt::Quote(kMatchKinds[1]),
                        fmt::Quote(kMatchKinds[2]), fmt::Quote(kMatchKinds[3]));
}

// The order of the tests decides the message. With both parts empty there is no condition to
// check; a value without a kind fails as an invalid kind; a kind without a value reaches the last
// line and is reported as blank.
Error Match::Validate() const {
  if (Match.empty() && Value.empty()) return Error();
  if (!Value.empty()) return ValidateMatchString(Match);
  return Error::New("value can not be blank");
}

// Sorting makes the text independent of the order of the tags: host=a followed by dc=eu gives
// "dc=eu host=a".
std::string Tags::Key() const {
  std::vector<std::string> parts;
  parts.reserve(size());
  for (const Tag& t : *this) parts.push_back(t.Key + "=" + t.Value);
  std::sort(parts.begin(), parts.end());
  std::string out;
  for (const std::string& p : parts) {
    // Every part holds at least "=", so an empty result can only mean the first part.
    if (!out.empty()) out += ' ';
    out += p;
  }
  return out;
}

Error Selector::Validate() const {
  if (Error err = Database.Validate()) {
    return errors::Errorf("invalid database matcher: {}", err.Text());
  }
  if (Error err = Measurement.Validate()) {
    return errors::Errorf("invalid measurement matcher: {}", err.Text());
  }
  return Error();
}

// Looser than operator==, which also compares tag order and tag kinds. The kinds of the two name
// conditions do count here.
bool Selector::Matches(const Selector& other) const {
  return Database == other.Database && Measurement == other.Measurement &&
         Tags.Key() == other.Tags.Key();
}

void Selector::marshal(::zorevovedi::SeriesSelector* pb) const {
  // The mutable accessors create the submessage, so an empty condition is still present in the
  // message.
  MarshalStringMatch(Database, pb->mutable_database());
  MarshalStringMatch(Measurement, pb->mutable_measurement());
  for (const Tag& t : Tags) {
    ::zorevovedi::TagMatch* tm = pb->add_tags();
    tm->set_key(t.Key);
    tm->set_match(t.Match);
    tm->set_value(t.Value);
  }
}

void Selector::unmarshal(const ::zorevovedi::SeriesSelector& pb) {
  Database = UnmarshalStringMatch(pb.database());
  Measurement = UnmarshalStringMatch(pb.measurement());
  // Tags are appended below, so an object that is reused would otherwise keep its old ones.
  Tags.clear();
  for (const ::zorevovedi::TagMatch& tm : pb.tags()) {
    Tags.push_back(Tag{tm.key(), tm.match(), tm.value()});
  }
}

std::vector<std::string> FGARoles::Names() const { return NamesOf(*this); }

std::vector<std::string> FGAUsers::Names() const { return NamesOf(*this); }

Error validateFGAPermissions(const std::vector<std::string>& permissions) {
  if (permissions.empty()) {
    return Error::New("invalid permissions - need at least one permission");
  }
  for (const std::string& p : permissions) {
    if (p != "read" && p != "write") {
      return errors::Errorf("invalid permission {} - valid permissions are \"read\" or \"write\"",
                            fmt::Quote(p));
    }
  }
  // The loop has left only "read" and "write", so three or more entries must repeat one and only a
  // pair needs comparing. This check is valid only after that loop.
  if (permissions.size() > 2 || (permissions.size() == 2 && permissions[0] == permissions[1])) {
    return errors::Errorf("duplicate permission specified {}", fmt::V(permissions));
  }
  return Error();
}

Error Restriction::Validate() const {
  // The qualified name picks the base version; a plain Validate() would call this method again
  // without end.
  RZ_RETURN_IF_ERROR(Selector::Validate());
  return validateFGAPermissions(Permissions);
}

Error Grant::Validate() const {
  RZ_RETURN_IF_ERROR(Selector::Validate());
  return validateFGAPermissions(Permissions);
}

void Restriction::marshal(::zorevovedi::Restriction* pb) const {
  pb->set_id(ID);
  Selector::marshal(pb->mutable_selector());
  for (const std::string& p : Permissions) pb->add_permissions(p);
}

void Restriction::unmarshal(const ::zorevovedi::Restriction& pb) {
  ID = pb.id();
  Selector::unmarshal(pb.selector());
  Permissions.assign(pb.permissions().begin(), pb.permissions().end());
}

// Roles and users travel as bare names in their stored order, and unmarshal wraps them again.
void Grant::marshal(::zorevovedi::Grant* pb) const {
  pb->set_id(ID);
  Selector::marshal(pb->mutable_selector());
  for (const std::string& p : Permissions) pb->add_permissions(p);
  for (const FGARole& r : Roles) pb->add_roles(r.Name);
  for (const FGAUser& u : Users) pb->add_users(u.Name);
}

void Grant::unmarshal(const ::zorevovedi::Grant& pb) {
  ID = pb.id();
  Selector::unmarshal(pb.selector());
  Permissions.assign(pb.permissions().begin(), pb.permissions().end());
  Roles.clear();
  for (const std::string& r : pb.roles()) Roles.push_back(FGARole{r});
  Users.clear();
  for (const std::string& u : pb.users()) Users.push_back(FGAUser{u});
}

}  // namespace rivezara::meta
