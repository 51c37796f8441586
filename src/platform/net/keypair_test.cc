/*
 * Runs LoadX509KeyPair on freshly made certificates, then on files that do not match, lack the
 * wanted part, do not exist or never end, and compares the whole error text of those failures.
 */
#include "platform/net/keypair.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/net/testcert.h"
#include "platform/os/file.h"

namespace rivezara::net {
namespace {

TEST(KeyPairTest, LoadsMatchingPairAndRefusesOthers) {
  auto certs = MakeTestCertificates("DNS:server.test");
  ASSERT_TRUE(certs.ok()) << certs.error().Text();
  auto pair = LoadX509KeyPair(certs->cert_file, certs->key_file);
  ASSERT_TRUE(pair.ok()) << pair.error().Text();
  EXPECT_NE(pair->certificate_pem.find("BEGIN CERTIFICATE"), std::string::npos);
  EXPECT_NE(pair->private_key_pem.find("PRIVATE KEY"), std::string::npos);

  // One file holding both serves as certificate and key.
  std::string both = certs->dir + "/both.pem";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before it is loaded below.
  std::ofstream(both) << *os::ReadFile(certs->cert_file) << *os::ReadFile(certs->key_file);
  EXPECT_TRUE(LoadX509KeyPair(both, both).ok());

  auto other = MakeTestCertificates("DNS:other.test");
  ASSERT_TRUE(other.ok());
  // Both files parse here, so only the comparison of the two keys can fail.
  EXPECT_EQ(LoadX509KeyPair(certs->cert_file, other->key_file).error().Text(),
            "tls: private key does not match public key");
  EXPECT_EQ(LoadX509KeyPair(certs->key_file, certs->key_file).error().Text(),
            "tls: failed to find any PEM certificate in " + certs->key_file);
  EXPECT_EQ(LoadX509KeyPair(certs->cert_file, certs->cert_file).error().Text(),
            "tls: failed to find any PEM private key in " + certs->cert_file);
  // The text of a file that cannot be opened comes through from os::ReadFile without a "tls:"
  // prefix.
  EXPECT_EQ(LoadX509KeyPair("/nonexistent.pem", certs->key_file).error().Text(),
            "open /nonexistent.pem: no such file or directory");
}

TEST(KeyPairTest, EndlessFilesAreRefusedAtTheDocumentBound) {
  auto certs = MakeTestCertificates("DNS:server.test");
  ASSERT_TRUE(certs.ok()) << certs.error().Text();
  // The second pair has a readable certificate file, so the load gets as far as the key and shows
  // that the bound holds for both reads.
  for (auto [cert, key] : {std::pair<std::string, std::string>{"/dev/zero", certs->key_file},
                           {certs->cert_file, "/dev/zero"}}) {
    EXPECT_EQ(LoadX509KeyPair(cert, key).error().Text(), "read /dev/zero: larger than 64 MiB");
  }
}

}  // namespace
}  // namespace rivezara::net
