// What tests do to a connection of ours beneath its stream, to stand in for a peer or a
// path that misbehaves: reach its descriptor, set a socket option, and cut a TLS stream
// inside a record. Never for the tool's own code.
#pragma once

#include <sys/socket.h>

#include "platform/net/conn.h"

namespace rivezara::net {

// The descriptor under a TCP or TLS connection of ours; -1 for any other connection. It
// stays the connection's: never close it.
int SocketFd(Conn& conn);

// Sets a socket option (level SOL_SOCKET) of a TCP or TLS connection; nothing for another.
void SetSocketOption(Conn& conn, int option, const void* value, socklen_t size);

// Sends past the TLS session the header of a 64-byte application data record and its first
// 10 bytes: closed after this, the peer reads a connection cut inside a record. Whether all
// of it was sent.
bool SendPartOfATlsRecord(Conn& conn);

}  // namespace rivezara::net
