/*
 * Computes the engine's shared values in function-local statics, which are initialized once, on
 * first use, even when several threads arrive together.
 */
#include "query/values.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "platform/errors/errors.h"

namespace rivezara::query {

const rorozeze::Regex& MatchAllRegex() {
  static const rorozeze::RegexPtr re = [] {
    auto compiled = rorozeze::Regex::Compile(".+");
    if (!compiled.ok()) errors::Panic("match-all pattern: " + compiled.error().Text());
    return *std::move(compiled);
  }();
  return *re;
}

bool PanicCrashEnabled(const char* value) {
  static constexpr std::array<std::string_view, 6> kTrue = {"1", "t", "T", "TRUE", "true", "True"};
  // Null is ruled out first, since comparing with a string_view reads the text.
  return value != nullptr && std::find(kTrue.begin(), kTrue.end(), value) != kTrue.end();
}

bool WillCrash() {
  static const bool crash = PanicCrashEnabled(std::getenv("RIVEZARA_PANIC_CRASH"));
  return crash;
}

}  // namespace rivezara::query
