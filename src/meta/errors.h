// Fixed failures of the cluster metadata, compared by identity. Failures that carry a name
// or a number are made where they happen.
#pragma once

#include "platform/errors/errors.h"

namespace re2 {
class RE2;
}

namespace rivezara::meta {

extern const errors::Error ErrServiceUnavailable;
extern const errors::Error ErrService;
extern const errors::Error ErrDataNodeExists;
extern const errors::Error ErrMetaNodeExists;
extern const errors::Error ErrNodeNotFound;
extern const errors::Error ErrNodeIDRequired;
extern const errors::Error ErrUserExists;
extern const errors::Error ErrUserNotFound;
extern const errors::Error ErrRoleNameRequired;
extern const errors::Error ErrRoleNotFound;
extern const errors::Error ErrPasswordHashRequired;
extern const errors::Error ErrUsernameRequired;
extern const errors::Error ErrNotSupported;
extern const errors::Error ErrNoDataNodes;
extern const errors::Error ErrNotEnoughDataNodes;
extern const errors::Error ErrCompareAndSwap;
// Not the formatted shard errors, which carry the shard id.
extern const errors::Error ErrShardNotFound;
extern const errors::Error ErrAnnouncementAddress;
extern const errors::Error ErrAnnouncementNodeType;
extern const errors::Error ErrServerClosed;
extern const errors::Error ErrLDAPDisabled;
extern const errors::Error ErrStoreNotOpen;

// Refused renaming of a role onto another role's name.
extern const errors::Error ErrRoleExists;

// A ranged attribute name with which a directory server pages the members of a large
// group, "name;range=first-last" (last may be "*"), capturing name, first and last.
extern const re2::RE2 reADGroupPaging;

}  // namespace rivezara::meta
