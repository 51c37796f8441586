// The entries of series access lists (package meta/acl) made from the document's grant
// and restriction records.
//
// A condition becomes a matcher by its kind: "exact" and "prefix" as named, the empty
// condition none (no requirement). Any other kind ("dynamic", "regex", a kind decoded from
// a snapshot) has no matcher here and fails closed: it holds in a restriction and never in
// a grant, so such a record can withhold series but never give them back.
#pragma once

#include <memory>
#include <vector>

#include "meta/acl/acl.h"
#include "meta/grant.h"

namespace rivezara::meta {

std::shared_ptr<const acl::Matcher> ACLMatcher(const Match& m, acl::Side side);
acl::Tag ACLTag(const Tag& t, acl::Side side);
// In the record's order; empty for no conditions.
std::vector<acl::Tag> ACLTags(const Tags& tags, acl::Side side);

acl::ACE ToACE(const Grant& g);
acl::ACE ToACE(const Restriction& r);

}  // namespace rivezara::meta
