// Fixed failures of the base catalogue, compared by identity, and the formatted failures
// that carry a name.
#pragma once

#include <string_view>

#include "platform/errors/errors.h"

namespace rivezara {

// Failures of the database module's root package that the catalogue returns. They carry
// the name they are about and are recognised by text.
errors::Error ErrDatabaseNotFound(std::string_view name);  // "database not found: %s"
errors::Error ErrRetentionPolicyNotFound(
    std::string_view name);  // "retention policy not found: %s"

}  // namespace rivezara

namespace rivezara::services::meta {

extern const errors::Error ErrServiceUnavailable;
extern const errors::Error ErrService;
extern const errors::Error ErrStoreOpen;
extern const errors::Error ErrStoreClosed;
extern const errors::Error ErrDatabaseExists;
extern const errors::Error ErrDatabaseNotExists;
extern const errors::Error ErrDatabaseNameRequired;
extern const errors::Error ErrNameTooLong;
extern const errors::Error ErrInvalidName;
extern const errors::Error ErrRetentionPolicyExists;
// Not the formatted ::rivezara::ErrRetentionPolicyNotFound, which names the policy.
extern const errors::Error ErrRetentionPolicyNotFound;
extern const errors::Error ErrRetentionPolicyDefault;
extern const errors::Error ErrRetentionPolicyRequired;
extern const errors::Error ErrRetentionPolicyNameRequired;
extern const errors::Error ErrRetentionPolicyNameExists;
extern const errors::Error ErrRetentionPolicyDurationTooLow;
extern const errors::Error ErrRetentionPolicyConflict;
extern const errors::Error ErrIncompatibleDurations;
extern const errors::Error ErrReplicationFactorTooLow;
extern const errors::Error ErrShardGroupExists;
extern const errors::Error ErrShardGroupNotFound;
extern const errors::Error ErrShardNotReplicated;
extern const errors::Error ErrContinuousQueryExists;
extern const errors::Error ErrContinuousQueryNotFound;
extern const errors::Error ErrSubscriptionExists;
extern const errors::Error ErrSubscriptionNotFound;
extern const errors::Error ErrUserExists;
extern const errors::Error ErrUserNotFound;
extern const errors::Error ErrUsernameRequired;
extern const errors::Error ErrAuthenticate;

// "invalid subscription URL: %s" with the destination.
errors::Error ErrInvalidSubscriptionURL(std::string_view url);

}  // namespace rivezara::services::meta
