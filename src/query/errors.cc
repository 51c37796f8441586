/*
 * Defines the query engine's error values through one macro, which turns a name and a text into an
 * accessor that returns a reference to the same object on each call, as comparison by identity
 * requires.
 */
#include "query/errors.h"

namespace rivezara::query {

// Function-local statics: the values exist before any caller in any translation unit asks.
#define RZ_QUERY_ERROR(name, text)                             \
  const errors::Error& name() {                                \
    static const errors::Error err = errors::Error::New(text); \
    return err;                                                \
  }

// The error is built on the first call, and C++ runs that initialization once even when threads
// race.
RZ_QUERY_ERROR(ErrInvalidQuery, "invalid query")
RZ_QUERY_ERROR(ErrNotExecuted, "not executed")
RZ_QUERY_ERROR(ErrQueryInterrupted, "query interrupted")
RZ_QUERY_ERROR(ErrQueryAborted, "query aborted")
RZ_QUERY_ERROR(ErrQueryEngineShutdown, "query engine shutdown")
RZ_QUERY_ERROR(ErrQueryTimeoutLimitExceeded, "query-timeout limit exceeded")
RZ_QUERY_ERROR(ErrAlreadyKilled, "already killed")
RZ_QUERY_ERROR(ErrUnknownCall, "unknown call")

#undef RZ_QUERY_ERROR

}  // namespace rivezara::query
