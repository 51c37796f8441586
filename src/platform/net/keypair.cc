/*
 * Reads a certificate file and a key file whole, parses the first certificate and the private key
 * with OpenSSL, and checks that the two belong together. The parsed objects serve only these
 * checks; the caller gets the PEM text as it was read, so a chain after the first certificate is
 * kept though not examined.
 */
#include "platform/net/keypair.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>

#include "platform/io/copy.h"
#include "platform/os/file.h"

namespace rivezara::net {
namespace {

using BioPtr = std::unique_ptr<BIO, decltype(&BIO_free)>;
using X509Ptr = std::unique_ptr<X509, decltype(&X509_free)>;
using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

// The BIO reads `data` in place without copying it, so the string must outlive the BIO.
BioPtr MemoryBio(const std::string& data) {
  return BioPtr(BIO_new_mem_buf(data.data(), static_cast<int>(data.size())), BIO_free);
}

}  // namespace

errors::Result<KeyPair> LoadX509KeyPair(const std::string& cert_file, const std::string& key_file) {
  RZ_ASSIGN_OR_RETURN(std::string cert_pem, os::ReadFile(cert_file, io::MaxDocumentBytes));
  RZ_ASSIGN_OR_RETURN(std::string key_pem, os::ReadFile(key_file, io::MaxDocumentBytes));

  X509Ptr cert(PEM_read_bio_X509(MemoryBio(cert_pem).get(), nullptr, nullptr, nullptr), X509_free);
  if (!cert) return errors::Errorf("tls: failed to find any PEM certificate in {}", cert_file);
  KeyPtr key(PEM_read_bio_PrivateKey(MemoryBio(key_pem).get(), nullptr, nullptr, nullptr),
             EVP_PKEY_free);
  // A failed parse leaves entries in the thread's OpenSSL error queue, where a later caller could
  // take them for its own.
  ERR_clear_error();
  if (!key) return errors::Errorf("tls: failed to find any PEM private key in {}", key_file);
  if (X509_check_private_key(cert.get(), key.get()) != 1) {
    ERR_clear_error();
    return errors::Error::New("tls: private key does not match public key");
  }
  return KeyPair{std::move(cert_pem), std::move(key_pem)};
}

}  // namespace rivezara::net
