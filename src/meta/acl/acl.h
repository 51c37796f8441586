// Series access control: whether one user may read or write one series.
//
// An ACL holds restriction entries, grant entries and the user's match context. A request
// is allowed unless a restriction entry covers it; when one does, it is allowed only if a
// grant entry covers it too. The cluster document builds one ACL per user (UserACL of
// meta::Data); this package only evaluates it.
//
// Life of an ACL: the one caller that made it with New fills it with AddRestriction and
// AddGrant, then hands it out (as a shared_ptr<const ACL>). From then on it is only
// evaluated, by any number of threads at once, and must not be filled any more. The shared
// unrestricted() ACL is never filled.
//
// Not to be confused with meta::ACL (a view of the document's grant and restriction
// records) or with the Tag and Selector records of package meta, from which these entries
// are made.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "models/tags.h"
#include "platform/errors/errors.h"

namespace rivezara::meta::acl {

// A selector that names one tag key twice. AddGrant refuses such a grant with this value;
// AddRestriction keeps such a restriction (every condition on the key must hold), since
// dropping it would widen access. The document refuses both when a grant or restriction
// is created or updated, with an error that is this value.
extern const errors::Error ErrDuplicateTags;

// "read" or "write", compared byte for byte.
using Permission = std::string;
inline const Permission Read = "read";
inline const Permission Write = "write";

// What every matcher is told about the user whose request it decides.
struct MatchContext {
  std::string User;
  std::vector<std::string> Roles;
};

// A matcher of one value. Only this package's matchers exist (the constructor is private
// to them), so an ACL never runs a caller's code. Matching never fails and changes nothing.
class Matcher {
 public:
  virtual ~Matcher() = default;
  // The value as bytes (measurement names, tag values).
  virtual bool Match(std::string_view value, const MatchContext& ctx) const = 0;
  // The value as text (database names).
  virtual bool MatchString(std::string_view value, const MatchContext& ctx) const = 0;

 private:
  friend class ExactMatch;
  friend class PrefixMatch;
  friend class FixedMatch;
  Matcher() = default;
};

// Matches a value equal to the text.
class ExactMatch final : public Matcher {
 public:
  explicit ExactMatch(std::string text) : text_(std::move(text)) {}
  bool Match(std::string_view value, const MatchContext&) const override { return value == text_; }
  bool MatchString(std::string_view value, const MatchContext& ctx) const override {
    return Match(value, ctx);
  }

 private:
  std::string text_;
};

// Matches a value that begins with the text; the empty text matches every value.
class PrefixMatch final : public Matcher {
 public:
  explicit PrefixMatch(std::string text) : text_(std::move(text)) {}
  bool Match(std::string_view value, const MatchContext&) const override {
    return value.substr(0, text_.size()) == text_;
  }
  bool MatchString(std::string_view value, const MatchContext& ctx) const override {
    return Match(value, ctx);
  }

 private:
  std::string text_;
};

// The stand-in for a condition of a kind this package cannot evaluate. Such a condition
// must never widen access: in a restriction it always holds (the series stays withheld),
// in a grant it never holds (nothing is given back). Made by FailClosed.
class FixedMatch final : public Matcher {
 public:
  explicit FixedMatch(bool answer) : answer_(answer) {}
  bool Match(std::string_view, const MatchContext&) const override { return answer_; }
  bool MatchString(std::string_view, const MatchContext&) const override { return answer_; }

 private:
  bool answer_;
};

// Which list an entry goes to, for the fail-closed stand-in matcher.
enum class Side { kRestriction, kGrant };
// The shared FixedMatch for conditions without a matcher of their own on `side`.
const std::shared_ptr<const Matcher>& FailClosed(Side side);

// A condition on one tag. A Tag without a matcher is given FailClosed of its entry's side
// when the entry is added, so it is never asked.
struct Tag {
  std::string Key;
  std::shared_ptr<const Matcher> Value;
};

// How a series' tags are laid out, found once per decision: ascending keys without a
// repeat (as models::Tags builds them) are matched in one merge pass; any other list is
// searched whole for every condition.
enum class TagOrder { kSortedUnique, kAny };
TagOrder OrderOf(const models::Tags& tags);

// The series an entry covers. An absent Database or Measurement matcher sets no
// requirement. Tags stand in ascending byte order of Key once the selector is part of an
// ACL. Only a restriction may repeat a key, and then every condition on it must hold.
//
// The series' tags may come in any order and may repeat a key; the decision never depends
// on their order. A series tag that appears more than once is read the way that can only
// withhold: in a restriction a condition holds when any occurrence of its key matches, in
// a grant only when every occurrence does.
struct Selector {
  std::shared_ptr<const Matcher> Database;
  std::shared_ptr<const Matcher> Measurement;
  std::vector<Tag> Tags;

  // Whether the selector covers the series. validate must have run.
  bool Match(std::string_view database, std::string_view measurement, const models::Tags& tags,
             const MatchContext& ctx) const;
  // The same, with the tags' layout already found by OrderOf.
  bool Match(std::string_view database, std::string_view measurement, const models::Tags& tags,
             TagOrder order, const MatchContext& ctx) const;

  // Sorts the tag conditions (a stable sort: repeats keep their order), fills in missing
  // tag matchers, counts the distinct keys and notes the side. Run when the entry is added
  // to an ACL.
  void validate(Side side);

  // Set by validate: a series with fewer tags is not covered.
  size_t distinctKeys = 0;
  // Set by validate: how a repeated series tag is read.
  Side side = Side::kRestriction;

 private:
  // Whether every condition holds for tags in any layout.
  bool matchAnyOrder(const models::Tags& tags, const MatchContext& ctx) const;
};

// One access entry: the series and the permissions it is about.
struct ACE {
  acl::Selector Selector;
  std::vector<Permission> Permissions;

  // Whether p is one of the entry's permissions and its selector covers the series.
  bool Match(std::string_view database, std::string_view measurement, const models::Tags& tags,
             std::string_view p, const MatchContext& ctx) const;
  bool Match(std::string_view database, std::string_view measurement, const models::Tags& tags,
             TagOrder order, std::string_view p, const MatchContext& ctx) const;
};

class ACL {
 public:
  // Each appends the entry after validate of its selector. A grant whose tag conditions
  // repeat a key is given to no one: AddGrant answers ErrDuplicateTags and leaves the ACL
  // as it was. A restriction is always appended, repeats and all.
  void AddRestriction(ACE entry);
  errors::Error AddGrant(ACE entry);

  // Whether this is the shared unrestricted() ACL itself.
  bool Unrestricted() const;

  // Allowed unless a restriction covers the request; then only when a grant covers it too.
  bool Authorize(std::string_view database, std::string_view measurement, const models::Tags& tags,
                 std::string_view p) const;
  // Whether any restriction (grant) entry matches.
  bool restricted(std::string_view database, std::string_view measurement, const models::Tags& tags,
                  std::string_view p) const;
  bool granted(std::string_view database, std::string_view measurement, const models::Tags& tags,
               std::string_view p) const;

 private:
  friend ACL New(std::string user, std::vector<std::string> roles);
  friend const std::shared_ptr<const ACL>& unrestricted();
  ACL() = default;

  std::vector<ACE> restrictions_;
  std::vector<ACE> grants_;
  MatchContext context_;
};

// A new, empty ACL for the user and the names of its roles.
ACL New(std::string user, std::vector<std::string> roles);

// The one ACL without entries that stands for the absence of any restriction, shared by
// every user it is given to.
const std::shared_ptr<const ACL>& unrestricted();

}  // namespace rivezara::meta::acl
