// The multiplexer's error values; operations return these very values.
#pragma once

#include "platform/errors/errors.h"

namespace rivezara::mux {

using errors::Error;

extern const Error ErrInvalidVersion;          // "invalid protocol version"
extern const Error ErrInvalidMsgType;          // "invalid msg type"
extern const Error ErrSessionShutdown;         // "session shutdown"
extern const Error ErrStreamsExhausted;        // "streams exhausted"
extern const Error ErrDuplicateStream;         // "duplicate stream initiated"
extern const Error ErrRecvWindowExceeded;      // "recv window exceeded"
extern const Error ErrTimeout;                 // "i/o deadline reached"
extern const Error ErrStreamClosed;            // "stream closed"
extern const Error ErrUnexpectedFlag;          // "unexpected flag"
extern const Error ErrRemoteGoAway;            // "remote end is not accepting connections"
extern const Error ErrConnectionReset;         // "connection reset"
extern const Error ErrConnectionWriteTimeout;  // "connection write timeout"
extern const Error ErrKeepAliveTimeout;        // "keepalive timeout"
extern const Error ErrSendQueueFull;           // "send queue full"
extern const Error ErrSendWindowOverflow;      // "send window overflow"

}  // namespace rivezara::mux
