// Credentials of control requests: the basic header and signed bearer tokens.
//
// A bearer token is a compact JSON Web Token: base64url (no padding) of the header
// {"alg":"HS512","typ":"JWT"}, ".", base64url of the claims {"exp":<unix seconds>,
// "username":<name>}, ".", base64url of the HMAC-SHA512 of the first two parts keyed
// with the shared secret.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/errors/result.h"

namespace rivezara::meta::control {

// "shared secret is empty": nothing is signed without a key.
extern const errors::Error ErrSharedSecretEmpty;

// "Basic " and the standard base64 of "user:password".
std::string BasicAuthorization(std::string_view username, std::string_view password);

// The token for `username` that expires at `exp` (seconds since the Unix epoch).
errors::Result<std::string> SignToken(std::string_view username, std::string_view secret,
                                      int64_t exp);

// Standard base64 with padding, and the URL alphabet without padding.
std::string Base64(std::string_view data);
std::string Base64URL(std::string_view data);

}  // namespace rivezara::meta::control
