#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "meta/data.h"
#include "platform/errors/result.h"
#include "platform/json/json.h"

namespace rivezara::meta {

namespace {

// "{kind value}", as the duplicate-selector errors print a condition.
std::string MatchText(const Match& m) { return "{" + m.Match + " " + m.Value + "}"; }

// Refuses a tag key named by two conditions, which the record checks accept, with an
// error that is acl::ErrDuplicateTags. Records that already hold repeats (from a snapshot)
// are kept: such a restriction withholds where every repeated condition holds, and such a
// grant is given to no one (UserACL).
Error CheckTagKeys(const Tags& tags) {
  std::set<std::string_view> seen;
  for (const Tag& t : tags) {
    if (!seen.insert(t.Key).second) {
      return Error::Wrap(fmt::format("{}: {}", acl::ErrDuplicateTags.Text(), t.Key),
                         acl::ErrDuplicateTags);
    }
  }
  return Error();
}

template <class Record>
Error CheckRecord(const Record& rec) {
  RZ_RETURN_IF_ERROR(rec.Validate());
  return CheckTagKeys(rec.Tags);
}

template <class List>
auto LowerBound(List& list, uint64_t id) {
  return std::lower_bound(list.begin(), list.end(), id,
                          [](const auto& r, uint64_t want) { return r.ID < want; });
}

// The entry with `id`, or end. A snapshot may list entries out of id order, so a miss of the
// binary search is confirmed by a scan: otherwise such a grant could not be revoked.
template <class List>
auto FindID(List& list, uint64_t id) {
  auto it = LowerBound(list, id);
  if (it != list.end() && it->ID == id) return it;
  return std::find_if(list.begin(), list.end(), [id](const auto& r) { return r.ID == id; });
}

template <class Record>
const Record* FindByID(const std::vector<Record>* list, uint64_t id) {
  if (list == nullptr) return nullptr;
  auto it = FindID(*list, id);
  return it != list->end() ? &*it : nullptr;
}

// Creation: no existing entry with the same selector, a valid record, the next id.
template <class Record>
Error Create(std::vector<Record>& list, uint64_t& max_id, Record rec, std::string_view what) {
  for (const Record& have : list) {
    if (have.Matches(rec)) {
      return errors::Errorf("existing {} already defined for database {}, measurement {}, tags {}",
                            what, MatchText(rec.Database), MatchText(rec.Measurement),
                            rec.Tags.Key());
    }
  }
  RZ_RETURN_IF_ERROR(CheckRecord(rec));
  rec.ID = ++max_id;
  list.push_back(std::move(rec));
  return Error();
}

template <class Record>
Error Update(std::vector<Record>& list, Record rec, std::string_view not_found) {
  RZ_RETURN_IF_ERROR(CheckRecord(rec));
  auto it = FindID(list, rec.ID);
  if (it == list.end()) return errors::Errorf("{}{}", not_found, rec.ID);
  *it = std::move(rec);
  return Error();
}

template <class Record>
bool Delete(std::vector<Record>& list, uint64_t id) {
  auto it = FindID(list, id);
  if (it == list.end()) return false;
  list.erase(it);
  return true;
}

}  // namespace

Error Data::CreateGrant(Grant g) {
  RZ_RETURN_IF_ERROR(Create(Grants, MaxGrantID, std::move(g), "grant"));
  // The counter only grows, so the new id is the highest; the sort keeps ascending order
  // even for a list decoded out of order.
  std::stable_sort(Grants.begin(), Grants.end(),
                   [](const Grant& a, const Grant& b) { return a.ID < b.ID; });
  accessChanged();
  return Error();
}

Error Data::CreateRestriction(Restriction r) {
  RZ_RETURN_IF_ERROR(Create(Restrictions, MaxRestrictionID, std::move(r), "restriction"));
  accessChanged();
  return Error();
}

Error Data::UpdateGrant(Grant g) {
  RZ_RETURN_IF_ERROR(Update(Grants, std::move(g), "unable to find grant for ID "));
  accessChanged();
  return Error();
}

Error Data::UpdateRestriction(Restriction r) {
  RZ_RETURN_IF_ERROR(Update(Restrictions, std::move(r), "unable to find Restriction for ID "));
  accessChanged();
  return Error();
}

void Data::DeleteGrant(uint64_t id) {
  if (Delete(Grants, id)) accessChanged();
}

void Data::DeleteRestriction(uint64_t id) {
  if (Delete(Restrictions, id)) accessChanged();
}

meta::ACL Data::ACL() const { return meta::ACL{&Grants, &Restrictions}; }

meta::LDAPACL Data::LDAPACL() const { return meta::LDAPACL{&Roles, &Grants, &Restrictions}; }

void Encode(json::Encoder& e, const ACL& view, unsigned) {
  e.BeginObject();
  if (view.Grants != nullptr) e.Field("grants", *view.Grants, json::kOmitEmpty);
  if (view.Restrictions != nullptr) {
    e.Field("restrictions", *view.Restrictions, json::kOmitEmpty);
  }
  e.EndObject();
}

const Grant* ACL::Grant(uint64_t id) const { return FindByID(Grants, id); }

const Restriction* ACL::Restriction(uint64_t id) const { return FindByID(Restrictions, id); }

}  // namespace rivezara::meta
