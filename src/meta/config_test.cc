/*
 * Exercises the meta configuration from its defaults through file decoding, environment overrides,
 * validation, cloning and TLS settings. Most tests start from NewConfig or NewMetaConfig, change
 * one source of values and compare fields or exact error texts, so rewording an error breaks them.
 * An errors::Error counts as true when it holds a failure, which is why success is written as
 * EXPECT_FALSE or ASSERT_FALSE. TempDir and Env supply files and variables without touching the
 * user's own setup.
 */
#include "meta/config.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "platform/net/testcert.h"
#include "platform/os/file.h"

namespace rivezara::meta {
namespace {

// Owns a fresh directory for one test and deletes it with its contents on destruction, so paths
// returned by Write are valid only while the object lives.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "metaconfigXXXXXX").string();
    // mkdtemp replaces the trailing X characters in place, so it needs a writable buffer, and
    // path_ takes the finished name.
    path_ = mkdtemp(tmpl.data());
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  std::string Write(const std::string& name, const std::string& bytes) const {
    std::string p = path_ + "/" + name;
    // Binary mode keeps the byte-order marks and zero bytes as given. The temporary stream closes
    // at the end of this statement, so the file is complete before its path is returned.
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }

 private:
  std::string path_;
};

// The returned lookup owns the map, so it may outlive the call. A missing name gives the empty
// string, which ApplyEnvOverrides takes as not set.
std::function<std::string(const std::string&)> Env(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const std::string& name) {
    auto it = vars.find(name);
    return it == vars.end() ? std::string() : it->second;
  };
}

// Each character becomes one two-byte unit, which is right for ASCII only: "h" turns into 00 68 in
// big-endian order and 68 00 in little-endian order, after the matching mark.
std::string Utf16(std::string_view ascii, bool big_endian) {
  std::string out = big_endian ? "\xFE\xFF" : "\xFF\xFE";
  for (char c : ascii) {
    // The braces select the initializer-list constructor, which keeps the zero byte; a C string
    // would end at it.
    out += big_endian ? std::string{'\0', c} : std::string{c, '\0'};
  }
  return out;
}

TEST(MetaConfigTest, Defaults) {
  Config c = NewConfig();
  EXPECT_EQ(c.Logging.Format, "auto");
  EXPECT_EQ(c.Meta->BindAddress, ":8089");
  EXPECT_EQ(c.Meta->HTTPBindAddress, ":8091");
  EXPECT_EQ(c.Meta->GossipFrequency.String(), "5s");
  EXPECT_EQ(c.Meta->LeaderLeaseTimeout.String(), "500ms");
  EXPECT_EQ(c.Meta->CommitTimeout.String(), "50ms");
  EXPECT_EQ(c.Meta->LeaseDuration.String(), "1m0s");
  EXPECT_TRUE(c.Meta->PprofEnabled);
  EXPECT_TRUE(c.Meta->Base->RetentionAutoCreate);
  EXPECT_TRUE(c.Meta->Base->LoggingEnabled);
  EXPECT_FALSE(c.Meta->AuthEnabled);
  // The plain defaults leave Dir empty and so do not validate, while the demo configuration below
  // fills it in and does.
  EXPECT_EQ(c.Validate().Text(), "Meta.Dir must be specified");

  auto demo = NewDemoConfig();
  ASSERT_TRUE(demo.ok()) << demo.error().Text();
  EXPECT_TRUE(demo->Meta->Base->Dir.ends_with(".rivezara/meta"));
  EXPECT_FALSE(demo->Validate());
}

TEST(MetaConfigTest, FileOverDefaultsWithEveryByteOrderMark) {
  const std::string text = "bind-address = \"h:1\"\n[meta]\ndir = \"/var/m\"\n";
  TempDir dir;
  const std::map<std::string, std::string> files = {
      {"plain", text},
      {"utf8bom", "\xEF\xBB\xBF" + text},
      {"utf16le", Utf16(text, false)},
      {"utf16be", Utf16(text, true)},
  };
  for (const auto& [name, bytes] : files) {
    Config c = NewConfig();
    ASSERT_FALSE(c.FromTomlFile(dir.Write(name, bytes))) << name;
    EXPECT_EQ(c.BindAddress, "h:1") << name;
    EXPECT_EQ(c.Meta->Base->Dir, "/var/m") << name;
    // The root and the meta table both have a bind-address; setting the root one must leave the
    // meta default alone.
    EXPECT_EQ(c.Meta->BindAddress, ":8089") << name;
  }
}

