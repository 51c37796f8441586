#include "rorozeze/scanner.h"

#include <array>
#include <cstdint>

#include "platform/fmt/utf8.h"

namespace rivezara::rorozeze {
namespace {

constexpr char32_t kEnd = 0xFFFFFFFF;
constexpr char32_t kMicro = 0xB5;  // "µ", a duration unit

// Byte classes of the fast paths: runs of such bytes need no character-by-character read.
enum : uint8_t {
  kIdentByte = 1,  // letter, digit, "_"
  kPlainByte = 2,  // ASCII inside strings and regexes that needs no attention
};

constexpr std::array<uint8_t, 256> kByteClass = [] {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 128; ++c) {
    if (IsIdentChar(static_cast<char32_t>(c))) t[c] |= kIdentByte;
    if (c != '\\' && c != '\n' && c != '\r' && c != '\'' && c != '"' && c != '/')
      t[c] |= kPlainByte;
  }
  return t;
}();

bool IsWhitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool Is(char c, uint8_t cls) { return (kByteClass[static_cast<unsigned char>(c)] & cls) != 0; }

// Moves the cursor over the run of bytes of class `cls` (which holds no line end).
void SkipRun(std::string_view text, Cursor& c, uint8_t cls) {
  size_t i = c.off;
  while (i < text.size() && Is(text[i], cls)) ++i;
  c.col += static_cast<int>(i - c.off);
  c.off = i;
}

// Reads the character at `c` and moves past it: CR and CRLF read as one LF, an invalid byte
// as U+FFFD; kEnd at the end of input (the cursor then stays).
char32_t Read(std::string_view text, Cursor& c) {
  if (c.off >= text.size()) return kEnd;
  const auto b = static_cast<unsigned char>(text[c.off]);
  if (b < 0x80) {
    ++c.off;
    if (b == '\n' || b == '\r') {
      if (b == '\r' && c.off < text.size() && text[c.off] == '\n') ++c.off;
      c.prev_line_len = c.col;
      ++c.line;
      c.col = 0;
      return '\n';
    }
    ++c.col;
    return b;
  }
  const fmt::DecodedRune d = fmt::DecodeRune(text.substr(c.off));
  c.off += d.width;
  ++c.col;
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
  if (col > 0) return {line, col - 1};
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
  Cursor c = cur_;
  const char32_t ch = Read(text_, c);
  if (ch == kEnd) {
    past_end_ = true;
    return 0;
  }
  return ch;
}

Lexeme Scanner::Scan(std::string& scratch) {
  const Cursor start = cur_;
  if (cur_.off >= text_.size()) return {Token::kEOF, EndPos(), {}};
  const auto b = static_cast<unsigned char>(text_[cur_.off]);
  if (b >= 0x80) {
    Read(text_, cur_);
    return ScanIllegal(start, scratch);
  }
  if (IsIdentFirstChar(b)) {
    // A bare word, the most common token, without the detour through ScanIdent.
    SkipRun(text_, cur_, kIdentByte);
    if (cur_.off < text_.size() && text_[cur_.off] == '"') {
      cur_ = start;
      return ScanIdent(start, true, scratch);
    }
    if (cur_.off >= text_.size()) past_end_ = true;
    const std::string_view word = text_.substr(start.off, cur_.off - start.off);
    const Token t = Lookup(word);
    return {t, start.Here(), t == Token::kIDENT ? word : std::string_view()};
  }
  if (IsDigit(b)) return ScanNumber(start);
  if (b == '\n' || b == '\r') {
    Read(text_, cur_);
    return ScanWhitespace(start, scratch);
  }
  ++cur_.off;
  ++cur_.col;
  const auto accept = [this](char next) {
    if (cur_.off < text_.size() && text_[cur_.off] == next) {
      ++cur_.off;
      ++cur_.col;
      return true;
    }
    return false;
  };
  const auto op = [&start](Token t) { return Lexeme{t, start.Here(), {}}; };
  switch (b) {
    case ' ':
    case '\t':
      // Most whitespace is one blank between words.
      if (cur_.off < text_.size() && !IsWhitespace(text_[cur_.off])) {
        return {Token::kWS, start.Here(), text_.substr(start.off, 1)};
      }
      return ScanWhitespace(start, scratch);
    case '"':
      cur_ = start;
      return ScanIdent(start, true, scratch);
    case '\'':
      return ScanQuoted(start, scratch);
    case '$':
      return ScanBoundParam(start, scratch);
    case '!':
      if (accept('=')) return op(Token::kNEQ);
      if (accept('~')) return op(Token::kNEQREGEX);
      return {Token::kILLEGAL, start.Here(), "!"};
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
      if (accept('-')) return ScanLineComment(start);
      return op(Token::kSUB);
    case '.':
      if (cur_.off < text_.size() && IsDigit(static_cast<unsigned char>(text_[cur_.off]))) {
        return ScanNumber(start);
      }
      return op(Token::kDOT);
    case '/':
      if (accept('*')) return ScanBlockComment(start);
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
      return ScanIllegal(start, scratch);
  }
}

Lexeme Scanner::ScanIllegal(const Cursor& start, std::string& scratch) {
  std::string_view lit = text_.substr(start.off, cur_.off - start.off);
  if (lit.size() == 1 && static_cast<unsigned char>(lit[0]) >= 0x80) {
    scratch.clear();
    fmt::AppendRune(scratch, fmt::kRuneError);
    lit = scratch;
  }
  return {Token::kILLEGAL, start.Here(), lit};
}

Lexeme Scanner::ScanWhitespace(const Cursor& start, std::string& scratch) {
  bool cr = text_[start.off] == '\r';
  for (;;) {
    if (cur_.off >= text_.size()) {
      past_end_ = true;
      break;
    }
    const char c = text_[cur_.off];
    if (c == ' ' || c == '\t') {
      ++cur_.off;
      ++cur_.col;
    } else if (c == '\n' || c == '\r') {
      cr |= c == '\r';
      Read(text_, cur_);
    } else {
      break;
    }
  }
  const std::string_view run = text_.substr(start.off, cur_.off - start.off);
  if (!cr) return {Token::kWS, start.Here(), run};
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
  return {Token::kWS, start.Here(), scratch};
}

Lexeme Scanner::ScanIdent(const Cursor& start, bool lookup, std::string& scratch) {
  SkipRun(text_, cur_, kIdentByte);
  if (cur_.off >= text_.size()) {
    past_end_ = true;
  } else if (text_[cur_.off] == '"') {
    // A quoted part replaces the bare characters before it and ends the identifier.
    Lexeme q = ScanQuoted(cur_, scratch);
    if (q.tok != Token::kSTRING) return q;
    return {Token::kIDENT, start.Here(), q.lit};
  }
  const std::string_view text = text_.substr(start.off, cur_.off - start.off);
  if (lookup) {
    const Token t = Lookup(text);
    if (t != Token::kIDENT) return {t, start.Here(), {}};
  }
  return {Token::kIDENT, start.Here(), text};
}

Lexeme Scanner::ScanBoundParam(const Cursor& dollar, std::string& scratch) {
  const Cursor name = cur_;
  Lexeme id = ScanIdent(name, false, scratch);
  if (id.tok == Token::kIDENT) id.tok = Token::kBOUNDPARAM;
  // A bare name follows the "$" in the text; a decoded one is prefixed in the scratch.
  if (id.lit.data() == text_.data() + name.off) {
    id.lit = text_.substr(dollar.off, 1 + id.lit.size());
  } else if (id.lit.data() == scratch.data()) {
    scratch.insert(0, 1, '$');
    id.lit = scratch;
  } else {
    const std::string_view decoded = id.lit;
    scratch.assign("$").append(decoded);
    id.lit = scratch;
  }
  id.pos = dollar.Here();
  return id;
}

Lexeme Scanner::ScanQuoted(Cursor quote, std::string& scratch) {
  cur_ = quote;
  const char32_t q = Read(text_, cur_);
  const Pos pos = quote.Before();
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
    const Cursor escaped = cur_;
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
      default: {
        scratch.assign("\\");
        Pos epos = escaped.Here();
        if (e == kEnd) {
          epos = EndPos();
        } else {
          fmt::AppendRune(scratch, e);
        }
        return {Token::kBADESCAPE, epos, scratch};
      }
    }
  }
}

