// The depth of the keys of a TOML text, checked before the TOML library reads it.
//
// The library follows the parts of a dotted key (`a.b.c = 1`) and of a table header
// (`[a.b.c]`, `[[a.b.c]]`) by recursion, one level a part, so a key of a few hundred
// thousand parts overflows the stack. It bounds the nesting of arrays and inline tables
// itself, at MaxDepth; CheckKeyDepth holds keys to the same bound.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/errors/errors.h"

namespace rivezara::toml {

// The nesting limit of every TOML text the project reads: arrays and inline tables nested
// deeper are refused by the library, keys and headers of more parts by CheckKeyDepth.
inline constexpr size_t MaxDepth = 256;

// Refuses `text` when one of its key expressions has more than MaxDepth parts: a key at the
// start of a line, a table or array-of-tables header, or a key inside an inline table. The
// failure reads "toml: line <n>: key of more than 256 parts", n being the line where the key
// begins. Comments, strings of the four kinds and values are skipped (the point of a float
// is no part of a key), as is everything after the first thing that is not TOML: the library
// refuses the text there or before. Every other text passes, so the library gives its own
// answer. One pass, no recursion; the only memory is one byte per open array or inline table.
errors::Error CheckKeyDepth(std::string_view text);

}  // namespace rivezara::toml
