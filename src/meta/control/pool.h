// The client's pool of data-node RPC sessions, reached through a seam: the pool's library
// builds after this one, so it registers a maker at start and every new client asks it
// for its pool. Without a maker a client has no pool.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "platform/errors/errors.h"
#include "platform/net/tls.h"

namespace rivezara::meta::control {

class Pool {
 public:
  virtual ~Pool() = default;
  virtual errors::Error Close() = 0;
};

// How the pool reaches data nodes: without TLS; with TLS, no base settings and
// verification skipped; or with TLS over the client's settings, verification on.
struct PoolSettings {
  bool use_tls = false;
  bool skip_verify = false;
  std::optional<net::TlsSettings> tls;
};

using PoolMaker = std::function<std::unique_ptr<Pool>(const PoolSettings&)>;

// Installs the maker that clients made from now on use; call before making clients.
void SetPoolMaker(PoolMaker maker);

}  // namespace rivezara::meta::control
