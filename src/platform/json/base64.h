// Base64 text of byte strings: the standard alphabet with "=" padding.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors/result.h"

namespace rivezara::json {

std::string Base64Encode(std::string_view bytes);
// Line feeds and carriage returns in `text` are skipped; any other byte outside the
// alphabet, or misplaced padding, fails with "illegal base64 data at input byte N".
errors::Result<std::string> Base64Decode(std::string_view text);

}  // namespace rivezara::json
