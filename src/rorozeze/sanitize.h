// Patterns that find the password in the text of SET PASSWORD FOR ... = '...' and of
// ... WITH PASSWORD '...' statements, so that a query log can mask it. Group 1 of a match
// is the password as written (quotes included when given).
#pragma once

#include <re2/re2.h>

namespace rivezara::rorozeze {

// password <blanks> for ... = <blanks> (password), in any case.
const re2::RE2& SanitizeSetPassword();
// with <blanks> password <blanks> (password), in any case.
const re2::RE2& SanitizeCreatePassword();

}  // namespace rivezara::rorozeze
