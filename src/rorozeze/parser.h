// The recursive-descent parser of the query language.
//
// A Parser reads one text front to back, taking tokens from the token ring (scanner.h) with
// bound-parameter substitution, and builds syntax trees the caller then owns. Statement
// parsers in other files use the token access and the helpers below; statements are found
// through the keyword dispatch tree (language.h).
//
// Failures are errors::Error values: a ParseError payload (parse_error.h) when the fault has
// a position in the text, a plain text otherwise (bound parameters, durations). After a
// failure the parser is left wherever the failing helper stopped; discard it.
//
// Trees are bounded: an expression nested deeper than kMaxDepth levels (parentheses, signs,
// calls, operator chains, subqueries alike) fails with "expression too deeply nested: more
// than 1000 levels", so every recursive operation on a parsed tree is safe. The depth is
// that of the tree's printed text read back, so every admitted tree's text reads back too.
//
// A Parser belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors/result.h"
#include "rorozeze/expr.h"
#include "rorozeze/literal.h"
#include "rorozeze/node.h"
#include "rorozeze/params.h"
#include "rorozeze/scanner.h"
#include "rorozeze/statement.h"

namespace rivezara::rorozeze {

inline constexpr int kMaxDepth = 1000;

class Parser {
 public:
  // The parser keeps its own copy of the text.
  explicit Parser(std::string_view text);
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  // Binds the values (BindValue) for the placeholders read from now on; replaces any
  // earlier parameters.
  void SetParams(const Params& params);

  // Every statement of the text, separated by ";" (empty statements are skipped); text
  // that is only whitespace, comments and semicolons gives a query without statements.
  errors::Result<std::unique_ptr<Query>> ParseQuery();
  // One statement, through the dispatch tree; what follows it is not read.
  errors::Result<StatementPtr> ParseStatement();

  // One expression; the first token after it that is not an operator is pushed back.
  errors::Result<ExprPtr> ParseExpr();

  // Token access. A literal stays valid for three further scans (the ring's size).
  // The next token, with a bound placeholder replaced by its value's token and text; a
  // placeholder bound to an error value stays BOUNDPARAM with the error's text as literal.
  Lexeme Scan() { return Substitute(s_.Scan()); }
  // The next token read as a regular expression (unless one is pushed back).
  Lexeme ScanRegex();
  // Scan, skipping whitespace and comments.
  Lexeme ScanIgnoreWhitespace() {
    for (;;) {
      Lexeme t = Scan();
      if (t.tok != Token::kWS && t.tok != Token::kCOMMENT) return t;
    }
  }
  // Takes the next token (whitespace skipped) when it is `t`; otherwise pushes it back.
  bool Accept(Token t) {
    if (ScanIgnoreWhitespace().tok == t) return true;
    Unscan();
    return false;
  }
  // Skips one whitespace token, if one comes next.
  void ConsumeWhitespace();
  // Pushes back the last token taken; up to three in a row.
  void Unscan() { s_.Unscan(); }
  // The next raw character after everything scanned (pushed-back tokens included), not
  // consumed; 0 at the end of input.
  char32_t PeekRune() { return s_.Raw().PeekRune(); }

  // Helpers; each skips whitespace before its tokens.
  // An integer between min and max: "invalid value %d: must be %d <= n <= %d".
  errors::Result<int64_t> ParseInt(int64_t min, int64_t max);
  errors::Result<uint64_t> ParseUInt64();
  // A duration literal, or INF for 0.
  errors::Result<int64_t> ParseDuration();
  errors::Result<std::string> ParseIdent();
  // Identifiers separated by commas.
  errors::Result<std::vector<std::string>> ParseIdentList();
  // One to three dotted identifiers (db.rp.name): "db..m" gives db, "", m. A dot before "/"
  // or ":" is consumed and ends the list, the rest is left to the caller.
  errors::Result<std::vector<std::string>> ParseSegmentedIdents();
  errors::Result<std::string> ParseString();
  errors::Result<std::vector<std::string>> ParseStringList();
  // Exactly these tokens, in order.
  errors::Error ParseTokens(std::initializer_list<Token> tokens);

  // Expression parts.
  // name[::type]
  errors::Result<std::unique_ptr<VarRef>> ParseVarRef();
  // A regular expression if one comes next (a "/" or a placeholder bound to a regex), else
  // null; consumes nothing else but whitespace.
  errors::Result<std::unique_ptr<RegexLiteral>> ParseRegex();
  // The arguments and ")" of a call whose name and "(" were read.
  errors::Result<std::unique_ptr<Call>> ParseCall(std::string_view name);
  // EVERY d and/or FOR d after RESAMPLE, in nanoseconds (0 when not given).
  struct Resample {
    int64_t every = 0;
    int64_t for_ = 0;
  };
  errors::Result<Resample> ParseResample();

  // A nested statement (a subquery) counts one level of depth while it is parsed; Enter
  // fails when that crosses the limit, at `at`.
  errors::Error EnterNested(Pos at);
  void LeaveNested() { --base_depth_; }

 private:
  Lexeme Substitute(const Lexeme& t) const { return t.tok == Token::kBOUNDPARAM ? Bind(t) : t; }
  Lexeme Bind(const Lexeme& t) const;
  // The rest of a dotted name after its first segment.
  errors::Result<std::vector<std::string>> ParseSegmentedIdents(std::string first);
  // The parse functions report the depth of the tree they built.
  errors::Result<ExprPtr> ParseExpr(int* depth);
  errors::Result<ExprPtr> ParseUnaryExpr(int* depth);
  errors::Result<ExprPtr> ParseParen(Pos open, int* depth);
  errors::Result<ExprPtr> ParseSigned(Token sign, int* depth);
  errors::Result<ExprPtr> ParseWildcard();
  errors::Result<ExprPtr> ParseDistinct(int* depth);
  errors::Result<ExprPtr> ParseLiteral(const Lexeme& t);
  errors::Result<std::unique_ptr<Call>> ParseCall(std::string_view name, int* depth);
  // Fails when a tree of depth `depth` here would cross the limit.
  errors::Error CheckDepth(int depth, Pos at) const;

  std::string text_;
  BufScanner s_;
  std::map<std::string, BoundValue, std::less<>> params_;
  // Levels above the expression being parsed: open parentheses and calls (`nest_`), and
  // enclosing statements (`base_depth_`).
  int nest_ = 0;
  int base_depth_ = 0;
};

// A parser over `text`.
std::unique_ptr<Parser> NewParser(std::string_view text);

// One expression from a text; text after it is neither read nor rejected.
errors::Result<ExprPtr> ParseExpr(std::string_view text);
// Every statement of a text.
errors::Result<std::unique_ptr<Query>> ParseQuery(std::string_view text);
// One statement from a text; text after it is not read.
errors::Result<StatementPtr> ParseStatement(std::string_view text);

}  // namespace rivezara::rorozeze
