#include "rorozeze/scanner.h"

#include <array>
#include <cstdint>
#include <new>

#include "platform/fmt/utf8.h"

namespace rivezara::rorozeze {
namespace {

constexpr char32_t kEnd = 0xFFFFFFFF;
constexpr std::string_view kMicro = "\xC2\xB5";  // "µ", a duration unit

// Byte classes, so that the loops over runs test one table entry per byte.
enum : uint8_t {
  kIdentFirstByte = 1,  // letter, "_"
  kIdentByte = 2,       // letter, digit, "_"
  kUnitByte = 4,        // letter, digit: inside a duration's units
  kDigitByte = 8,
  kBlankByte = 16,  // " ", tab
  kPlainByte = 32,  // ASCII inside strings and regexes that needs no attention
};

constexpr std::array<uint8_t, 256> kByteClass = [] {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 128; ++c) {
    const auto ch = static_cast<char32_t>(c);
    if (IsIdentFirstChar(ch)) t[c] |= kIdentFirstByte;
    if (IsIdentChar(ch)) t[c] |= kIdentByte;
    if (IsLetter(ch) || IsDigit(ch)) t[c] |= kUnitByte;
    if (IsDigit(ch)) t[c] |= kDigitByte;
    if (c == ' ' || c == '\t') t[c] |= kBlankByte;
    if (c != '\\' && c != '\n' && c != '\r' && c != '\'' && c != '"' && c != '/')
      t[c] |= kPlainByte;
  }
  return t;
}();

bool Is(char c, uint8_t cls) { return (kByteClass[static_cast<unsigned char>(c)] & cls) != 0; }

bool IsWhitespace(char c) { return c == '\n' || c == '\r' || Is(c, kBlankByte); }

// Moves the cursor over the run of bytes of class `cls` (which holds no line end and no
// byte of a multi-byte character, so the column follows the offset).
void SkipRun(std::string_view text, Cursor& c, uint8_t cls) {
  size_t i = c.off;
  while (i < text.size() && Is(text[i], cls)) ++i;
  c.off = i;
}

// Reads the character at `c` and moves past it: CR and CRLF read as one LF, an invalid byte
// as U+FFFD; kEnd at the end of input (the cursor then stays).
char32_t Read(std::string_view text, Cursor& c) {
  if (c.off >= text.size()) return kEnd;
  const auto b = static_cast<unsigned char>(text[c.off]);
  if (b < 0x80) {
    if (b == '\n' || b == '\r') {
      c.prev_line_len = c.Here().Char;
      ++c.off;
      if (b == '\r' && c.off < text.size() && text[c.off] == '\n') ++c.off;
      ++c.line;
      c.col_base = c.off;
      return '\n';
    }
    ++c.off;
    return b;
  }
  const fmt::DecodedRune d = fmt::DecodeRune(text.substr(c.off));
  c.off += d.width;
  c.col_base += d.width - 1;
  return d.rune;
}

// Builds a literal from the bytes of the text, as a view while they stand unchanged, and in
// the scratch string from the first character that must be stored differently.
class LiteralBuilder {
 public:
  LiteralBuilder(std::string_view text, size_t begin, std::string& scratch)
      : text_(text), begin_(begin), run_(begin), scratch_(scratch) {}

  // The bytes [at, next) are stored as the character `c`.
  void Put(size_t at, size_t next, char32_t c) {
    Own(at);
    fmt::AppendRune(scratch_, c);
    run_ = next;
  }

  // Stores the bytes up to `end` and returns the literal.
  std::string_view Finish(size_t end) {
    if (!owned_) return text_.substr(begin_, end - begin_);
    scratch_.append(text_.substr(run_, end - run_));
    return scratch_;
  }

 private:
  void Own(size_t at) {
    if (!owned_) {
      owned_ = true;
      scratch_.assign(text_.substr(begin_, at - begin_));
    } else {
      scratch_.append(text_.substr(run_, at - run_));
    }
  }

  std::string_view text_;
  size_t begin_;
  size_t run_;
  bool owned_ = false;
  std::string& scratch_;
};

// Reads a character inside a literal: as Read, but an invalid byte is stored as U+FFFD.
char32_t ReadInto(std::string_view text, Cursor& c, LiteralBuilder& lit) {
  const size_t at = c.off;
  const char32_t ch = Read(text, c);
  if (ch == fmt::kRuneError && c.off - at == 1) lit.Put(at, c.off, ch);
  return ch;
}

}  // namespace

