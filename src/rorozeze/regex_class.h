// The members of the named classes of RE2 syntax (\d, [:alpha:], \p{Greek} and their
// negations). The ASCII ones are fixed by the syntax; the Unicode ones are read from the
// matcher itself, since a table of our own would drift from the matcher's Unicode version,
// and a listed class that misses a member the matcher knows would turn a regex comparison
// into one that matches less.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace rivezara::rorozeze {

// Code points lo..hi, both included.
struct RuneRange {
  char32_t lo;
  char32_t hi;
};
// Sorted, disjoint and not adjacent.
using RuneRanges = std::vector<RuneRange>;

// The members of the class `item`, a class written alone in RE2 syntax ("\\d", "[[:alpha:]]",
// "\\P{Greek}"), when it has one to `kMaxClassMembers`; nullopt when it has none or more, or
// when the matcher does not accept it. Surrogates count as members: the matcher matches their
// three-byte forms. The first call for a Unicode item scans every code point (some tens of
// milliseconds); answers are kept for the life of the process, which the finite set of
// class names bounds.
inline constexpr size_t kMaxClassMembers = 100;
std::optional<RuneRanges> NamedClassMembers(std::string_view item);

}  // namespace rivezara::rorozeze
