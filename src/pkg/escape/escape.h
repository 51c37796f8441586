// Backslash escapes of the bytes that separate the parts of a point's text: comma, double
// quote, blank and equals sign. Field keys are written through String.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace rivezara::pkg::escape {

// Each escaped byte mapped to its two-byte escape: a backslash and the byte itself.
const std::map<char, std::string_view>& Codes();

// `in` with a backslash before every comma, double quote, blank and equals sign. A
// backslash already in the text is left alone.
std::string String(std::string_view in);

// The inverse of String: each backslash followed by one of the four bytes becomes the bare
// byte, left to right without overlap; a backslash before any other byte stays.
std::string Unescape(std::string_view in);

}  // namespace rivezara::pkg::escape