// [META] and Gossip-Frequency match only through the lookup that ignores case. Dir is set
// beforehand to show that a [meta] table without a dir key does not reset it.
TEST(MetaConfigTest, FileKeepsWhatItDoesNotSetAndMatchesKeysIgnoringCase) {
  Config c = NewConfig();
  c.Meta->Base->Dir = "/before";
  ASSERT_FALSE(
      c.FromToml("[META]\nGossip-Frequency = \"1m30s\"\n[tls]\nciphers = [\"a\", \"b\"]\n"));
  EXPECT_EQ(c.Meta->Base->Dir, "/before");
  EXPECT_EQ(c.Meta->GossipFrequency.String(), "1m30s");
  EXPECT_EQ(c.TLS.Ciphers, (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(c.FromToml("unknown = 1\n[other]\nx = 2\n"));
}

// Each text must name the line and the full dotted path of the bad value. The duration "10" fails
// because it has no unit.
TEST(MetaConfigTest, DecodingErrors) {
  struct Case {
    const char* text;
    const char* want;
  };
  const Case cases[] = {
      {"[meta]\ndir = 3\n", "toml: line 2: meta.dir: expected a string"},
      {"[meta]\ngossip-frequency = \"10\"\n",
       "toml: line 2: meta.gossip-frequency: time: missing unit in duration \"10\""},
      {"[logging]\nlevel = \"loud\"\n",
       "toml: line 2: logging.level: unrecognized level: \"loud\""},
      {"meta = 1\n", "toml: line 1: meta: expected a table"},
  };
  for (const Case& c : cases) {
    Config config = NewConfig();
    EXPECT_EQ(config.FromToml(c.text).Text(), c.want) << c.text;
  }
  Config config = NewConfig();
  EXPECT_TRUE(config.FromToml("[meta\n").Text().starts_with("toml: line 1: "));
  EXPECT_TRUE(config.FromTomlFile("/nonexistent/file.toml").Text().starts_with("open "));
}

// The limit is 256 parts for a single key or header. The deep key is tried as a plain key, a table
// header and an array-of-tables header, and 257 parts shows the first refused length.
TEST(MetaConfigTest, KeysPastTheNestingLimitAndEndlessFilesAreRefused) {
  auto dotted = [](size_t parts) {
    std::string key = "x";
    for (size_t i = 1; i < parts; ++i) key += ".x";
    return key;
  };
  const std::string deep = dotted(150'000);
  const std::string refused = "toml: line 1: key of more than 256 parts";
  for (const std::string& text : {deep + " = 1\n", "[" + deep + "]\n", "[[" + deep + "]]\n",
                                  "\n[meta]\n" + dotted(257) + " = 1\n"}) {
    Config config = NewConfig();
    const std::string want = text[0] == '\n' ? "toml: line 3: key of more than 256 parts" : refused;
    EXPECT_EQ(config.FromToml(text).Text(), want) << text.substr(0, 12);
  }
  Config config = NewConfig();
  // Header and key are counted separately: 256 parts each are accepted although together they nest
  // 512 deep.
  EXPECT_FALSE(config.FromToml("[" + dotted(256) + "]\n" + dotted(256) + " = 1\n"));
  // /dev/zero never ends, so this returns only because reading stops at the size cap.
  EXPECT_EQ(config.FromTomlFile("/dev/zero").Text(), "read /dev/zero: larger than 64 MiB");
}

// Variable names are the file keys in upper case with dashes turned into underscores. The embedded
// base record adds no part of its own, so dir is RIVEZARA_META_DIR. String lists are not set from
// the environment, with or without an index, and names that match no key have no effect.
TEST(MetaConfigTest, EnvironmentOverrides) {
  Config c = NewConfig();
  ASSERT_FALSE(c.ApplyEnvOverrides(Env({
      {"RIVEZARA_META_DIR", "/env/dir"},
      {"RIVEZARA_META_GOSSIP_FREQUENCY", "10s"},
      {"RIVEZARA_META_RETENTION_AUTOCREATE", "F"},
      {"RIVEZARA_META_SHARED_SECRET", "s3"},
      {"RIVEZARA_LOGGING_LEVEL", "debug"},
      {"RIVEZARA_BIND_ADDRESS", "root:1"},
      {"RIVEZARA_TLS_MIN_VERSION", "tls1.2"},
      {"RIVEZARA_TLS_CIPHERS", "x"},
      {"RIVEZARA_TLS_CIPHERS_0", "x"},
      {"RIVEZARA_META__", "ignored"},
      {"RIVEZARA_META_HOSTNAME", "no such key"},
  })));
  EXPECT_EQ(c.Meta->Base->Dir, "/env/dir");
  EXPECT_EQ(c.Meta->GossipFrequency.String(), "10s");
  EXPECT_FALSE(c.Meta->Base->RetentionAutoCreate);
  EXPECT_EQ(c.Meta->SharedSecret, "s3");
  EXPECT_EQ(c.Logging.Level, *logger::ParseLevel("debug"));
  EXPECT_EQ(c.BindAddress, "root:1");
  EXPECT_EQ(c.Meta->BindAddress, ":8089");
  EXPECT_EQ(c.TLS.MinVersion, "tls1.2");
  EXPECT_TRUE(c.TLS.Ciphers.empty());
  EXPECT_TRUE(c.Meta->RemoteHostname.empty());
}

// Dir comes before all three failing settings in the table, so it has already been applied when
// the error ends the walk.
TEST(MetaConfigTest, EnvironmentOverrideFailures) {
  struct Case {
    const char* var;
    const char* value;
    const char* want;
  };
  const Case cases[] = {
      {"RIVEZARA_META_AUTH_ENABLED", "yes",
       "failed to apply RIVEZARA_META_AUTH_ENABLED to AuthEnabled using type bool and value "
       "'yes'"},
      {"RIVEZARA_META_GOSSIP_FREQUENCY", "10",
       "failed to apply RIVEZARA_META_GOSSIP_FREQUENCY to GossipFrequency using type "
       "toml.Duration and value '10'"},
      {"RIVEZARA_LOGGING_LEVEL", "loud",
       "failed to apply RIVEZARA_LOGGING_LEVEL to Level using type logger.Level and value "
       "'loud'"},
  };
  for (const Case& tc : cases) {
    Config c = NewConfig();
    EXPECT_EQ(c.ApplyEnvOverrides(Env({{"RIVEZARA_META_DIR", "/set"}, {tc.var, tc.value}})).Text(),
              tc.want);
    EXPECT_EQ(c.Meta->Base->Dir, "/set") << "overrides before the failure stay applied";
  }
}

// Calling ApplyEnvOverrides without a lookup must fall back to the real process environment, which
// is why this test changes it and then restores it.
TEST(MetaConfigTest, ProcessEnvironmentIsTheDefaultLookup) {
  setenv("RIVEZARA_META_HTTP_BIND_ADDRESS", ":9999", 1);
  Config c = NewConfig();
  ASSERT_FALSE(c.ApplyEnvOverrides());
  unsetenv("RIVEZARA_META_HTTP_BIND_ADDRESS");
  EXPECT_EQ(c.Meta->HTTPBindAddress, ":9999");
}

// The minimum itself is allowed: 249ms is refused and 250ms passes. Dir is set first so that its
// own check does not fail instead.
TEST(MetaConfigTest, GossipFrequencyValidation) {
  Config c = NewConfig();
  c.Meta->Base->Dir = "/d";
  c.Meta->GossipFrequency = toml::Duration(249 * kMillisecond);
  EXPECT_EQ(c.Validate().Text(), "gossiping frequency 249ms is too low (minimum 250ms)");
  c.Meta->GossipFrequency = toml::Duration(minGossipFrequency);
  EXPECT_FALSE(c.Validate());
}

// Meta and Base are shared pointers, so a plain copy of Config would share both records and writes
// through b would show up in a. Both levels are changed to check that each was copied.
TEST(MetaConfigTest, CloneOwnsItsTables) {
  Config a = NewConfig();
  Config b = a.Clone();
  b.Meta->Base->Dir = "/b";
  b.Meta->BindAddress = "x";
  EXPECT_TRUE(a.Meta->Base->Dir.empty());
  EXPECT_EQ(a.Meta->BindAddress, ":8089");
}

TEST(MetaConfigTest, Diagnostics) {
  Config c = NewConfig();
  c.Meta->Base->Dir = "/m";
  auto d = c.Meta->Diagnostics();
  EXPECT_EQ(d.Columns, (std::vector<std::string>{"dir"}));
  EXPECT_EQ(d.Rows.at(0).at(0), monitor::diagnostics::Value(std::string("/m")));
}

TEST(MetaConfigTest, HttpsSettings) {
  MetaConfig c = NewMetaConfig();
  auto off = c.TLSConfig();
  ASSERT_TRUE(off.ok());
  EXPECT_FALSE(off->has_value());

  auto certs = net::MakeTestCertificates("DNS:meta.test");
  ASSERT_TRUE(certs.ok()) << certs.error().Text();
  std::string both = certs->dir + "/both.pem";
  // Certificate and key go into one PEM file, and HTTPSPrivateKey stays empty, so TLSConfig has to
  // find the key in the certificate's file.
  std::ofstream(both) << *os::ReadFile(certs->cert_file) << *os::ReadFile(certs->key_file);

  c.HTTPSEnabled = true;
  c.HTTPSCertificate = both;  // no private key file: the key is read from here
  c.HTTPSInsecureTLS = true;
  net::TlsSettings base;
  // The minimum version can reach the result only by being copied from c.TLS, so it shows that the
  // stored settings serve as the base.
  base.min_version = net::kVersionTLS12;
  c.TLS = base;
  auto on = c.TLSConfig();
  ASSERT_TRUE(on.ok()) << on.error().Text();
  ASSERT_TRUE(on->has_value());
  EXPECT_EQ((*on)->min_version, net::kVersionTLS12);
  EXPECT_TRUE((*on)->insecure_skip_verify);
  ASSERT_EQ((*on)->certificates.size(), 1u);
  EXPECT_TRUE(c.TLS->certificates.empty()) << "the stored settings are not changed";

  // A certificate file that cannot be opened makes TLSConfig fail instead of giving settings
  // without a certificate.
  c.HTTPSCertificate = "/nonexistent.pem";
  EXPECT_EQ(c.TLSConfig().error().Text(), "open /nonexistent.pem: no such file or directory");
}

}  // namespace
}  // namespace rivezara::meta
