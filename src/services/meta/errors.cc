/*
 * Makes the metadata catalogue's failures in two forms: constants built once at start, and
 * functions that format a new error around a name or URL. A constant is recognised by identity, so
 * it must have a single definition, here. The header has to come first: a namespace-scope const
 * has internal linkage unless an earlier extern declaration makes it external.
 */
#include "services/meta/errors.h"

namespace rivezara {

// Each call builds a new error, so results are matched by text, not by identity: "db" gives
// "database not found: db".
errors::Error ErrDatabaseNotFound(std::string_view name) {
  return errors::Errorf("database not found: {}", name);
}

// A constant of the same name in services::meta hides this function there, so code in that
// namespace has to write ::rivezara:: to reach it.
errors::Error ErrRetentionPolicyNotFound(std::string_view name) {
  return errors::Errorf("retention policy not found: {}", name);
}

}  // namespace rivezara

namespace rivezara::services::meta {

using errors::Error;

// Made in this order at start (one translation unit initialises top to bottom).
const Error ErrServiceUnavailable = Error::New("meta service unavailable");
const Error ErrService = Error::New("meta service error");
const Error ErrStoreOpen = Error::New("store already open");
const Error ErrStoreClosed = Error::New("raft store already closed");
// A new error made with this same text, as importOneDB returns, does not compare equal to this
// constant.
const Error ErrDatabaseExists = Error::New("database already exists");
const Error ErrDatabaseNotExists = Error::New("database does not exist");
const Error ErrDatabaseNameRequired = Error::New("database name required");
const Error ErrNameTooLong = Error::New("name too long");
const Error ErrInvalidName = Error::New("invalid name");
const Error ErrRetentionPolicyExists = Error::New("retention policy already exists");
const Error ErrRetentionPolicyNotFound = Error::New("retention policy not found");
const Error ErrRetentionPolicyDefault = Error::New("retention policy is default");
const Error ErrRetentionPolicyRequired = Error::New("retention policy required");
const Error ErrRetentionPolicyNameRequired = Error::New("retention policy name required");
const Error ErrRetentionPolicyNameExists = Error::New("retention policy name already exists");
// The shortest retention, one hour, in the hours-minutes-seconds duration text.
const Error ErrRetentionPolicyDurationTooLow =
    Error::New("retention policy duration must be at least 1h0m0s");
const Error ErrRetentionPolicyConflict =
    Error::New("retention policy conflicts with an existing policy");
const Error ErrIncompatibleDurations =
    Error::New("retention policy duration must be greater than the shard duration");
const Error ErrReplicationFactorTooLow = Error::New("replication factor must be greater than 0");
const Error ErrShardGroupExists = Error::New("shard group already exists");
const Error ErrShardGroupNotFound = Error::New("shard group not found");
const Error ErrShardNotReplicated = Error::New("shard not replicated");
const Error ErrContinuousQueryExists = Error::New("continuous query already exists");
const Error ErrContinuousQueryNotFound = Error::New("continuous query not found");
const Error ErrSubscriptionExists = Error::New("subscription already exists");
const Error ErrSubscriptionNotFound = Error::New("subscription not found");
const Error ErrUserExists = Error::New("user already exists");
const Error ErrUserNotFound = Error::New("user not found");
const Error ErrUsernameRequired = Error::New("username required");
const Error ErrAuthenticate = Error::New("authentication failed");

// A function rather than a constant because the text holds the URL: "x" gives "invalid
// subscription URL: x".
Error ErrInvalidSubscriptionURL(std::string_view url) {
  return errors::Errorf("invalid subscription URL: {}", url);
}

}  // namespace rivezara::services::meta
