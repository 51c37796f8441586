// TLS client connections on OpenSSL, the settings they take, and a TLS listener for
// loopback stand-ins of servers.
#pragma once

#include <openssl/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/conn.h"
#include "platform/net/keypair.h"
#include "platform/net/tcp.h"

namespace rivezara::net {

// Protocol version numbers as they travel on the wire.
inline constexpr uint16_t kVersionSSL30 = 0x0300;
inline constexpr uint16_t kVersionTLS10 = 0x0301;
inline constexpr uint16_t kVersionTLS11 = 0x0302;
inline constexpr uint16_t kVersionTLS12 = 0x0303;
inline constexpr uint16_t kVersionTLS13 = 0x0304;

struct TlsSettings {
  // Cipher-suite code points in order of preference; empty: the library's defaults.
  // TLS 1.3 suites and older ones are chosen separately. A list that names no suite of
  // TLS 1.2 and older allows none of them, so only TLS 1.3 can be negotiated; a list that
  // names no TLS 1.3 suite leaves TLS 1.3 its defaults (all of them AEAD).
  std::vector<uint16_t> cipher_suites;
  uint16_t min_version = 0;  // 0: the library's default
  uint16_t max_version = 0;  // 0: the library's default
  // Accept any certificate and any host name. Without it the peer's certificate chain
  // and the host name (or IP address) dialled are always checked.
  bool insecure_skip_verify = false;
  // PEM file of trusted roots, the only ones then; empty: the roots of LoadTrustedRoots.
  std::string root_ca_file;
  // The certificates a server presents; clients present none.
  std::vector<KeyPair> certificates;

  bool operator==(const TlsSettings&) const = default;
};

// "tls: failed to verify certificate": the peer's certificate or host name did not
// verify. Retrying cannot heal it, so callers that retry stop at once.
extern const Error ErrCertificate;

// Sets the versions and cipher suites of `settings` on an OpenSSL context. A version or
// suite the library cannot offer is an error ("tls: ..."), not silently dropped.
Error ApplyProtocolSettings(SSL_CTX* ctx, const TlsSettings& settings);

// Loads the roots a client trusts into `ctx`: `root_ca_file` alone when it is set;
// otherwise the system's store, with SSL_CERT_FILE (a PEM file) and SSL_CERT_DIR (a
// directory of hashed names) in place of its file and its directory where they are set, as
// OpenSSL's own programs read them. A file or directory that cannot be read adds no roots.
// Every TLS client of the tool trusts these, so that one run trusts the same roots on
// every connection.
Error LoadTrustedRoots(SSL_CTX* ctx, const TlsSettings& settings);

// Whether SSL_CERT_FILE or SSL_CERT_DIR is set, so that the trusted roots are not the
// system's alone.
bool RootsFromEnvironment();

// Connects over TCP and completes the TLS handshake, both within `timeout` (zero or less:
// no time-out of our own). SNI carries the host when it is a name. Failures read
// "dial tcp <address>: <cause>" for the connection and "tls: <cause>" for the handshake.
//
// On the connections of DialTls and ListenTls alike, a read gives the end of the stream (0
// bytes) only after the peer's closing alert: input that ends without it, at a record's
// end or inside one, fails the read with "tls: unexpected EOF", since a stream that was
// cut on the way looks no different. Close sends the alert, so a peer of ours that ends a
// stream with Close is read to its end; one that only drops its socket is not.
Result<std::unique_ptr<Conn>> DialTls(std::string_view address, std::chrono::nanoseconds timeout,
                                      const TlsSettings& settings);

// A listener whose Accept completes a server handshake (within 10 seconds) with the
// certificate chain and key of two PEM files.
Result<std::unique_ptr<Listener>> ListenTls(std::string_view address, const std::string& cert_file,
                                            const std::string& key_file);

}  // namespace rivezara::net