Pos Cursor::Before() const {
  const Pos here = Here();
  if (here.Char > 0) return {line, here.Char - 1};
  if (line > 0) return {line - 1, prev_line_len};
  return {};
}

Pos Scanner::EndPos() {
  Pos p = cur_.Here();
  if (past_end_) ++p.Char;
  past_end_ = true;
  return p;
}

char32_t Scanner::PeekRune() {
  if (cur_.off >= text_.size()) {
    past_end_ = true;
    return 0;
  }
  const auto b = static_cast<unsigned char>(text_[cur_.off]);
  if (b == '\r') return '\n';
  if (b < 0x80) return b;
  return fmt::DecodeRune(text_.substr(cur_.off)).rune;
}

Lexeme Scanner::Scan(std::string& scratch) {
  // The cursor is read field by field: a copy of it as a whole would be one wide load over
  // the narrower stores of the previous token, which the processor cannot forward.
  const size_t begin = cur_.off;
  if (begin >= text_.size()) return {Token::kEOF, EndPos(), {}};
  const Pos pos = cur_.Here();
  const auto b = static_cast<unsigned char>(text_[begin]);
  if (b >= 0x80) {
    Read(text_, cur_);
    return ScanIllegal(begin, pos, scratch);
  }
  if (Is(static_cast<char>(b), kIdentFirstByte)) {
    // A bare word, the most common token, without the detour through ScanIdent.
    SkipRun(text_, cur_, kIdentByte);
    const size_t end = cur_.off;
    if (end >= text_.size()) {
      past_end_ = true;
    } else if (text_[end] == '"') {
      return ScanIdent(begin, pos, true, scratch);
    }
    const std::string_view word = text_.substr(begin, end - begin);
    const Token t = Lookup(word);
    return {t, pos, t == Token::kIDENT ? word : std::string_view()};
  }
  if (Is(static_cast<char>(b), kDigitByte)) return ScanNumber(begin, pos);
  if (b == '\n' || b == '\r') {
    Read(text_, cur_);
    return ScanWhitespace(begin, pos, scratch);
  }
  ++cur_.off;
  const auto accept = [this](char next) {
    if (cur_.off < text_.size() && text_[cur_.off] == next) {
      ++cur_.off;
      return true;
    }
    return false;
  };
  const auto op = [pos](Token t) { return Lexeme{t, pos, {}}; };
  switch (b) {
    case ' ':
    case '\t':
      // Most whitespace is one blank between words.
      if (cur_.off < text_.size() && !IsWhitespace(text_[cur_.off])) {
        return {Token::kWS, pos, text_.substr(begin, 1)};
      }
      return ScanWhitespace(begin, pos, scratch);
    case '"':
      cur_.off = begin;
      return ScanIdent(begin, pos, true, scratch);
    case '\'':
      cur_.off = begin;
      return ScanQuoted(scratch);
    case '$':
      return ScanBoundParam(begin, pos, scratch);
    case '!':
      if (accept('=')) return op(Token::kNEQ);
      if (accept('~')) return op(Token::kNEQREGEX);
      return {Token::kILLEGAL, pos, "!"};
    case '%':
      return op(Token::kMOD);
    case '&':
      return op(Token::kBITWISE_AND);
    case '(':
      return op(Token::kLPAREN);
    case ')':
      return op(Token::kRPAREN);
    case '*':
      return op(Token::kMUL);
    case '+':
      return op(Token::kADD);
    case ',':
      return op(Token::kCOMMA);
    case ';':
      return op(Token::kSEMICOLON);
    case '^':
      return op(Token::kBITWISE_XOR);
    case '|':
      return op(Token::kBITWISE_OR);
    case '-':
      if (accept('-')) return ScanLineComment(pos);
      return op(Token::kSUB);
    case '.':
      if (cur_.off < text_.size() && Is(text_[cur_.off], kDigitByte)) {
        return ScanNumber(begin, pos);
      }
      return op(Token::kDOT);
    case '/':
      if (accept('*')) return ScanBlockComment(pos);
      return op(Token::kDIV);
    case ':':
      if (accept(':')) return op(Token::kDOUBLECOLON);
      return op(Token::kCOLON);
    case '<':
      if (accept('=')) return op(Token::kLTE);
      if (accept('>')) return op(Token::kNEQ);
      return op(Token::kLT);
    case '=':
      if (accept('~')) return op(Token::kEQREGEX);
      return op(Token::kEQ);
    case '>':
      if (accept('=')) return op(Token::kGTE);
      return op(Token::kGT);
    default:
      return ScanIllegal(begin, pos, scratch);
  }
}

