// A certificate and its private key, loaded from PEM files, for the servers' side of TLS.
#pragma once

#include <string>

#include "platform/errors/result.h"

namespace rivezara::net {

struct KeyPair {
  std::string certificate_pem;  // the leaf certificate first, then its chain
  std::string private_key_pem;

  bool operator==(const KeyPair&) const = default;
};

// Reads both files and checks that they hold a certificate and the private key that
// belongs to it. `key_file` may name the certificate's own file when it holds both. A file
// past io::MaxDocumentBytes is refused before the next is read.
errors::Result<KeyPair> LoadX509KeyPair(const std::string& cert_file, const std::string& key_file);

}  // namespace rivezara::net
