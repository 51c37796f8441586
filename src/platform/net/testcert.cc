/*
 * Builds a throwaway certificate chain with one shell script and ties its directory to the
 * lifetime of a move-only object. The paths are therefore good only while that object, or the one
 * it was moved into, lives.
 */
#include "platform/net/testcert.h"

#include <cstdlib>
#include <filesystem>

#include "platform/errors/errors.h"

namespace rivezara::net {

TestCertificates::TestCertificates(TestCertificates&& other) noexcept
    : dir(std::move(other.dir)),
      ca_file(std::move(other.ca_file)),
      ca_dir(std::move(other.ca_dir)),
      cert_file(std::move(other.cert_file)),
      key_file(std::move(other.key_file)) {
  // A moved-from string may keep its text, and the old object's destructor would then delete the
  // directory the new one owns.
  other.dir.clear();
}

TestCertificates::~TestCertificates() {
  if (dir.empty()) return;
  // The error_code overload keeps a failed removal from throwing out of a destructor.
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}

errors::Result<TestCertificates> MakeTestCertificates(const std::string& subject_alt_names) {
  // mkdtemp replaces the six X in place, so it needs a writable string.
  std::string pattern = (std::filesystem::temp_directory_path() / "rz-cert-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return errors::Error::New("mkdtemp failed");
  TestCertificates certs;
  // From here on an early return also removes the directory, through the destructor of certs.
  certs.dir = pattern;
  certs.ca_file = certs.dir + "/ca.pem";
  certs.ca_dir = certs.dir + "/roots";
  certs.cert_file = certs.dir + "/server.pem";
  certs.key_file = certs.dir + "/server.key";
  const std::string& d = certs.dir;
  const std::string script = fmt::format(
      "(cd '{0}' && "
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 "
      "-subj /CN=test-root -keyout ca.key -out ca.pem && "
      "openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes "
      "-subj /CN=test-server -keyout server.key -out server.csr && "
      "printf 'subjectAltName={1}\\nbasicConstraints=CA:FALSE\\n' > ext.cnf && "
      "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 "
      "-extfile ext.cnf -out server.pem && "
      "mkdir roots && cp ca.pem roots/ && openssl rehash roots) >/dev/null 2>&1",
      d, subject_alt_names);
  // The steps are chained with &&, so the first one to fail makes the whole script fail.
  if (std::system(script.c_str()) != 0) {
    return errors::Errorf("making test certificates in {} failed", d);
  }
  return certs;
}

}  // namespace rivezara::net