Lexeme Scanner::ScanNumber(const Cursor& start) {
  const auto digits = [this] {
    while (cur_.off < text_.size() && IsDigit(static_cast<unsigned char>(text_[cur_.off]))) {
      ++cur_.off;
      ++cur_.col;
    }
  };
  const auto lit = [&](size_t end) { return text_.substr(start.off, end - start.off); };
  cur_ = start;
  digits();
  const size_t int_end = cur_.off;
  if (cur_.off < text_.size() && text_[cur_.off] == '.') {
    ++cur_.off;
    ++cur_.col;
    if (cur_.off < text_.size() && IsDigit(static_cast<unsigned char>(text_[cur_.off]))) {
      digits();
      return {Token::kNUMBER, start.Here(), lit(cur_.off)};
    }
    // "1." is the number 1; the point is dropped.
    return {Token::kNUMBER, start.Here(), lit(int_end)};
  }
  Cursor c = cur_;
  const char32_t next = Read(text_, c);
  if (!IsLetter(next) && next != kMicro) return {Token::kINTEGER, start.Here(), lit(cur_.off)};
  for (;;) {
    cur_ = c;
    const char32_t ch = Read(text_, c);
    if (!IsLetter(ch) && !IsDigit(ch) && ch != kMicro) break;
  }
  return {Token::kDURATIONVAL, start.Here(), lit(cur_.off)};
}

Lexeme Scanner::ScanLineComment(const Cursor& start) {
  for (;;) {
    const char32_t ch = Read(text_, cur_);
    if (ch == '\n') break;
    if (ch == kEnd) {
      past_end_ = true;
      break;
    }
  }
  return {Token::kCOMMENT, start.Here(), {}};
}

Lexeme Scanner::ScanBlockComment(const Cursor& start) {
  const size_t close = text_.find("*/", cur_.off);
  if (close == std::string_view::npos) {
    while (Read(text_, cur_) != kEnd) {
    }
    past_end_ = true;
    return {Token::kILLEGAL, start.Here(), {}};
  }
  while (cur_.off < close + 2) Read(text_, cur_);
  return {Token::kCOMMENT, start.Here(), {}};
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
    const Cursor after = cur_;
    const char32_t e = Read(text_, cur_);
    if (e == kEnd) {
      past_end_ = true;
      return bad;
    }
    if (e == '/') {
      lit.Put(at, cur_.off, '/');
    } else {
      cur_ = after;
    }
  }
}

const Lexeme& BufScanner::Fill() {
  i_ = (i_ + 1) % kSize;
  Slot& slot = buf_[i_];
  slot.lex = s_.Scan(slot.scratch);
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
