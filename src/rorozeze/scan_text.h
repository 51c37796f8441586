// Scanning helpers over any source of characters with one character of push-back: quoted
// strings, delimited texts and bare identifiers, for callers that read query-language
// pieces out of their own input.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/errors/errors.h"

namespace rivezara::rorozeze {

// A source of characters.
class RuneSource {
 public:
  virtual ~RuneSource() = default;
  // The next character; nullopt at the end of input.
  virtual std::optional<char32_t> ReadRune() = 0;
  // Pushes back the character last read (at most one in a row).
  virtual void UnreadRune() = 0;
};

// The characters of a text (UTF-8, an invalid byte reading as U+FFFD). The text must
// outlive the source.
class TextRuneSource final : public RuneSource {
 public:
  explicit TextRuneSource(std::string_view text) : text_(text) {}
  std::optional<char32_t> ReadRune() override;
  void UnreadRune() override { off_ = last_; }
  // What is left to read.
  std::string_view Rest() const { return text_.substr(off_); }

 private:
  std::string_view text_;
  size_t off_ = 0;
  size_t last_ = 0;
};

// "bad string": a line end or the end of input before the closing quote.
const errors::Error& ErrBadString();
// "bad escape": a backslash before a character that has no escape.
const errors::Error& ErrBadEscape();

// What a scan read: the text, and the error that stopped it (none on success). On an error
// the text is what was read before it (for a bad escape: the backslash and the character).
struct Scanned {
  std::string text;
  errors::Error err;
};

// A text between `start` and `end`. A backslash before a character of `escapes` stores the
// mapped character; before any other character it fails with ErrBadEscape, or with
// `pass_through` stores the backslash and reads the character again as an ordinary one.
// Errors: "expected %s; found %s" when the first character is not `start`, "delimited text
// contains new line" (no text), and the end of input ("unexpected end of input").
Scanned ScanDelimited(RuneSource& r, char32_t start, char32_t end,
                      const std::map<char32_t, char32_t>& escapes, bool pass_through);

// A string in the quotes of its first character, with the escapes \n, \\, \" and \'.
Scanned ScanString(RuneSource& r);

// The run of letters, digits and "_" that comes next (possibly empty).
std::string ScanBareIdent(RuneSource& r);

}  // namespace rivezara::rorozeze