Lexeme Scanner::ScanIllegal(size_t begin, Pos pos, std::string& scratch) {
  std::string_view lit = text_.substr(begin, cur_.off - begin);
  if (lit.size() == 1 && static_cast<unsigned char>(lit[0]) >= 0x80) {
    scratch.clear();
    fmt::AppendRune(scratch, fmt::kRuneError);
    lit = scratch;
  }
  return {Token::kILLEGAL, pos, lit};
}

Lexeme Scanner::ScanWhitespace(size_t begin, Pos pos, std::string& scratch) {
  bool cr = text_[begin] == '\r';
  for (;;) {
    if (cur_.off >= text_.size()) {
      past_end_ = true;
      break;
    }
    const char c = text_[cur_.off];
    if (Is(c, kBlankByte)) {
      ++cur_.off;
    } else if (c == '\n' || c == '\r') {
      cr |= c == '\r';
      Read(text_, cur_);
    } else {
      break;
    }
  }
  const std::string_view run = text_.substr(begin, cur_.off - begin);
  if (!cr) return {Token::kWS, pos, run};
  // CR and CRLF read as LF.
  scratch.clear();
  for (size_t i = 0; i < run.size(); ++i) {
    if (run[i] != '\r') {
      scratch += run[i];
      continue;
    }
    scratch += '\n';
    if (i + 1 < run.size() && run[i + 1] == '\n') ++i;
  }
  return {Token::kWS, pos, scratch};
}

Lexeme Scanner::ScanIdent(size_t begin, Pos pos, bool lookup, std::string& scratch) {
  SkipRun(text_, cur_, kIdentByte);
  if (cur_.off >= text_.size()) {
    past_end_ = true;
  } else if (text_[cur_.off] == '"') {
    // A quoted part replaces the bare characters before it and ends the identifier.
    Lexeme q = ScanQuoted(scratch);
    if (q.tok != Token::kSTRING) return q;
    return {Token::kIDENT, pos, q.lit};
  }
  const std::string_view text = text_.substr(begin, cur_.off - begin);
  if (lookup) {
    const Token t = Lookup(text);
    if (t != Token::kIDENT) return {t, pos, {}};
  }
  return {Token::kIDENT, pos, text};
}

Lexeme Scanner::ScanBoundParam(size_t dollar, Pos pos, std::string& scratch) {
  const size_t name = cur_.off;
  // The token takes the position of the "$", whatever the name's scan gives.
  Lexeme id = ScanIdent(name, pos, false, scratch);
  if (id.tok == Token::kIDENT) id.tok = Token::kBOUNDPARAM;
  // A bare name follows the "$" in the text; a decoded one is prefixed in the scratch.
  if (id.lit.data() == text_.data() + name) {
    id.lit = text_.substr(dollar, 1 + id.lit.size());
  } else if (id.lit.data() == scratch.data()) {
    scratch.insert(0, 1, '$');
    id.lit = scratch;
  } else {
    const std::string_view decoded = id.lit;
    scratch.assign(1, '$').append(decoded);
    id.lit = scratch;
  }
  id.pos = pos;
  return id;
}

Lexeme Scanner::ScanQuoted(std::string& scratch) {
  const Pos pos = cur_.Before();
  const char32_t q = Read(text_, cur_);
  LiteralBuilder lit(text_, cur_.off, scratch);
  for (;;) {
    SkipRun(text_, cur_, kPlainByte);
    const size_t at = cur_.off;
    const char32_t ch = ReadInto(text_, cur_, lit);
    if (ch == q) return {Token::kSTRING, pos, lit.Finish(at)};
    if (ch == kEnd) {
      past_end_ = true;
      return {Token::kBADSTRING, pos, lit.Finish(at)};
    }
    if (ch == '\n') return {Token::kBADSTRING, pos, lit.Finish(at)};
    if (ch != '\\') continue;
    Pos epos = cur_.Here();
    const char32_t e = Read(text_, cur_);
    switch (e) {
      case 'n':
        lit.Put(at, cur_.off, '\n');
        break;
      case '\\':
      case '"':
      case '\'':
        lit.Put(at, cur_.off, e);
        break;
      default:
        scratch.assign(1, '\\');
        if (e == kEnd) {
          epos = EndPos();
        } else {
          fmt::AppendRune(scratch, e);
        }
        return {Token::kBADESCAPE, epos, scratch};
    }
  }
}

