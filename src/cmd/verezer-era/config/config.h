// The command configuration that the entry point builds once from the global options and
// copies into every command handler.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "meta/control/client.h"
#include "platform/io/io.h"
#include "platform/net/tls.h"

namespace rivezara::cmd::verezer_era::config {

struct Config {
  std::string Addr;  // host and port of the meta node's control interface
  bool UseTLS = false;
  std::optional<net::TlsSettings> TLS;  // from the -config file's tls section; none = defaults
  bool SkipTLSVerification = false;
  meta::control::AuthType AuthType = meta::control::NoAuth;
  std::string Username;
  std::string Password;
  std::string SharedSecret;

  // A control client for Addr with TLS, loggers on the given streams and authentication,
  // then the extra options in order (so an extra WithTimeout acts on the transport that
  // WithTLS made).
  std::unique_ptr<meta::control::Client> NewControlClient(
      io::Writer& stdout_writer, io::Writer& stderr_writer,
      std::vector<meta::control::ClientOption> extra = {}) const;

  // The same credentials and TLS switches for another node; the TLS settings of the
  // configuration file are not carried over.
  Config WithAddr(std::string addr) const;
};

}  // namespace rivezara::cmd::verezer_era::config
