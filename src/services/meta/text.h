// Text rules of the catalogue's checks (private to the package).
#pragma once

#include <string>
#include <string_view>

namespace rivezara::services::meta {

// `s` with every code point that has a simple Unicode lower-case mapping mapped to it;
// other code points are kept, and a byte that is not UTF-8 becomes U+FFFD.
std::string ToLower(std::string_view s);

// Whether `url` is a udp, http or https URL (scheme in any letter case) whose authority is
// host:port with a non-empty decimal port; the host may be empty or a bracketed IPv6
// literal.
bool validateURL(std::string_view url);

}  // namespace rivezara::services::meta
