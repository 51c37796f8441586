// The quoting of texts inside this package's parse errors.
#pragma once

#include <string>
#include <string_view>

namespace rivezara::time::internal {

// The text between double quotes, quotes and backslashes escaped, and every byte outside
// printable ASCII written as \xNN.
std::string QuoteForError(std::string_view s);

}  // namespace rivezara::time::internal
