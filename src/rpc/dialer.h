// Connections to a data node's TCP interface. The first byte written on each tells the
// node what follows: a multiplexed session of request/reply streams, or raw bytes of one
// bulk operation.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string_view>

#include "mux/conn.h"
#include "platform/errors/result.h"
#include "platform/net/conn.h"
#include "platform/net/tls.h"

namespace rivezara::rpc {

using errors::Error;
using errors::Result;

inline constexpr uint8_t MuxHeader = 4;     // a multiplexed RPC session follows
inline constexpr uint8_t MuxHeaderRaw = 5;  // a raw single-use connection
inline constexpr std::chrono::nanoseconds DefaultDialTimeout = std::chrono::seconds(1);

// Connects within `timeout` (TLS handshake included when `tls` is given) and writes
// MuxHeaderRaw. The caller owns the connection.
Result<std::unique_ptr<net::Conn>> DialTimeout(std::string_view addr,
                                               std::chrono::nanoseconds timeout,
                                               const net::TlsSettings* tls);

// Connects within `timeout` and writes `mode`; on a failed write the connection is closed.
Result<std::unique_ptr<net::Conn>> dialMode(std::string_view addr, std::chrono::nanoseconds timeout,
                                            const net::TlsSettings* tls, uint8_t mode);

// A network connection as the carrier of a session.
std::unique_ptr<mux::Conn> muxCarrier(std::unique_ptr<net::Conn> conn);

}  // namespace rivezara::rpc
