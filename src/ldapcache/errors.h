// Failures of the cache of LDAP credentials, compared by identity (never by text).
#pragma once

#include "platform/errors/errors.h"

namespace rivezara::ldapcache {

// The cache holds no credentials for the request.
extern const errors::Error ErrCredentialsNotCached;
// No such user.
extern const errors::Error ErrUserUnknown;
// The credentials given do not authenticate.
extern const errors::Error ErrAuthenticationFailed;
// A password is already set.
extern const errors::Error ErrPasswordAlreadySet;

}  // namespace rivezara::ldapcache
