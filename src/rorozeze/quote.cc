/*
 * Prints names and strings with the quotes and escapes that query text needs, and tests strings
 * for a leading date. The name and string writers append to a caller's buffer through
 * AppendEscaped, and the forms that return a string wrap them around an empty one.
 */
#include "rorozeze/quote.h"

#include "rorozeze/scanner.h"
#include "rorozeze/token.h"

namespace rivezara::rorozeze {
namespace {

// Appends `s` with newline, backslash and `quote` escaped by a backslash.
void AppendEscaped(std::string& out, std::string_view s, char quote) {
  // Start of the stretch not yet copied. For it's with a single quote, the hit at index 2 copies
  // "it", writes \' and moves run to 3; the tail "s" is copied after the loop.
  size_t run = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c != '\n' && c != '\\' && c != quote) continue;
    out.append(s.substr(run, i - run));
    out += '\\';
    out += c == '\n' ? 'n' : c;
    run = i + 1;
  }
  out.append(s.substr(run));
}

bool IsDatePrefix(std::string_view s) {
  static constexpr std::string_view kForm = "dddd-dd-dd";
  if (s.size() < kForm.size()) return false;
  for (size_t i = 0; i < kForm.size(); ++i) {
    if (kForm[i] == 'd' ? !IsDigit(static_cast<unsigned char>(s[i])) : s[i] != '-') return false;
  }
  return true;
}

}  // namespace

bool IdentNeedsQuotes(std::string_view s) {
  // Must come first, since s[0] is read below.
  if (s.empty()) return false;
  if (Lookup(s) != Token::kIDENT) return true;
  // Non-ASCII bytes are never identifier characters, so bytes can be checked one by one.
  if (!IsIdentFirstChar(static_cast<unsigned char>(s[0]))) return true;
  for (const char c : s.substr(1)) {
    if (!IsIdentChar(static_cast<unsigned char>(c))) return true;
  }
  return false;
}

void AppendQuoteIdent(std::string& out, std::span<const std::string_view> segments) {
  const size_t n = segments.size();
  for (size_t i = 0; i < n; ++i) {
    const std::string_view seg = segments[i];
    const bool last = i + 1 == n;
    // IdentNeedsQuotes is false for an empty segment, so empty ends are quoted here, while an
    // empty middle one stays a bare gap between two dots.
    const bool quoted =
        IdentNeedsQuotes(seg) || (!last && !seg.empty()) || ((i == 0 || last) && seg.empty());
    if (quoted) out += '"';
    AppendEscaped(out, seg, '"');
    if (quoted) out += '"';
    if (!last) out += '.';
  }
}

void AppendQuoteIdent(std::string& out, std::string_view name) {
  AppendQuoteIdent(out, std::span<const std::string_view>(&name, 1));
}

std::string QuoteIdent(std::span<const std::string_view> segments) {
  std::string out;
  AppendQuoteIdent(out, segments);
  return out;
}

std::string QuoteIdent(std::initializer_list<std::string_view> segments) {
  return QuoteIdent(std::span<const std::string_view>(segments.begin(), segments.size()));
}

void AppendQuoteString(std::string& out, std::string_view s) {
  out += '\'';
  AppendEscaped(out, s, '\'');
  out += '\'';
}

std::string QuoteString(std::string_view s) {
  std::string out;
  AppendQuoteString(out, s);
  return out;
}

bool IsDateString(std::string_view s) { return s.size() == 10 && IsDatePrefix(s); }

bool IsDateTimeString(std::string_view s) {
  // The pattern's "." after the date matches any character but a newline.
  return s.size() > 10 && IsDatePrefix(s) && s[10] != '\n';
}

}  // namespace rivezara::rorozeze
