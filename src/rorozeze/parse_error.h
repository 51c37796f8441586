// The positioned error of the parser.
//
// Parse failures are errors::Error values; those that point into the text carry a
// ParseError as their payload (err.As<ParseError>()), and the error's text is Error().
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/errors/errors.h"
#include "rorozeze/scanner.h"
#include "rorozeze/token.h"

namespace rivezara::rorozeze {

struct ParseError {
  // Free text; when not empty it is the whole error.
  std::string message;
  // The offending token's text (see TokenText).
  std::string found;
  // What would have been accepted, in the order the failing site gives.
  std::vector<std::string> expected;
  // The offending token's position; zero when the site gives none.
  Pos pos;

  // "%s at line %d, char %d" with the message, or "found %s, expected %s at line %d, char
  // %d" with the expected texts joined by ", "; positions one-based.
  std::string Error() const;
};

// "found X, expected A, B at ..."
errors::Error NewParseError(std::string found, std::vector<std::string> expected, Pos pos);
// "found <t>, expected A, B at <t's position>".
errors::Error Expected(const Lexeme& t, std::vector<std::string> expected);
// "message at ..."
errors::Error ParseErrorAt(std::string message, Pos pos);

// The text a token shows in errors: its literal, or the token's own text when the literal
// is empty ("found SELECT", "found x").
std::string TokenText(Token t, std::string_view lit);

}  // namespace rivezara::rorozeze
