// The "tls" section of configuration files: cipher-suite and protocol-version names that
// become TLS settings.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/errors/result.h"
#include "platform/net/tls.h"

namespace rivezara::pkg::tlsconfig {

struct Config {
  std::vector<std::string> Ciphers;  // "ciphers": suite names in order of preference
  std::string MinVersion;            // "min-version"
  std::string MaxVersion;            // "max-version"

  // The settings the names stand for, or none when all three fields are empty. Unknown
  // names fail: "unknown cipher suite: %q. available ciphers: %s" and "unknown tls
  // version: %q. available versions: %s". The minimum is not compared with the maximum.
  errors::Result<std::optional<net::TlsSettings>> Parse() const;
  // The error of Parse, the settings dropped.
  errors::Error Validate() const;
};

// Upper-case name to IANA code point, ordered by name.
const std::map<std::string, uint16_t>& CipherSuites();
// Upper-case name ("TLS1.2", "1.2", ...) to protocol version number.
const std::map<std::string, uint16_t>& Versions();

}  // namespace rivezara::pkg::tlsconfig
