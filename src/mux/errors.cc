/*
 * Defines the one shared object behind each error value the header declares, pairing it with the
 * text a reader of the error sees.
 */
#include "mux/errors.h"

namespace rivezara::mux {

// A namespace-scope const is private to its source file unless already declared extern, so these
// definitions need the header above to be visible elsewhere. The header repeats each text; change
// both together.
const Error ErrInvalidVersion = Error::New("invalid protocol version");
const Error ErrInvalidMsgType = Error::New("invalid msg type");
const Error ErrSessionShutdown = Error::New("session shutdown");
const Error ErrStreamsExhausted = Error::New("streams exhausted");
const Error ErrDuplicateStream = Error::New("duplicate stream initiated");
const Error ErrRecvWindowExceeded = Error::New("recv window exceeded");
const Error ErrTimeout = Error::New("i/o deadline reached");
const Error ErrStreamClosed = Error::New("stream closed");
const Error ErrUnexpectedFlag = Error::New("unexpected flag");
const Error ErrRemoteGoAway = Error::New("remote end is not accepting connections");
const Error ErrConnectionReset = Error::New("connection reset");
const Error ErrConnectionWriteTimeout = Error::New("connection write timeout");
const Error ErrKeepAliveTimeout = Error::New("keepalive timeout");
const Error ErrSendQueueFull = Error::New("send queue full");
const Error ErrSendWindowOverflow = Error::New("send window overflow");

}  // namespace rivezara::mux
