// The error values of the query engine. Each is one object for the life of the process:
// compare with Error::Is (it sees through wrapping), never by text.
#pragma once

#include "platform/errors/errors.h"

namespace rivezara::query {

const errors::Error& ErrInvalidQuery();               // "invalid query"
const errors::Error& ErrNotExecuted();                // "not executed"
const errors::Error& ErrQueryInterrupted();           // "query interrupted"
const errors::Error& ErrQueryAborted();               // "query aborted"
const errors::Error& ErrQueryEngineShutdown();        // "query engine shutdown"
const errors::Error& ErrQueryTimeoutLimitExceeded();  // "query-timeout limit exceeded"
const errors::Error& ErrAlreadyKilled();              // "already killed"
const errors::Error& ErrUnknownCall();                // "unknown call"

}  // namespace rivezara::query
