/*
 * Builds the parser's positioned errors: a ParseError is filled in, its text is rendered through
 * Error(), and both travel together in one errors::Error.
 */
#include "rorozeze/parse_error.h"

#include <fmt/format.h>

namespace rivezara::rorozeze {

std::string ParseError::Error() const {
  if (!message.empty()) {
    return ::fmt::format("{} at line {}, char {}", message, pos.Line + 1, pos.Char + 1);
  }
  return ::fmt::format("found {}, expected {} at line {}, char {}", found,
                       ::fmt::join(expected, ", "), pos.Line + 1, pos.Char + 1);
}

errors::Error NewParseError(std::string found, std::vector<std::string> expected, Pos pos) {
  ParseError e{{}, std::move(found), std::move(expected), pos};
  // Rendered before the return, because e is moved into the payload there and its strings can't be
  // relied on afterwards.
  std::string text = e.Error();
  return errors::Error::WithPayload(std::move(text), std::move(e));
}

errors::Error Expected(const Lexeme& t, std::vector<std::string> expected) {
  return NewParseError(TokenText(t.tok, t.lit), std::move(expected), t.pos);
}

errors::Error ParseErrorAt(std::string message, Pos pos) {
  ParseError e{std::move(message), {}, {}, pos};
  std::string text = e.Error();
  return errors::Error::WithPayload(std::move(text), std::move(e));
}

std::string TokenText(Token t, std::string_view lit) {
  return std::string(lit.empty() ? String(t) : lit);
}

}  // namespace rivezara::rorozeze