Lexeme Scanner::ScanNumber(size_t begin, Pos pos) {
  const auto digits = [this] { SkipRun(text_, cur_, kDigitByte); };
  const auto lit = [&](size_t end) { return text_.substr(begin, end - begin); };
  cur_.off = begin;
  digits();
  const size_t int_end = cur_.off;
  if (cur_.off < text_.size() && text_[cur_.off] == '.') {
    ++cur_.off;
    if (cur_.off < text_.size() && Is(text_[cur_.off], kDigitByte)) {
      digits();
      return {Token::kNUMBER, pos, lit(cur_.off)};
    }
    // "1." is the number 1; the point is dropped.
    return {Token::kNUMBER, pos, lit(int_end)};
  }
  // The bytes of the unit character at `i` (letter, digit or "µ"), 0 when there is none.
  const auto unit = [this](size_t i) -> size_t {
    if (i >= text_.size()) return 0;
    if (Is(text_[i], kUnitByte)) return 1;
    return text_.substr(i, kMicro.size()) == kMicro ? kMicro.size() : 0;
  };
  size_t i = cur_.off;
  if (unit(i) == 0) return {Token::kINTEGER, pos, lit(i)};  // digits are all taken
  size_t micros = 0;
  while (const size_t w = unit(i)) {
    i += w;
    micros += w - 1;
  }
  cur_.off = i;
  cur_.col_base += micros;
  return {Token::kDURATIONVAL, pos, lit(i)};
}

Lexeme Scanner::ScanLineComment(Pos pos) {
  for (;;) {
    const char32_t ch = Read(text_, cur_);
    if (ch == '\n') break;
    if (ch == kEnd) {
      past_end_ = true;
      break;
    }
  }
  return {Token::kCOMMENT, pos, {}};
}

Lexeme Scanner::ScanBlockComment(Pos pos) {
  const size_t close = text_.find("*/", cur_.off);
  if (close == std::string_view::npos) {
    while (Read(text_, cur_) != kEnd) {
    }
    past_end_ = true;
    return {Token::kILLEGAL, pos, {}};
  }
  while (cur_.off < close + 2) Read(text_, cur_);
  return {Token::kCOMMENT, pos, {}};
}

Lexeme Scanner::ScanRegex(std::string& scratch) {
  const Pos pos = cur_.Before();
  const Lexeme bad{Token::kBADREGEX, pos, {}};
  if (Read(text_, cur_) != '/') return bad;
  LiteralBuilder lit(text_, cur_.off, scratch);
  for (;;) {
    SkipRun(text_, cur_, kPlainByte);
    const size_t at = cur_.off;
    const char32_t ch = ReadInto(text_, cur_, lit);
    if (ch == '/') return {Token::kREGEX, pos, lit.Finish(at)};
    if (ch == kEnd) {
      past_end_ = true;
      return bad;
    }
    if (ch == '\n') return bad;
    if (ch != '\\') continue;
    // Only "\/" is an escape; any other backslash stays, and the character after it is
    // read again as an ordinary one (so "\\" does not escape a backslash).
    if (cur_.off >= text_.size()) {
      past_end_ = true;
      return bad;
    }
    if (text_[cur_.off] == '/') {
      ++cur_.off;
      lit.Put(at, cur_.off, '/');
    }
  }
}

const Lexeme& BufScanner::Fill() {
  i_ = (i_ + 1) % kSize;
  Slot& slot = buf_[i_];
  // Constructed in place: a copy of the returned token as a whole would read it back
  // wider than the scanner's stores wrote it, and stall.
  new (&slot.lex) Lexeme(s_.Scan(slot.scratch));
  return slot.lex;
}

const Lexeme& BufScanner::ScanRegex() {
  if (n_ > 0) {
    --n_;
    return buf_[(i_ - n_ + kSize) % kSize].lex;
  }
  i_ = (i_ + 1) % kSize;
  Slot& slot = buf_[i_];
  slot.lex = s_.ScanRegex(slot.scratch);
  return slot.lex;
}

}  // namespace rivezara::rorozeze
