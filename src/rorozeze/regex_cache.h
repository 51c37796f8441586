// Compiled patterns shared by their text: queries repeat the same few patterns, and
// compiling one costs more than parsing the rest of its statement. Compiled expressions are
// immutable, so sharing one between trees and threads cannot be observed.
#pragma once

#include <string_view>

#include "platform/errors/result.h"
#include "rorozeze/regex.h"

namespace rivezara::rorozeze {

// Regex::Compile, served from a bounded cache of recent patterns; safe from any thread.
errors::Result<RegexPtr> CompileCached(std::string_view pattern);

}  // namespace rivezara::rorozeze
