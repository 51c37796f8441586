/*
 * Supplies the parser's token substitution, statement loop, small value readers and depth check,
 * on which the statement parsers build. Tokens come from the scanner, and bound placeholders are
 * swapped for their values on the way, so the readers test only the resulting token type.
 * ParseQuery loops over the text and hands each statement to the dispatch tree through
 * ParseStatement. Readers consume the token they reject, so a caller that wants to try an
 * alternative must check before calling them.
 */
#include "rorozeze/parser.h"

#include <charconv>

#include "rorozeze/duration.h"
#include "rorozeze/language.h"
#include "rorozeze/parse_error.h"
#include "rorozeze/quote.h"

namespace rivezara::rorozeze {
// The scanner is built from the member copy, not the argument, so text_ must stay declared before
// s_.
Parser::Parser(std::string_view text) : text_(text), s_(text_) {}

std::unique_ptr<Parser> NewParser(std::string_view text) { return std::make_unique<Parser>(text); }

void Parser::SetParams(const Params& params) {
  params_.clear();
  for (const auto& [name, value] : params) params_.emplace(name, BindValue(value));
}

// Drops the placeholder's first character to get the lookup name, so a lone marker has no name and
// passes through. Unknown names also stay BOUNDPARAM and fail later where another token is
// expected. The result keeps the placeholder's position for error messages.
Lexeme Parser::Bind(const Lexeme& t) const {
  if (t.lit.size() < 2 || params_.empty()) return t;
  const auto it = params_.find(t.lit.substr(1));
  if (it == params_.end()) return t;
  return {it->second.TokenType(), t.pos, it->second.Text()};
}

Lexeme Parser::ScanRegex() { return Substitute(s_.ScanRegex()); }

void Parser::ConsumeWhitespace() {
  if (Scan().tok != Token::kWS) Unscan();
}

errors::Result<StatementPtr> Parser::ParseStatement() { return Language().Parse(*this); }

errors::Result<std::unique_ptr<Query>> Parser::ParseQuery() {
  auto q = std::make_unique<Query>();
  bool separated = true;  // by a ";" or the start of the text
  for (;;) {
    const Lexeme t = ScanIgnoreWhitespace();
    if (t.tok == Token::kEOF) return q;
    if (t.tok == Token::kSEMICOLON) {
      separated = true;
      continue;
    }
    if (!separated) return Expected(t, {";"});
    // ParseStatement must see the statement's first token itself, since the dispatch starts from
    // it.
    Unscan();
    RZ_ASSIGN_OR_RETURN(StatementPtr s, ParseStatement());
    q->statements->push_back(std::move(s));
    separated = false;
  }
}

errors::Result<int64_t> Parser::ParseInt(int64_t min, int64_t max) {
  const Lexeme t = ScanIgnoreWhitespace();
  if (t.tok != Token::kINTEGER) return Expected(t, {"integer"});
  int64_t v = 0;
  const auto [end, ec] = std::from_chars(t.lit.data(), t.lit.data() + t.lit.size(), v);
  // An overflow such as 9223372036854775808 sets ec; the end check rejects a literal that was only
  // partly numeric.
  if (ec != std::errc() || end != t.lit.data() + t.lit.size()) {
    return ParseErrorAt(::fmt::format("unable to parse integer {}: out of range", t.lit), t.pos);
  }
  if (v < min || v > max) {
    return ParseErrorAt(::fmt::format("invalid value {}: must be {} <= n <= {}", v, min, max),
                        t.pos);
  }
  return v;
}

errors::Result<uint64_t> Parser::ParseUInt64() {
  const Lexeme t = ScanIgnoreWhitespace();
  if (t.tok != Token::kINTEGER) return Expected(t, {"integer"});
  uint64_t v = 0;
  const auto [end, ec] = std::from_chars(t.lit.data(), t.lit.data() + t.lit.size(), v);
  if (ec != std::errc() || end != t.lit.data() + t.lit.size()) {
    return ParseErrorAt(::fmt::format("unable to parse unsigned integer {}: out of range", t.lit),
                        t.pos);
  }
  return v;
}

errors::Result<int64_t> Parser::ParseDuration() {
  const Lexeme t = ScanIgnoreWhitespace();
  if (t.tok == Token::kINF) return int64_t{0};
  if (t.tok != Token::kDURATIONVAL) return Expected(t, {"duration"});
  // Qualified because the member of the same name would hide the free function.
  auto d = rorozeze::ParseDuration(t.lit);
  if (!d.ok()) return ParseErrorAt(d.error().Text(), t.pos);
  return *d;
}

errors::Result<std::string> Parser::ParseIdent() {
  const Lexeme t = ScanIgnoreWhitespace();
  if (t.tok != Token::kIDENT) return Expected(t, {"identifier"});
  // Copied because the literal is only good for three further scans.
  return std::string(t.lit);
}

errors::Result<std::string> Parser::ParseString() {
  const Lexeme t = ScanIgnoreWhitespace();
  if (t.tok != Token::kSTRING) return Expected(t, {"string"});
  return std::string(t.lit);
}

namespace {

// `one` repeated over commas.
template <class One>
errors::Result<std::vector<std::string>> CommaList(Parser& p, One one) {
  std::vector<std::string> out;
  for (;;) {
    // An item is required after each comma, so an empty list or a trailing comma is an error.
    RZ_ASSIGN_OR_RETURN(std::string item, one());
    out.push_back(std::move(item));
    if (p.ScanIgnoreWhitespace().tok != Token::kCOMMA) {
      p.Unscan();
      return out;
    }
  }
}

}  // namespace

errors::Result<std::vector<std::string>> Parser::ParseIdentList() {
  return CommaList(*this, [this] { return ParseIdent(); });
}

errors::Result<std::vector<std::string>> Parser::ParseStringList() {
  return CommaList(*this, [this] { return ParseString(); });
}

errors::Result<std::vector<std::string>> Parser::ParseSegmentedIdents() {
  RZ_ASSIGN_OR_RETURN(std::string first, ParseIdent());
  return ParseSegmentedIdents(std::move(first));
}

errors::Result<std::vector<std::string>> Parser::ParseSegmentedIdents(std::string first) {
  std::vector<std::string> segs;
  segs.push_back(std::move(first));
  for (;;) {
    // Plain Scan, so a blank before a dot ends the name: "db .rp" yields only db.
    if (Scan().tok != Token::kDOT) {
      Unscan();
      break;
    }
    // Looks at the raw character because a "/" already taken as a token could not be reread as the
    // start of a regex.
    const char32_t next = PeekRune();
    if (next == '/' || next == ':') break;  // a regex or ":MEASUREMENT" follows
    if (next == '.') {
      // For "db..m" the first dot sees another dot and adds the empty segment; the second dot then
      // reads m.
      segs.emplace_back();
      continue;
    }
    RZ_ASSIGN_OR_RETURN(std::string seg, ParseIdent());
    segs.push_back(std::move(seg));
  }
  // Checked after the loop so that the message can quote the whole name; "a.b.c.d" has four
  // segments and fails.
  if (segs.size() > 3) {
    const std::vector<std::string_view> views(segs.begin(), segs.end());
    return ParseErrorAt("too many segments in " + QuoteIdent(views), Pos{});
  }
  return segs;
}

errors::Error Parser::ParseTokens(std::initializer_list<Token> tokens) {
  for (const Token want : tokens) {
    const Lexeme t = ScanIgnoreWhitespace();
    if (t.tok != want) return Expected(t, {std::string(String(want))});
  }
  return {};
}

// The level is counted even when the check fails. With the limit at 1000, the 999th nested
// statement still passes (999 + 1) and the 1000th fails.
errors::Error Parser::EnterNested(Pos at) {
  ++base_depth_;
  return CheckDepth(1, at);
}

errors::Error Parser::CheckDepth(int depth, Pos at) const {
  if (base_depth_ + depth <= kMaxDepth) return {};
  return ParseErrorAt(::fmt::format("expression too deeply nested: more than {} levels", kMaxDepth),
                      at);
}

// The temporary parser and its text are gone on return, so the tree must not point into either.
errors::Result<ExprPtr> ParseExpr(std::string_view text) { return Parser(text).ParseExpr(); }

errors::Result<std::unique_ptr<Query>> ParseQuery(std::string_view text) {
  return Parser(text).ParseQuery();
}

errors::Result<StatementPtr> ParseStatement(std::string_view text) {
  return Parser(text).ParseStatement();
}

}  // namespace rivezara::rorozeze
