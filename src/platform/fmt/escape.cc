#include "platform/fmt/escape.h"

#include <fmt/format.h>

#include <iterator>

#include "platform/fmt/utf8.h"

namespace rivezara::fmt {

void AppendEscaped(std::string& out, std::string_view s, QuoteEscapes quotes) {
  const bool escape_quotes = quotes == QuoteEscapes::kEscape;
  while (!s.empty()) {
    const auto b = static_cast<unsigned char>(s[0]);
    if (b >= 0x80) {
      const DecodedRune r = DecodeRune(s);
      if (r.rune == kRuneError && r.width == 1) {
        out += "\\ufffd";
      } else {
        out.append(s.substr(0, r.width));
      }
      s.remove_prefix(r.width);
      continue;
    }
    if ((b == '"' || b == '\\') && escape_quotes) {
      out += '\\';
      out += static_cast<char>(b);
    } else if (b == '\n') {
      out += "\\n";
    } else if (b == '\r') {
      out += "\\r";
    } else if (b == '\t') {
      out += "\\t";
    } else if (b < 0x20) {
      ::fmt::format_to(std::back_inserter(out), "\\u00{:02x}", b);
    } else {
      out += static_cast<char>(b);
    }
    s.remove_prefix(1);
  }
}

std::string EscapeControls(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  AppendEscaped(out, s, QuoteEscapes::kKeep);
  return out;
}

}  // namespace rivezara::fmt
