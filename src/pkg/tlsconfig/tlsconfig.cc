/*
 * Turns the names in a TLS configuration into numeric settings by way of two constant tables.
 * Parse upper-cases each name and looks it up, taking the cipher suites first, then the minimum
 * version, then the maximum, so the first unknown name in that order decides the error. Validate
 * runs the same parse and keeps only its error.
 */
#include "pkg/tlsconfig/tlsconfig.h"

#include <fmt/format.h>

#include "platform/fmt/fmt.h"

namespace rivezara::pkg::tlsconfig {

namespace {

// The two ChaCha20 names of TLS 1.2 lack the registry's "_SHA256" ending on purpose:
// configuration files use these names.
const std::map<std::string, uint16_t> kCipherSuites = {
    {"TLS_RSA_WITH_RC4_128_SHA", 0x0005},
    {"TLS_RSA_WITH_3DES_EDE_CBC_SHA", 0x000A},
    {"TLS_RSA_WITH_AES_128_CBC_SHA", 0x002F},
    {"TLS_RSA_WITH_AES_256_CBC_SHA", 0x0035},
    {"TLS_RSA_WITH_AES_128_CBC_SHA256", 0x003C},
    {"TLS_RSA_WITH_AES_128_GCM_SHA256", 0x009C},
    {"TLS_RSA_WITH_AES_256_GCM_SHA384", 0x009D},
    {"TLS_ECDHE_ECDSA_WITH_RC4_128_SHA", 0xC007},
    {"TLS_ECDHE_ECDSA_WITH_AES_128_CBC_SHA", 0xC009},
    {"TLS_ECDHE_ECDSA_WITH_AES_256_CBC_SHA", 0xC00A},
    {"TLS_ECDHE_RSA_WITH_RC4_128_SHA", 0xC011},
    {"TLS_ECDHE_RSA_WITH_3DES_EDE_CBC_SHA", 0xC012},
    {"TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA", 0xC013},
    {"TLS_ECDHE_RSA_WITH_AES_256_CBC_SHA", 0xC014},
    {"TLS_ECDHE_ECDSA_WITH_AES_128_CBC_SHA256", 0xC023},
    {"TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA256", 0xC027},
    {"TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256", 0xC02F},
    {"TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256", 0xC02B},
    {"TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384", 0xC030},
    {"TLS_ECDHE_ECDSA_WITH_AES_256_GCM_SHA384", 0xC02C},
    {"TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305", 0xCCA8},
    {"TLS_ECDHE_ECDSA_WITH_CHACHA20_POLY1305", 0xCCA9},
    {"TLS_AES_128_GCM_SHA256", 0x1301},
    {"TLS_AES_256_GCM_SHA384", 0x1302},
    {"TLS_CHACHA20_POLY1305_SHA256", 0x1303},
    {"TLS_FALLBACK_SCSV", 0x5600},
};

// TLS versions can be written with or without the prefix, and both forms give the same number.
// SSL3.0 has no bare form.
const std::map<std::string, uint16_t> kVersions = {
    {"SSL3.0", net::kVersionSSL30}, {"TLS1.0", net::kVersionTLS10}, {"1.0", net::kVersionTLS10},
    {"TLS1.1", net::kVersionTLS11}, {"1.1", net::kVersionTLS11},    {"TLS1.2", net::kVersionTLS12},
    {"1.2", net::kVersionTLS12},    {"TLS1.3", net::kVersionTLS13}, {"1.3", net::kVersionTLS13},
};

// Changes ASCII letters only, whatever the locale, so "tls1.2" finds "TLS1.2". Keys added to the
// tables must be upper case, or no lookup will reach them.
std::string Upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

// The names of a table (already in byte order), those beginning with "1" left out when
// asked, joined by ", ".
std::string Names(const std::map<std::string, uint16_t>& table, bool skip_bare_numbers) {
  std::string out;
  for (const auto& [name, code] : table) {
    // The bare numbers repeat versions listed under their TLS names. Leaving them out gives
    // "SSL3.0, TLS1.0, TLS1.1, TLS1.2, TLS1.3".
    if (skip_bare_numbers && name.starts_with('1')) continue;
    if (!out.empty()) out += ", ";
    out += name;
  }
  return out;
}

errors::Result<uint16_t> LookUpVersion(const std::string& text) {
  auto it = kVersions.find(Upper(text));
  if (it != kVersions.end()) return it->second;
  // Quotes the text as it was configured, not its upper-case form.
  return errors::Errorf("unknown tls version: {}. available versions: {}", fmt::Quote(text),
                        Names(kVersions, true));
}

}  // namespace

// The map is built during static initialization, so initializers of globals in other source files
// must not rely on it.
const std::map<std::string, uint16_t>& CipherSuites() { return kCipherSuites; }
const std::map<std::string, uint16_t>& Versions() { return kVersions; }

errors::Result<std::optional<net::TlsSettings>> Config::Parse() const {
  // Stays without a value until a field is set, which lets the caller tell an absent configuration
  // from one that was given.
  std::optional<net::TlsSettings> settings;
  if (!Ciphers.empty()) {
    settings.emplace();
    for (const std::string& name : Ciphers) {
      auto it = kCipherSuites.find(Upper(name));
      if (it == kCipherSuites.end()) {
        return errors::Errorf("unknown cipher suite: {}. available ciphers: {}", fmt::Quote(name),
                              Names(kCipherSuites, false));
      }
      // Keeps the configured order, which is the order of preference; a repeated name is added
      // again.
      settings->cipher_suites.push_back(it->second);
    }
  }
  if (!MinVersion.empty()) {
    RZ_ASSIGN_OR_RETURN(uint16_t v, LookUpVersion(MinVersion));
    // Creates the settings only if the ciphers have not done so: a second emplace would discard
    // the suites collected above.
    if (!settings) settings.emplace();
    settings->min_version = v;
  }
  if (!MaxVersion.empty()) {
    RZ_ASSIGN_OR_RETURN(uint16_t v, LookUpVersion(MaxVersion));
    if (!settings) settings.emplace();
    settings->max_version = v;
  }
  return settings;
}

errors::Error Config::Validate() const { return Parse().error(); }

}  // namespace rivezara::pkg::tlsconfig
