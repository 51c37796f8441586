// Certificates for tests, made on the spot in a fresh temporary directory with the
// system's openssl tool: a root and a server certificate signed by it.
#pragma once

#include <string>

#include "platform/errors/result.h"

namespace rivezara::net {

struct TestCertificates {
  std::string dir;        // removed with everything in it by the destructor
  std::string ca_file;    // the root, to trust
  std::string ca_dir;     // the root alone under its hashed name, as SSL_CERT_DIR takes it
  std::string cert_file;  // the server's certificate
  std::string key_file;   // the server's private key

  TestCertificates() = default;
  TestCertificates(TestCertificates&& other) noexcept;
  TestCertificates& operator=(TestCertificates&&) = delete;
  ~TestCertificates();
};

// `subject_alt_names` in openssl's form, e.g. "DNS:server.test,IP:127.0.0.1".
errors::Result<TestCertificates> MakeTestCertificates(const std::string& subject_alt_names);

}  // namespace rivezara::net
