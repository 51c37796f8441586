/*
 * Decides whether a request on a series is allowed, by running it past restriction entries and
 * then grant entries. Adding an entry first validates its selector, which sorts the tag conditions
 * and records the facts that matching relies on. A decision finds the layout of the series' tags
 * once and passes it down through the entries to the selectors, which then pick a merge pass or a
 * full search.
 */
#include "meta/acl/acl.h"

#include <algorithm>

namespace rivezara::meta::acl {

const errors::Error ErrDuplicateTags = errors::Error::New("duplicate tag key");

const std::shared_ptr<const Matcher>& FailClosed(Side side) {
  // Static locals are built once, even when first reached by several threads, and are then shared
  // by the selectors that need them.
  static const std::shared_ptr<const Matcher> withhold = std::make_shared<FixedMatch>(true);
  static const std::shared_ptr<const Matcher> refuse = std::make_shared<FixedMatch>(false);
  return side == Side::kRestriction ? withhold : refuse;
}

TagOrder OrderOf(const models::Tags& tags) {
  for (size_t i = 1; i < tags.Len(); ++i) {
    // The negated comparison catches equal keys as well as descending ones: a, b, b gives kAny.
    // Lists of no or one tag count as sorted.
    if (!(tags[i - 1].Key < tags[i].Key)) return TagOrder::kAny;
  }
  return TagOrder::kSortedUnique;
}

bool Selector::Match(std::string_view database, std::string_view measurement,
                     const models::Tags& tags, const MatchContext& ctx) const {
  return Match(database, measurement, tags, OrderOf(tags), ctx);
}

bool Selector::matchAnyOrder(const models::Tags& tags, const MatchContext& ctx) const {
  // With the condition host=a and the tags host=a, host=b, a grant goes on past the match, meets
  // the miss and fails; a restriction stops at the first match and holds.
  const bool every = side == Side::kGrant;
  for (const Tag& cond : Tags) {
    bool seen = false, held = false;
    for (const models::Tag& t : tags) {
      if (t.Key != cond.Key) continue;
      seen = true;
      held = cond.Value->Match(t.Value, ctx);
      if (held != every) break;  // decided: one match (restriction) or one miss (grant)
    }
    // A key the series lacks fails the condition on either side.
    if (!seen || !held) return false;
  }
  return true;
}

bool Selector::Match(std::string_view database, std::string_view measurement,
                     const models::Tags& tags, TagOrder order, const MatchContext& ctx) const {
  if (Database != nullptr && !Database->MatchString(database, ctx)) return false;
  // Without a measurement or tag condition the entry covers the whole database, so the tags need
  // no look.
  if (Measurement == nullptr && Tags.empty()) return true;
  if (Measurement != nullptr && !Measurement->Match(measurement, ctx)) return false;
  // Holds in any layout: fewer tags than distinct keys cannot name every key.
  if (tags.Len() < distinctKeys) return false;
  if (order == TagOrder::kAny) return matchAnyOrder(tags, ctx);
  // One merge pass over both sorted lists. A condition that holds moves on alone, so that
  // the next condition on the same key meets the same series tag.
  size_t j = 0;
  for (const Tag& cond : Tags) {
    for (;;) {
      if (j == tags.Len()) return false;
      const std::string_view key = tags[j].Key;
      // The keys ascend, so once the series is past the condition's key that key cannot follow.
      // For the condition region, the tag host is skipped, while a first tag of zone ends the
      // search.
      if (cond.Key < key) return false;
      if (cond.Key == key) break;
      ++j;
    }
    if (!cond.Value->Match(tags[j].Value, ctx)) return false;
  }
  return true;
}

void Selector::validate(Side entry_side) {
  side = entry_side;
  // Both the merge pass and the count below need equal keys side by side.
  std::stable_sort(Tags.begin(), Tags.end(),
                   [](const Tag& a, const Tag& b) { return a.Key < b.Key; });
  distinctKeys = 0;
  for (size_t i = 0; i < Tags.size(); ++i) {
    // Filled in here so that matching can call the matcher without a null check.
    if (Tags[i].Value == nullptr) Tags[i].Value = FailClosed(entry_side);
    // Conditions on host, host and region count as 2, so a series with two tags can still satisfy
    // them.
    if (i == 0 || Tags[i].Key != Tags[i - 1].Key) ++distinctKeys;
  }
}

bool ACE::Match(std::string_view database, std::string_view measurement, const models::Tags& tags,
                std::string_view p, const MatchContext& ctx) const {
  return Match(database, measurement, tags, OrderOf(tags), p, ctx);
}

bool ACE::Match(std::string_view database, std::string_view measurement, const models::Tags& tags,
                TagOrder order, std::string_view p, const MatchContext& ctx) const {
  for (const Permission& have : Permissions) {
    // The permission is compared first, which spares the matchers for entries about another one.
    // An entry without permissions matches nothing.
    if (have == p && Selector.Match(database, measurement, tags, order, ctx)) return true;
  }
  return false;
}

void ACL::AddRestriction(ACE entry) {
  entry.Selector.validate(Side::kRestriction);
  restrictions_.push_back(std::move(entry));
}

errors::Error ACL::AddGrant(ACE entry) {
  entry.Selector.validate(Side::kGrant);
  // The counts differ exactly when a key repeats: host, host gives 1 against 2. The entry is this
  // function's own copy, so returning here leaves the grants untouched.
  if (entry.Selector.distinctKeys != entry.Selector.Tags.size()) return ErrDuplicateTags;
  grants_.push_back(std::move(entry));
  return errors::Error();
}

// Tests identity, not emptiness: an ACL from New without entries answers false here, though
// Authorize still allows its requests.
bool ACL::Unrestricted() const { return this == unrestricted().get(); }

namespace {

bool AnyMatch(const std::vector<ACE>& entries, std::string_view database,
              std::string_view measurement, const models::Tags& tags, TagOrder order,
              std::string_view p, const MatchContext& ctx) {
  // Stops at the first entry that matches; an empty list gives false.
  return std::any_of(entries.begin(), entries.end(), [&](const ACE& e) {
    return e.Match(database, measurement, tags, order, p, ctx);
  });
}

}  // namespace

bool ACL::restricted(std::string_view database, std::string_view measurement,
                     const models::Tags& tags, std::string_view p) const {
  return AnyMatch(restrictions_, database, measurement, tags, OrderOf(tags), p, context_);
}

bool ACL::granted(std::string_view database, std::string_view measurement, const models::Tags& tags,
                  std::string_view p) const {
  return AnyMatch(grants_, database, measurement, tags, OrderOf(tags), p, context_);
}

bool ACL::Authorize(std::string_view database, std::string_view measurement,
                    const models::Tags& tags, std::string_view p) const {
  if (Unrestricted()) return true;
  // Found once because both lists are checked against the same tags.
  const TagOrder order = OrderOf(tags);
  // Grants are consulted only after a restriction matches, so a grant alone changes nothing.
  if (!AnyMatch(restrictions_, database, measurement, tags, order, p, context_)) return true;
  return AnyMatch(grants_, database, measurement, tags, order, p, context_);
}

ACL New(std::string user, std::vector<std::string> roles) {
  ACL a;
  a.context_ = MatchContext{std::move(user), std::move(roles)};
  return a;
}

const std::shared_ptr<const ACL>& unrestricted() {
  // Uses new because the constructor is private: this function is a friend, but std::make_shared
  // is not.
  static const std::shared_ptr<const ACL> none(new ACL());
  return none;
}

}  // namespace rivezara::meta::acl
