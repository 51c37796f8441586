/*
 * Puts a backslash before four separator bytes and takes it out again. IsEscaped decides in both
 * directions, so its bytes have to agree with the keys of Codes.
 */
#include "pkg/escape/escape.h"

namespace rivezara::pkg::escape {

namespace {

constexpr bool IsEscaped(char c) { return c == ',' || c == '"' || c == ' ' || c == '='; }

}  // namespace

const std::map<char, std::string_view>& Codes() {
  static const std::map<char, std::string_view> codes = {
      {',', "\\,"}, {'"', "\\\""}, {' ', "\\ "}, {'=', "\\="}};
  return codes;
}

std::string String(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (char c : in) {
    if (IsEscaped(c)) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

std::string Unescape(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    // Steps over the backslash so that the push below copies the byte after it.
    if (in[i] == '\\' && i + 1 < in.size() && IsEscaped(in[i + 1])) ++i;
    out.push_back(in[i]);
  }
  return out;
}

}  // namespace rivezara::pkg::escape
