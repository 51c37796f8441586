/*
 * Builds a user's series access list from the records of the cluster document. UserACL collects
 * the roles that hold the user, adds every restriction, then adds the grants that name the user or
 * one of those roles. Records pass through ToACE, which fixes the side that decides how a
 * condition without a matcher behaves.
 */
#include "meta/acl_build.h"

#include <algorithm>

#include "meta/data.h"

namespace rivezara::meta {

std::shared_ptr<const acl::Matcher> ACLMatcher(const Match& m, acl::Side side) {
  if (m.Match == "exact") return std::make_shared<acl::ExactMatch>(m.Value);
  if (m.Match == "prefix") return std::make_shared<acl::PrefixMatch>(m.Value);
  // Both parts must be empty to mean no requirement; an empty kind with a value falls through and
  // fails closed.
  if (m.Match.empty() && m.Value.empty()) return nullptr;
  return acl::FailClosed(side);
}

acl::Tag ACLTag(const Tag& t, acl::Side side) {
  // A tag condition always names a key, so it always sets a requirement.
  std::shared_ptr<const acl::Matcher> m = ACLMatcher(Match{t.Match, t.Value}, side);
  return acl::Tag{t.Key, m != nullptr ? std::move(m) : acl::FailClosed(side)};
}

std::vector<acl::Tag> ACLTags(const Tags& tags, acl::Side side) {
  std::vector<acl::Tag> out;
  out.reserve(tags.size());
  for (const Tag& t : tags) out.push_back(ACLTag(t, side));
  return out;
}

namespace {

acl::ACE Entry(const Selector& s, const std::vector<std::string>& permissions, acl::Side side) {
  return acl::ACE{acl::Selector{ACLMatcher(s.Database, side), ACLMatcher(s.Measurement, side),
                                ACLTags(s.Tags, side)},
                  permissions};
}

// Searches linearly, so the record's user and role lists need no order.
bool Applies(const Grant& g, const std::vector<std::string>& user_roles, std::string_view user) {
  const auto held = [&](const FGARole& r) {
    return std::find(user_roles.begin(), user_roles.end(), r.Name) != user_roles.end();
  };
  const auto named = [&](const FGAUser& u) { return u.Name == user; };
  return std::any_of(g.Roles.begin(), g.Roles.end(), held) ||
         std::any_of(g.Users.begin(), g.Users.end(), named);
}

}  // namespace

acl::ACE ToACE(const Grant& g) { return Entry(g, g.Permissions, acl::Side::kGrant); }
acl::ACE ToACE(const Restriction& r) { return Entry(r, r.Permissions, acl::Side::kRestriction); }

std::shared_ptr<const acl::ACL> Data::UserACL(std::string_view name) const {
  // Grants only give back what restrictions withhold, so without restrictions they are not looked
  // at.
  if (Restrictions.empty() || isAdminUser(name)) return acl::unrestricted();
  std::vector<std::string> roles;
  for (const RoleInfo& r : Roles) {
    if (r.HasUser(name)) roles.push_back(r.Name);
  }
  auto out = std::make_shared<acl::ACL>(acl::New(std::string(name), roles));
  // Restrictions name no users: they apply to everyone who gets this far, even a name the document
  // does not know.
  for (const Restriction& r : Restrictions) out->AddRestriction(ToACE(r));
  for (const Grant& g : Grants) {
    // A grant that repeats a tag key (only a snapshot can hold one) is refused and gives
    // nothing; the next grant is still added.
    if (Applies(g, roles, name)) (void)out->AddGrant(ToACE(g));
  }
  return out;
}

}  // namespace rivezara::meta
