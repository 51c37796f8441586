/*
 * Creates the fixed error objects and one compiled pattern that the rest of the program shares
 * through the extern declarations in the header. That header has to come first: a namespace-scope
 * const has internal linkage unless an earlier declaration makes it extern. A static initialiser
 * in another translation unit cannot count on these objects being ready.
 */
#include "meta/errors.h"

#include <re2/re2.h>

namespace rivezara::meta {

using errors::Error;

// Made in this order at start (one translation unit initialises top to bottom).
const Error ErrServiceUnavailable = Error::New("meta service unavailable");
const Error ErrService = Error::New("meta service error");
const Error ErrDataNodeExists = Error::New("data node already exists");
const Error ErrMetaNodeExists = Error::New("meta node already exists");
const Error ErrNodeNotFound = Error::New("node not found");
const Error ErrNodeIDRequired = Error::New("node id must be greater than 0");
const Error ErrUserExists = Error::New("user already exists");
const Error ErrUserNotFound = Error::New("user not found");
const Error ErrRoleNameRequired = Error::New("role name required");
const Error ErrRoleNotFound = Error::New("role not found");
const Error ErrPasswordHashRequired = Error::New("password hash required");
const Error ErrUsernameRequired = Error::New("username required");
const Error ErrNotSupported = Error::New("not supported");
const Error ErrNoDataNodes = Error::New("no data nodes in the cluster");
const Error ErrNotEnoughDataNodes = Error::New("not enough data nodes in the cluster");
const Error ErrCompareAndSwap = Error::New("compare and swap operation failed");
const Error ErrShardNotFound = Error::New("shard not found");
const Error ErrAnnouncementAddress = Error::New("announcement must have non-empty \"addr\" field");
const Error ErrAnnouncementNodeType =
    Error::New("announcement must have non-empty \"nodeType\" field");
const Error ErrServerClosed = Error::New("server closed");
const Error ErrLDAPDisabled = Error::New("meta server has not configured meta.ldap-allowed = true");
const Error ErrStoreNotOpen = Error::New("store not open");

const Error ErrRoleExists = Error::New("role already exists");

// Both anchors force the whole name to match. "member;range=0-1499" captures "member", "0" and
// "1499", while "member;range=1500-*" captures "*" as the last bound. The digit runs have no
// length limit, so converting them to a number can overflow.
const re2::RE2 reADGroupPaging(R"(^(.*);range=(\d+)-(\d+|\*)$)");

}  // namespace rivezara::meta
