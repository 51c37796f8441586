#include "platform/fmt/escape.h"

#include <fmt/format.h>

#include <iterator>

#include "platform/fmt/utf8.h"

namespace rivezara::fmt {

bool IsControl(char32_t r) { return r < 0x20 || (r >= 0x7f && r <= 0x9f); }

void AppendEscaped(std::string& out, std::string_view s, QuoteEscapes quotes) {
  const bool escape_quotes = quotes == QuoteEscapes::kEscape;
  while (!s.empty()) {
    const DecodedRune d = DecodeRune(s);
    const char32_t r = d.rune;
    if (r == kRuneError && d.width == 1) {
      out += "\\ufffd";
    } else if ((r == '"' || r == '\\') && escape_quotes) {
      out += '\\';
      out += static_cast<char>(r);
    } else if (r == '\n') {
      out += "\\n";
    } else if (r == '\r') {
      out += "\\r";
    } else if (r == '\t') {
      out += "\\t";
    } else if (IsControl(r)) {
      ::fmt::format_to(std::back_inserter(out), "\\u00{:02x}", static_cast<uint32_t>(r));
    } else {
      out.append(s.substr(0, d.width));
    }
    s.remove_prefix(d.width);
  }
}

std::string EscapeControls(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  AppendEscaped(out, s, QuoteEscapes::kKeep);
  return out;
}

}  // namespace rivezara::fmt
