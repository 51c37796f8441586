// The meta node configuration file: its records, defaults, reading, environment
// overrides and validation.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "logger/logger.h"
#include "monitor/diagnostics/diagnostics.h"
#include "pkg/tlsconfig/tlsconfig.h"
#include "platform/errors/errors.h"
#include "platform/errors/result.h"
#include "platform/net/tls.h"
#include "toml/types.h"

namespace rivezara::meta {

inline constexpr int64_t kSecond = 1'000'000'000;
inline constexpr int64_t kMillisecond = 1'000'000;

inline constexpr int64_t DefaultGossipFrequency = 5 * kSecond;
inline constexpr int64_t DefaultAnnouncementExpiration = 30 * kSecond;
inline constexpr int64_t DefaultElectionTimeout = 1 * kSecond;
inline constexpr int64_t DefaultHeartbeatTimeout = 1 * kSecond;
inline constexpr int64_t DefaultLeaderLeaseTimeout = 500 * kMillisecond;
inline constexpr int64_t DefaultConsensusTimeout = 30 * kSecond;
inline constexpr int64_t DefaultCommitTimeout = 50 * kMillisecond;
inline constexpr int64_t DefaultLeaseDuration = 60 * kSecond;
inline constexpr int64_t minGossipFrequency = 250 * kMillisecond;

// The base meta settings, embedded in the `meta` table without a key of their own.
struct BaseConfig {
  std::string Dir;
  bool RetentionAutoCreate = true;
  bool LoggingEnabled = true;

  errors::Error Validate() const;
  monitor::diagnostics::Diagnostics Diagnostics() const;
};

// The `meta` table.
struct MetaConfig {
  std::shared_ptr<BaseConfig> Base = std::make_shared<BaseConfig>();
  std::string RemoteHostname;  // no file key
  std::string BindAddress;
  bool AuthEnabled = false;
  bool LDAPAllowed = false;
  std::string HTTPBindAddress;
  bool HTTPSEnabled = false;
  std::string HTTPSCertificate;
  std::string HTTPSPrivateKey;
  bool HTTPSInsecureTLS = false;
  std::optional<net::TlsSettings> TLS;  // no file key; set only by the program
  bool DataAPIUseTLS = false;
  bool DataAPIInsecureTLS = false;
  toml::Duration GossipFrequency;
  toml::Duration AnnouncementExpiration;
  toml::Duration ElectionTimeout;
  toml::Duration HeartbeatTimeout;
  toml::Duration LeaderLeaseTimeout;
  toml::Duration ConsensusTimeout;
  toml::Duration CommitTimeout;
  bool ClusterTracing = false;
  bool PprofEnabled = false;
  bool SingleServer = false;  // no file key
  toml::Duration LeaseDuration;
  std::string SharedSecret;
  std::string InternalSharedSecret;

  errors::Error Validate() const;
  monitor::diagnostics::Diagnostics Diagnostics() const;

  // The settings of the meta node's HTTPS interface: none when HTTPS is off; otherwise a
  // copy of TLS (or empty settings) whose only certificate is the pair named by
  // HTTPSCertificate and HTTPSPrivateKey (the key read from the certificate's file when
  // HTTPSPrivateKey is empty), verifying peers unless HTTPSInsecureTLS.
  errors::Result<std::optional<net::TlsSettings>> TLSConfig() const;
};

MetaConfig NewMetaConfig();

// The root of the file.
struct Config {
  std::shared_ptr<MetaConfig> Meta = std::make_shared<MetaConfig>(NewMetaConfig());
  logger::Config Logging;
  bool ReportingDisabled = false;
  std::string BindAddress;
  std::string Hostname;
  pkg::tlsconfig::Config TLS;

  // Reads the file and decodes it over the present values. A byte-order mark (UTF-8 or
  // UTF-16 of either order) is dropped and UTF-16 text converted to UTF-8. A file past
  // io::MaxDocumentBytes is refused unread beyond that, and so is a key or header past
  // toml::MaxDepth parts (as by FromToml).
  errors::Error FromTomlFile(const std::string& path);
  // Decodes TOML text over the present values; keys the text does not set keep them. A key
  // or header of more than toml::MaxDepth parts fails the text before anything is set.
  errors::Error FromToml(std::string_view text);

  // Sets every setting that has a file key from RIVEZARA_<SECTION>_<KEY> when that
  // variable is set and not empty. `getenv` maps a name to its value ("" = not set);
  // without one, the process environment is read.
  errors::Error ApplyEnvOverrides(std::function<std::string(const std::string&)> getenv = {});

  errors::Error Validate() const { return Meta->Validate(); }

  // Deep copy: the tables are owned by the configuration.
  Config Clone() const;
};

Config NewConfig();

// The defaults with the metadata directory under the current user's home directory.
errors::Result<Config> NewDemoConfig();

// Converts text that begins with a byte-order mark to UTF-8 without the mark; other text
// is returned unchanged.
std::string DecodeByteOrderMark(std::string_view raw);

}  // namespace rivezara::meta
