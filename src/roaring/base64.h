// Standard base64 (RFC 4648 alphabet, with padding). The decoder is strict: no line
// breaks, no missing or misplaced padding, no bits left over in the last symbol.
#pragma once

#include <string>
#include <string_view>

#include "platform/errors/result.h"

namespace rivezara::roaring {

std::string base64Encode(std::string_view data);
errors::Result<std::string> base64Decode(std::string_view text);

}  // namespace rivezara::roaring
