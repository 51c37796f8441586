/*
 * Builds the credentials of control requests. Both base64 forms share one encoder, and a token is
 * signed over the exact encoded text it carries, so the first two parts must not change after the
 * MAC is taken.
 */
#include "meta/control/auth.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <nlohmann/json.hpp>

namespace rivezara::meta::control {

const errors::Error ErrSharedSecretEmpty = errors::Error::New("shared secret is empty");

std::string Base64(std::string_view data) {
  // Four characters for each started group of three bytes: 5 bytes give 4 * ((5 + 2) / 3) = 8. The
  // encoder's closing NUL falls on the string's own terminator and is not counted in n.
  std::string out(4 * ((data.size() + 2) / 3), '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(data.data()),
                          static_cast<int>(data.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

std::string Base64URL(std::string_view data) {
  std::string out = Base64(data);
  while (!out.empty() && out.back() == '=') out.pop_back();
  for (char& c : out) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  return out;
}

std::string BasicAuthorization(std::string_view username, std::string_view password) {
  std::string pair;
  pair.append(username).append(":").append(password);
  return "Basic " + Base64(pair);
}

errors::Result<std::string> SignToken(std::string_view username, std::string_view secret,
                                      int64_t exp) {
  if (secret.empty()) return ErrSharedSecretEmpty;
  nlohmann::json claims = {{"exp", exp}, {"username", std::string(username)}};
  // Bytes in the name that are not UTF-8 are replaced, since dump would otherwise throw.
  std::string signing =
      Base64URL(R"({"alg":"HS512","typ":"JWT"})") + "." +
      Base64URL(claims.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int mac_len = 0;
  if (HMAC(EVP_sha512(), secret.data(), static_cast<int>(secret.size()),
           reinterpret_cast<const unsigned char*>(signing.data()), signing.size(), mac,
           &mac_len) == nullptr) {
    return errors::Error::New("signing token: HMAC-SHA512 failed");
  }
  // The 64-byte MAC becomes 88 characters with padding and 86 without.
  return signing + "." + Base64URL(std::string_view(reinterpret_cast<char*>(mac), mac_len));
}

}  // namespace rivezara::meta::control
