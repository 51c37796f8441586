#include "ldapcache/errors.h"

namespace rivezara::ldapcache {

using errors::Error;

// Made in this order at start (one translation unit initialises top to bottom).
const Error ErrCredentialsNotCached = Error::New("ldapcache: credentials not cached");
const Error ErrUserUnknown = Error::New("ldapcache: user unknown");
const Error ErrAuthenticationFailed = Error::New("ldapcache: authentication failed");
const Error ErrPasswordAlreadySet = Error::New("ldapcache: password already set");

}  // namespace rivezara::ldapcache
