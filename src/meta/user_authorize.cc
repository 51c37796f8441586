/*
 * Answers authorization questions for a user. Database and query checks pass unconditionally,
 * while series and unrestricted checks consult an access list that setACL must have published
 * first. Until then, and again after resetACL, they answer false.
 */
#include "meta/acl/acl.h"
#include "meta/data.h"
#include "meta/user.h"

namespace rivezara::meta {

namespace {
constexpr uint32_t kUnbuilt = 0, kBuilding = 1, kBuilt = 2;
}

bool UserInfo::AuthorizeDatabase(rorozeze::Privilege, std::string_view) const { return true; }

errors::Error UserInfo::AuthorizeQuery(std::string_view, const rorozeze::Query&) const {
  return {};
}

bool UserInfo::AuthorizeSeriesRead(std::string_view database, std::string_view measurement,
                                   const models::Tags& tags) const {
  if (aclState.load(std::memory_order_acquire) != kBuilt) return false;
  return acl->Authorize(database, measurement, tags, acl::Read);
}

bool UserInfo::AuthorizeSeriesWrite(std::string_view database, std::string_view measurement,
                                    const models::Tags& tags) const {
  if (aclState.load(std::memory_order_acquire) != kBuilt) return false;
  return acl->Authorize(database, measurement, tags, acl::Write);
}

bool UserInfo::AuthorizeUnrestricted() const {
  if (aclState.load(std::memory_order_acquire) != kBuilt) return false;
  return acl->Unrestricted();
}

void UserInfo::setACL(const Data& data) const {
  uint32_t expected = kUnbuilt;
  // One caller moves the state from 0 to 1 and builds. Another returns at once without waiting,
  // possibly before the list is ready.
  if (!aclState.compare_exchange_strong(expected, kBuilding, std::memory_order_acq_rel)) return;
  acl = data.UserACL(Name);
  // The release store pairs with the acquire loads above: a reader that sees kBuilt also sees the
  // assigned acl.
  aclState.store(kBuilt, std::memory_order_release);
}

void UserInfo::resetACL() const {
  aclState.store(kUnbuilt, std::memory_order_relaxed);
  acl.reset();
}

}  // namespace rivezara::meta
