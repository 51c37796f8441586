// The scanner: query text to tokens, each with its position and literal text.
//
// The scanner works over text in memory and never allocates per token: a literal is a view
// into the text, or, when it had to be decoded (escapes, CR line ends, bytes that are not
// UTF-8), into a scratch string that the caller lends and that keeps its capacity from token
// to token. Positions count characters (code points, an invalid byte counting as one) and
// read CR, CRLF and LF each as one line end.
//
// The scanner never fails: every problem is a token (ILLEGAL, BADSTRING, BADESCAPE,
// BADREGEX) that the parser turns into an error.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "rorozeze/token.h"

namespace rivezara::rorozeze {

// One scanned token. `lit` is valid until the scratch string it may point into is used
// again, and never longer than the scanned text.
struct Lexeme {
  Token tok = Token::kILLEGAL;
  Pos pos;
  std::string_view lit;
};

// A read position in the text. The column is not counted but derived: `col_base` is the
// offset of the line's start moved on by the bytes of each multi-byte character beyond
// its first, so that the column is `off - col_base` and a run of ASCII moves the offset
// alone (one store per token, which the next token start reads back without a stall). The
// length of the previous line (the position of its line end) is kept for the tokens that
// take the position of the character before them.
struct Cursor {
  size_t off = 0;
  size_t col_base = 0;
  int line = 0;
  int prev_line_len = 0;

  Pos Here() const { return {line, static_cast<int>(off - col_base)}; }
  // The position of the character before this one; line 0, char 0 at the start.
  Pos Before() const;
};

class Scanner {
 public:
  // `text` must outlive the scanner and every literal it hands out.
  explicit Scanner(std::string_view text) : text_(text) {}

  // The next token. A STRING or BADSTRING token has the position of the character before
  // its opening quote. End of input gives EOF, again and again.
  Lexeme Scan(std::string& scratch);

  // The next token read as a regular expression between "/" delimiters, where only "\/"
  // is an escape (for "/"); the position is that of the character before the "/". Any
  // failure (no "/", a line end or the end of input before the closing "/") is BADREGEX
  // with an empty literal.
  Lexeme ScanRegex(std::string& scratch);

  // The next raw character, not consumed; 0 at the end of input. Only line ends are
  // translated (CR reads as LF) and an invalid byte reads as U+FFFD.
  char32_t PeekRune();

 private:
  // The helpers take the token's first byte and its position; the cursor has moved past
  // what Scan has read of the token.
  Lexeme ScanWhitespace(size_t begin, Pos pos, std::string& scratch);
  Lexeme ScanIdent(size_t begin, Pos pos, bool lookup, std::string& scratch);
  Lexeme ScanNumber(size_t begin, Pos pos);
  // A quoted text from the quote at the cursor.
  Lexeme ScanQuoted(std::string& scratch);
  Lexeme ScanBoundParam(size_t dollar, Pos pos, std::string& scratch);
  Lexeme ScanLineComment(Pos pos);
  Lexeme ScanBlockComment(Pos pos);
  Lexeme ScanIllegal(size_t begin, Pos pos, std::string& scratch);
  Pos EndPos();

  std::string_view text_;
  Cursor cur_;
  // Set once a read has gone past the end of input without giving the end back; later
  // positions at the end of input are one character further on.
  bool past_end_ = false;
};

// The token ring between scanner and parser: the parser takes tokens and may push back up
// to three, which it then takes again, oldest first. Each slot keeps its own scratch
// string, so a literal stays valid until its slot is refilled, three scans later.
class BufScanner {
 public:
  explicit BufScanner(std::string_view text) : s_(text) {}

  const Lexeme& Scan() {
    if (n_ > 0) {
      --n_;
      return buf_[(i_ - n_ + kSize) % kSize].lex;
    }
    return Fill();
  }
  // Reads a regular expression (Scanner::ScanRegex), unless a token is pushed back, which
  // is then returned unchanged.
  const Lexeme& ScanRegex();
  // Pushes back the token most recently taken; at most three in a row.
  void Unscan() {
    if (n_ < kSize) ++n_;  // more would wrap the ring onto tokens already gone
  }
  // The token most recently taken, as seen after push-backs.
  const Lexeme& Curr() const { return buf_[(i_ - n_ + kSize) % kSize].lex; }

  Scanner& Raw() { return s_; }

 private:
  static constexpr int kSize = 3;
  const Lexeme& Fill();
  struct Slot {
    Lexeme lex;
    std::string scratch;
  };
  Scanner s_;
  int i_ = 0;
  int n_ = 0;
  std::array<Slot, kSize> buf_;
};

// Character classes of identifiers (ASCII only).
constexpr bool IsLetter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool IsDigit(char32_t c) { return c >= '0' && c <= '9'; }
constexpr bool IsIdentChar(char32_t c) { return IsLetter(c) || IsDigit(c) || c == '_'; }
constexpr bool IsIdentFirstChar(char32_t c) { return IsLetter(c) || c == '_'; }

}  // namespace rivezara::rorozeze
