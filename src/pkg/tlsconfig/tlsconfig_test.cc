/*
 * Checks how cipher suite and version names in a Config become net::TlsSettings. Parse has three
 * outcomes: success without settings, success with settings, or an error that quotes the bad name
 * and lists the accepted ones. Validate runs on the same table cases and has to agree with Parse,
 * giving no error where it succeeds and the same text where it fails.
 */
#include "pkg/tlsconfig/tlsconfig.h"

#include <gtest/gtest.h>

namespace rivezara::pkg::tlsconfig {
namespace {

TEST(TlsConfigTest, EmptyConfigGivesNoSettings) {
  auto s = Config{}.Parse();
  ASSERT_TRUE(s.ok());
  // The result wraps an optional, so a config that sets nothing differs both from a failure and
  // from settings that are all zero.
  EXPECT_FALSE(s->has_value());
}

// Builds an expected value; a version bound left at 0 means the config named none.
net::TlsSettings Settings(std::vector<uint16_t> suites, uint16_t min = 0, uint16_t max = 0) {
  net::TlsSettings s;
  s.cipher_suites = std::move(suites);
  s.min_version = min;
  s.max_version = max;
  return s;
}

TEST(TlsConfigTest, NamesBecomeSettings) {
  struct Case {
    Config config;
    net::TlsSettings want;
  } cases[] = {
      // Names are looked up in upper case; order and repetitions are kept.
      {{{"tls_aes_128_gcm_sha256", "TLS_AES_128_GCM_SHA256"}, "", ""}, Settings({0x1301, 0x1301})},
      {{{"TLS_ECDHE_ECDSA_WITH_CHACHA20_POLY1305", "tls_rsa_with_rc4_128_sha"}, "", ""},
       Settings({0xCCA9, 0x0005})},
      {{{}, "tls1.2", ""}, Settings({}, net::kVersionTLS12)},
      {{{}, "", "ssl3.0"}, Settings({}, 0, net::kVersionSSL30)},
      // The minimum is not compared with the maximum.
      {{{}, "1.3", "1.2"}, Settings({}, net::kVersionTLS13, net::kVersionTLS12)},
      {{{"TLS_FALLBACK_SCSV"}, "1.0", "Tls1.1"},
       Settings({0x5600}, net::kVersionTLS10, net::kVersionTLS11)},
  };
  for (const auto& c : cases) {
    auto s = c.config.Parse();
    // ASSERT leaves the test at the first failing case, so the dereferences below are not reached
    // without a value.
    ASSERT_TRUE(s.ok()) << s.error().Text();
    ASSERT_TRUE(s->has_value());
    EXPECT_EQ(**s, c.want);
    EXPECT_FALSE(c.config.Validate());
  }
}

TEST(TlsConfigTest, UnknownNamesListWhatIsAvailable) {
  // The list is alphabetical and compared character for character, so a suite added to the package
  // needs its place here and a new count in the size check below.
  const std::string ciphers =
      "TLS_AES_128_GCM_SHA256, TLS_AES_256_GCM_SHA384, TLS_CHACHA20_POLY1305_SHA256, "
      "TLS_ECDHE_ECDSA_WITH_AES_128_CBC_SHA, TLS_ECDHE_ECDSA_WITH_AES_128_CBC_SHA256, "
      "TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256, TLS_ECDHE_ECDSA_WITH_AES_256_CBC_SHA, "
      "TLS_ECDHE_ECDSA_WITH_AES_256_GCM_SHA384, TLS_ECDHE_ECDSA_WITH_CHACHA20_POLY1305, "
      "TLS_ECDHE_ECDSA_WITH_RC4_128_SHA, TLS_ECDHE_RSA_WITH_3DES_EDE_CBC_SHA, "
      "TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA, TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA256, "
      "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256, TLS_ECDHE_RSA_WITH_AES_256_CBC_SHA, "
      "TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384, TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305, "
      "TLS_ECDHE_RSA_WITH_RC4_128_SHA, TLS_FALLBACK_SCSV, TLS_RSA_WITH_3DES_EDE_CBC_SHA, "
      "TLS_RSA_WITH_AES_128_CBC_SHA, TLS_RSA_WITH_AES_128_CBC_SHA256, "
      "TLS_RSA_WITH_AES_128_GCM_SHA256, TLS_RSA_WITH_AES_256_CBC_SHA, "
      "TLS_RSA_WITH_AES_256_GCM_SHA384, TLS_RSA_WITH_RC4_128_SHA";
  // Only the long spellings are listed, although short ones such as 1.2 are accepted too.
  const std::string versions = "SSL3.0, TLS1.0, TLS1.1, TLS1.2, TLS1.3";
  struct Case {
    Config config;
    std::string err;
  } cases[] = {
      {{{"TLS_AES_128_GCM_SHA256", "TLS_FOO"}, "", ""},
       "unknown cipher suite: \"TLS_FOO\". available ciphers: " + ciphers},
      {{{}, "1.4", ""}, "unknown tls version: \"1.4\". available versions: " + versions},
      {{{}, "1.2", "tls 1.3"}, "unknown tls version: \"tls 1.3\". available versions: " + versions},
  };
  for (const auto& c : cases) {
    auto s = c.config.Parse();
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().Text(), c.err);
    EXPECT_EQ(c.config.Validate().Text(), c.err);
  }
  EXPECT_EQ(CipherSuites().size(), 26u);
}

}  // namespace
}  // namespace rivezara::pkg::tlsconfig
