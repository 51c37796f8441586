/*
 * Builds the table that ties configuration keys to the fields they set, as nested lists of key,
 * field name and pointer. SettingsOf puts the root together and takes the meta rows from
 * MetaSettings, which takes the embedded base rows from BaseSettings. No value is copied: code
 * that walks the table writes through its pointers straight into the Config that was passed in.
 */
#include "meta/config_settings.h"

#include "meta/config.h"

namespace rivezara::meta {
namespace {

// The rows point into c, so c must outlive the table.
Settings BaseSettings(BaseConfig& c) {
  return {
      {"dir", "Dir", &c.Dir},
      {"retention-autocreate", "RetentionAutoCreate", &c.RetentionAutoCreate},
      {"logging-enabled", "LoggingEnabled", &c.LoggingEnabled},
  };
}

// The first row has an empty key, marking a record whose keys sit directly in this table: dir is
// reached as meta.dir, with no level between. c.Base is dereferenced here and must not be null.
Settings MetaSettings(MetaConfig& c) {
  return {
      {"", "Config", BaseSettings(*c.Base)},
      {"bind-address", "BindAddress", &c.BindAddress},
      {"auth-enabled", "AuthEnabled", &c.AuthEnabled},
      {"ldap-allowed", "LDAPAllowed", &c.LDAPAllowed},
      {"http-bind-address", "HTTPBindAddress", &c.HTTPBindAddress},
      {"https-enabled", "HTTPSEnabled", &c.HTTPSEnabled},
      {"https-certificate", "HTTPSCertificate", &c.HTTPSCertificate},
      {"https-private-key", "HTTPSPrivateKey", &c.HTTPSPrivateKey},
      {"https-insecure-tls", "HTTPSInsecureTLS", &c.HTTPSInsecureTLS},
      {"data-use-tls", "DataAPIUseTLS", &c.DataAPIUseTLS},
      {"data-insecure-tls", "DataAPIInsecureTLS", &c.DataAPIInsecureTLS},
      {"gossip-frequency", "GossipFrequency", &c.GossipFrequency},
      {"announcement-expiration", "AnnouncementExpiration", &c.AnnouncementExpiration},
      {"election-timeout", "ElectionTimeout", &c.ElectionTimeout},
      {"heartbeat-timeout", "HeartbeatTimeout", &c.HeartbeatTimeout},
      {"leader-lease-timeout", "LeaderLeaseTimeout", &c.LeaderLeaseTimeout},
      {"consensus-timeout", "ConsensusTimeout", &c.ConsensusTimeout},
      {"commit-timeout", "CommitTimeout", &c.CommitTimeout},
      {"cluster-tracing", "ClusterTracing", &c.ClusterTracing},
      {"pprof-enabled", "PprofEnabled", &c.PprofEnabled},
      {"lease-duration", "LeaseDuration", &c.LeaseDuration},
      {"shared-secret", "SharedSecret", &c.SharedSecret},
      {"internal-shared-secret", "InternalSharedSecret", &c.InternalSharedSecret},
  };
}

}  // namespace

// The meta rows point into the record c.Meta holds at this moment; after c.Meta is given another
// record, an older table no longer reaches it. c.Meta must not be null.
Settings SettingsOf(Config& c) {
  return {
      {"meta", "Meta", MetaSettings(*c.Meta)},
      {"logging", "Logging",
       Settings{
           {"format", "Format", &c.Logging.Format},
           {"level", "Level", &c.Logging.Level},
           {"suppress-logo", "SuppressLogo", &c.Logging.SuppressLogo},
       }},
      {"reporting-disabled", "ReportingDisabled", &c.ReportingDisabled},
      {"bind-address", "BindAddress", &c.BindAddress},
      {"hostname", "Hostname", &c.Hostname},
      {"tls", "TLS",
       Settings{
           {"ciphers", "Ciphers", &c.TLS.Ciphers},
           {"min-version", "MinVersion", &c.TLS.MinVersion},
           {"max-version", "MaxVersion", &c.TLS.MaxVersion},
       }},
  };
}

}  // namespace rivezara::meta
