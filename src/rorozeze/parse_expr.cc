// Expressions: precedence climbing over the binary operators, and the primaries.

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>

#include "rorozeze/duration.h"
#include "rorozeze/parse_error.h"
#include "rorozeze/parser.h"
#include "rorozeze/regex_cache.h"
#include "rorozeze/wrapping.h"

namespace rivezara::rorozeze {
namespace {

// Takes the compiled pattern from CompileCached and wraps it in a literal. A pattern that does not
// compile keeps the compiler's text but gains the position at, so the message points into the
// query.
errors::Result<std::unique_ptr<RegexLiteral>> CompileAt(std::string_view pattern, Pos at) {
  auto re = CompileCached(pattern);
  if (!re.ok()) return ParseErrorAt(re.error().Text(), at);
  return std::make_unique<RegexLiteral>(std::move(*re));
}

// Succeeds only when the whole text is one number that fits Int. from_chars stops at the first
// character it can't use, so "12x" would pass as 12 without the check on end; an overflow shows in
// ec.
template <class Int>
bool ReadInt(std::string_view s, Int& out) {
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size();
}

// A float in the forms the scanner and NumberValue produce ("1.5", ".5", "+Inf", "NaN").
bool ReadFloat(std::string_view s, double& out) {
  // from_chars accepts a leading minus but not a plus, so "+Inf" has to lose its sign first.
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size();
}

}  // namespace

errors::Result<ExprPtr> Parser::ParseExpr() {
  int depth = 0;
  return ParseExpr(&depth);
}

// Reads operands and operators left to right, hanging each new operator into the tree built so
// far. For a + b * c, "+" becomes the root, then "*" takes b out of the root's right slot and puts
// b * c there, for a depth of 3. A following "- d" has the precedence of "+", so it takes the
// whole tree as its left operand and the depth becomes 4.
errors::Result<ExprPtr> Parser::ParseExpr(int* depth) {
  int tail_depth = 0;
  RZ_ASSIGN_OR_RETURN(ExprPtr root, ParseUnaryExpr(&tail_depth));
  // The right spine of binary nodes built here, root first. Each holds an operator of
  // higher precedence than the one above it, so it is at most five long; a new operator
  // goes below every node of lower precedence, which makes equal precedences associate to
  // the left and never enters a parenthesised expression or a signed operand.
  struct Link {
    BinaryExpr* node;
    int lhs_depth;
  };
  std::array<Link, 8> spine{};
  size_t n = 0;
  for (;;) {
    const Lexeme t = ScanIgnoreWhitespace();
    // The token that ends the expression goes back, since it belongs to the caller: a comma, a
    // closing bracket or the next clause.
    if (!IsOperator(t.tok)) {
      Unscan();
      break;
    }
    const Token op = t.tok;
    const Pos op_pos = t.pos;
    ExprPtr rhs;
    int rhs_depth = 1;
    if (IsRegexOp(op)) {
      RZ_ASSIGN_OR_RETURN(auto re, ParseRegex());
      // A null result means no regex comes next. ParseRegex has already stepped over the blanks,
      // so a plain Scan reports the offending token and not the whitespace before it.
      if (re == nullptr) return Expected(Scan(), {"regex"});
      rhs = std::move(re);
    } else {
      RZ_ASSIGN_OR_RETURN(rhs, ParseUnaryExpr(&rhs_depth));
      // A signed operand (-b, read as -1 * b) on the right of * / % & prints in brackets,
      // which read back as one more level: counting it here keeps every admitted tree's
      // text within the limit too.
      if (rhs->Is<BinaryExpr>() && Precedence(op) >= Precedence(Token::kMUL)) ++rhs_depth;
    }
    size_t k = 0;
    while (k < n && Precedence(spine[k].node->op) < Precedence(op)) ++k;
    // The depth of the subtree that moves down to become the new node's left operand.
    int moved_depth = tail_depth;
    // Folds the levels from the bottom of the spine up to k. With a + b * c on the spine and "-"
    // arriving, k is 0: the tail 1 gives 2 at "*" and 3 at "+".
    for (size_t i = n; i > k; --i) moved_depth = 1 + std::max(spine[i - 1].lhs_depth, moved_depth);
    // The owning pointer the new node replaces: the root, or the right operand of the last node
    // with lower precedence. Its old content must be moved into the new node before the slot is
    // overwritten.
    ExprPtr& slot = k == 0 ? root : spine[k - 1].node->rhs;
    auto node = std::make_unique<BinaryExpr>(op, std::move(slot), std::move(rhs));
    // The raw pointer stays valid when node is moved into the slot, because moving a unique_ptr
    // does not move the object it owns.
    spine[k] = {node.get(), moved_depth};
    slot = std::move(node);
    // Nodes formerly at k and below now sit inside the new node's left operand, so they leave the
    // spine.
    n = k + 1;
    tail_depth = rhs_depth;
    int total = tail_depth;
    for (size_t i = n; i > 0; --i) total = 1 + std::max(spine[i - 1].lhs_depth, total);
    // Checked after each operator and not just at the end: every further term of a + b + c + ...
    // adds a level on the left, so a long chain stops at the operator that goes too deep.
    RZ_RETURN_IF_ERROR(CheckDepth(total, op_pos));
  }
  int total = tail_depth;
  for (size_t i = n; i > 0; --i) total = 1 + std::max(spine[i - 1].lhs_depth, total);
  *depth = total;
  return root;
}

// Reads one operand without any binary operator after it. The depth starts at 1, which is right
// for the leaves; the branches that build a nested node are handed the pointer and overwrite it.
errors::Result<ExprPtr> Parser::ParseUnaryExpr(int* depth) {
  *depth = 1;
  const Lexeme t = ScanIgnoreWhitespace();
  switch (t.tok) {
    case Token::kLPAREN:
      return ParseParen(t.pos, depth);
    case Token::kIDENT: {
      const std::string name(t.lit);
      // Scan does not skip blanks, so the bracket must touch the name: mean(v) is a call, while in
      // mean (v) the name is read as a reference.
      if (Scan().tok == Token::kLPAREN) {
        RZ_ASSIGN_OR_RETURN(auto call, ParseCall(name, depth));
        return ExprPtr(std::move(call));
      }
      // Two steps back, over the token after the name and the name itself, because ParseVarRef
      // reads the reference from its start.
      Unscan();
      Unscan();
      RZ_ASSIGN_OR_RETURN(auto ref, ParseVarRef());
      return ExprPtr(std::move(ref));
    }
    case Token::kBOUNDPARAM: {
      // A placeholder left unreplaced; a bound error's text never begins with "$".
      if (t.lit.empty() || t.lit[0] != '$') return errors::Error::New(std::string(t.lit));
      if (t.lit.size() == 1) return errors::Error::New("empty bound parameter");
      // An unreplaced $n reports "missing parameter: n"; a lone "$" was handled above, so the name
      // is not empty here.
      return errors::Errorf("missing parameter: {}", t.lit.substr(1));
    }
    case Token::kADD:
    case Token::kSUB:
      return ParseSigned(t.tok, depth);
    case Token::kMUL:
      return ParseWildcard();
    case Token::kDISTINCT:
      return ParseDistinct(depth);
    default:
      return ParseLiteral(t);
  }
}

errors::Result<ExprPtr> Parser::ParseLiteral(const Lexeme& t) {
  switch (t.tok) {
    case Token::kNUMBER: {
      double v = 0;
      if (!ReadFloat(t.lit, v)) return ParseErrorAt("unable to parse number", t.pos);
      return ExprPtr(std::make_unique<NumberLiteral>(v));
    }
    case Token::kINTEGER: {
      int64_t i = 0;
      // The signed reading comes first, so 9223372036854775807 is an IntegerLiteral,
      // 9223372036854775808 becomes an UnsignedLiteral, and 18446744073709551616 fits neither and
      // is an error.
      if (ReadInt(t.lit, i)) return ExprPtr(std::make_unique<IntegerLiteral>(i));
      uint64_t u = 0;
      if (ReadInt(t.lit, u)) return ExprPtr(std::make_unique<UnsignedLiteral>(u));
      return ParseErrorAt("unable to parse integer", t.pos);
    }
    case Token::kDURATIONVAL: {
      RZ_ASSIGN_OR_RETURN(int64_t d, rorozeze::ParseDuration(t.lit));
      return ExprPtr(std::make_unique<DurationLiteral>(d));
    }
    case Token::kSTRING:
      return ExprPtr(std::make_unique<StringLiteral>(std::string(t.lit)));
    case Token::kTRUE:
    case Token::kFALSE:
      return ExprPtr(std::make_unique<BooleanLiteral>(t.tok == Token::kTRUE));
    case Token::kREGEX: {
      RZ_ASSIGN_OR_RETURN(auto re, CompileAt(t.lit, t.pos));
      return ExprPtr(std::move(re));
    }
    default:
      return Expected(t, {"identifier", "string", "number", "bool"});
  }
}

// Called with "(" already read. The limit is applied twice: on the way in by nesting, which bounds
// the recursion, and on the way out by the real depth of the content.
errors::Result<ExprPtr> Parser::ParseParen(Pos open, int* depth) {
  ++nest_;
  // Inside n open brackets or calls the tree will be at least n + 1 deep: "((" gives 2 + 1 = 3
  // before anything else is read. A long run of "(" is thus refused while the call stack is still
  // short.
  RZ_RETURN_IF_ERROR(CheckDepth(nest_ + 1, open));
  int inner = 0;
  RZ_ASSIGN_OR_RETURN(ExprPtr e, ParseExpr(&inner));
  --nest_;
  const Lexeme close = ScanIgnoreWhitespace();
  if (close.tok != Token::kRPAREN) return Expected(close, {")"});
  *depth = inner + 1;
  // The content can be deeper than the nesting shows: (a + b) has an inner depth of 2 and so a
  // depth of 3.
  RZ_RETURN_IF_ERROR(CheckDepth(*depth, close.pos));
  return ExprPtr(std::make_unique<ParenExpr>(std::move(e)));
}

// Folds the sign into a literal where it can and otherwise multiplies by 1 or -1. A second sign is
// not among the accepted tokens, so +-1 is an error.
errors::Result<ExprPtr> Parser::ParseSigned(Token sign, int* depth) {
  const Lexeme next = ScanIgnoreWhitespace();
  switch (next.tok) {
    case Token::kIDENT:
    case Token::kNUMBER:
    case Token::kINTEGER:
    case Token::kDURATIONVAL:
    case Token::kLPAREN:
      break;
    default:
      return Expected(next, {"identifier", "number", "duration", "("});
  }
  const bool minus = sign == Token::kSUB;
  if (next.tok == Token::kDURATIONVAL && minus) {
    // Read with its sign: the magnitude of the lowest duration has no positive value.
    std::string text(1, '-');
    text += next.lit;
    RZ_ASSIGN_OR_RETURN(int64_t d, rorozeze::ParseDuration(text));
    return ExprPtr(std::make_unique<DurationLiteral>(d));
  }
  Unscan();
  int inner = 0;
  // Reads a single operand, so the sign binds tighter than a binary operator: -a * b is (-1 * a) *
  // b.
  RZ_ASSIGN_OR_RETURN(ExprPtr e, ParseUnaryExpr(&inner));
  *depth = inner;
  if (auto* num = e->As<NumberLiteral>()) {
    if (minus) num->val = -num->val;
    return e;
  }
  if (auto* i = e->As<IntegerLiteral>()) {
    // Goes through WrapSub because plain negation of the lowest int64 is undefined behaviour in
    // C++.
    if (minus) i->val = WrapSub(0, i->val);
    return e;
  }
  if (e->Is<DurationLiteral>()) return e;  // a "+" sign: a "-" is read above
  if (auto* u = e->As<UnsignedLiteral>()) {
    if (!minus) return e;
    constexpr uint64_t kLowest = uint64_t{1} << 63;
    // The magnitude 9223372036854775808 does not fit int64 and so arrives unsigned, yet with its
    // minus it is exactly the lowest int64. One more, 9223372036854775809, has no signed value and
    // is refused.
    if (u->val == kLowest) {
      return ExprPtr(std::make_unique<IntegerLiteral>(std::numeric_limits<int64_t>::min()));
    }
    return errors::Errorf("constant -{} underflows int64", u->val);
  }
  *depth = inner + 1;
  // References, calls and brackets end up here: -a is kept as -1 * a and +a as 1 * a, hence the
  // extra level.
  RZ_RETURN_IF_ERROR(CheckDepth(*depth, next.pos));
  return ExprPtr(std::make_unique<BinaryExpr>(
      Token::kMUL, std::make_unique<IntegerLiteral>(minus ? -1 : 1), std::move(e)));
}

// The "*" is already read. A type must follow without blanks, as in *::field or *::tag; otherwise
// the token goes back and the wildcard carries no type.
errors::Result<ExprPtr> Parser::ParseWildcard() {
  if (Scan().tok != Token::kDOUBLECOLON) {
    Unscan();
    return ExprPtr(std::make_unique<Wildcard>());
  }
  const Lexeme t = Scan();
  if (t.tok != Token::kFIELD && t.tok != Token::kTAG) return Expected(t, {"field", "tag"});
  return ExprPtr(std::make_unique<Wildcard>(t.tok));
}

// Two forms give two node types: distinct(v) is a Call, which makes a SELECT non-raw, while
// DISTINCT v is a Distinct node. The second form needs a blank after the keyword.
errors::Result<ExprPtr> Parser::ParseDistinct(int* depth) {
  const Lexeme t = Scan();
  if (t.tok == Token::kLPAREN) {
    RZ_ASSIGN_OR_RETURN(auto call, ParseCall("distinct", depth));
    return ExprPtr(std::move(call));
  }
  if (t.tok != Token::kWS) return Expected(t, {"(", "identifier"});
  const Lexeme name = ScanIgnoreWhitespace();
  if (name.tok != Token::kIDENT) return Expected(name, {"identifier"});
  return ExprPtr(std::make_unique<Distinct>(std::string(name.lit)));
}

errors::Result<std::unique_ptr<VarRef>> Parser::ParseVarRef() {
  RZ_ASSIGN_OR_RETURN(std::string val, ParseIdent());
  // Most references are one plain name; only a dotted one needs the segment list.
  if (Scan().tok == Token::kDOT) {
    Unscan();
    RZ_ASSIGN_OR_RETURN(std::vector<std::string> segs, ParseSegmentedIdents(std::move(val)));
    val = std::move(segs[0]);
    // The parts are joined into one name, so a.b.c is stored as the single string "a.b.c".
    for (size_t i = 1; i < segs.size(); ++i) val.append(".").append(segs[i]);
  } else {
    Unscan();
  }
  DataType type = DataType::Unknown;
  if (Scan().tok != Token::kDOUBLECOLON) {
    Unscan();
  } else {
    const Lexeme t = Scan();
    if (t.tok == Token::kFIELD) {
      type = DataType::AnyField;
    } else if (t.tok == Token::kTAG) {
      type = DataType::Tag;
    } else if (t.tok == Token::kIDENT) {
      static constexpr std::array<std::pair<std::string_view, DataType>, 5> kCasts = {{
          {"float", DataType::Float},
          {"integer", DataType::Integer},
          {"unsigned", DataType::Unsigned},
          {"string", DataType::String},
          {"boolean", DataType::Boolean},
      }};
      std::string lower(t.lit);
      // Sets the bit that separates ASCII capitals from small letters ('F' 0x46 becomes 'f' 0x66),
      // so ::FLOAT and ::float name the same type.
      for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c | 0x20 : c);
      const auto it = std::find_if(kCasts.begin(), kCasts.end(),
                                   [&](const auto& c) { return c.first == lower; });
      if (it == kCasts.end()) {
        return Expected(t, {"float", "integer", "unsigned", "string", "boolean", "field", "tag"});
      }
      type = it->second;
    } else {
      return Expected(t, {"float", "integer", "string", "boolean", "field", "tag"});
    }
  }
  return std::make_unique<VarRef>(std::move(val), type);
}

// Looks at characters before tokens, because the ordinary scan would take "/" for a division. Null
// without an error means no regex is next, which lets ParseCall try an expression instead.
errors::Result<std::unique_ptr<RegexLiteral>> Parser::ParseRegex() {
  char32_t next = PeekRune();
  if (next == ' ' || next == '\t' || next == '\n') {
    ConsumeWhitespace();
    next = PeekRune();
  }
  if (next == '$') {
    const Lexeme t = Scan();
    // A bound parameter may stand for a regex. The token is read to learn its kind and put back
    // either way, for ScanRegex or for the caller.
    Unscan();
    if (t.tok != Token::kREGEX) return std::unique_ptr<RegexLiteral>();
  } else if (next != '/') {
    return std::unique_ptr<RegexLiteral>();
  }
  const Lexeme t = ScanRegex();
  switch (t.tok) {
    case Token::kREGEX:
      return CompileAt(t.lit, t.pos);
    case Token::kBADESCAPE:
      return ParseErrorAt(::fmt::format("bad escape: {}", t.lit), t.pos);
    case Token::kBADREGEX:
      return ParseErrorAt(::fmt::format("bad regex: {}", t.lit), t.pos);
    default:
      return Expected(t, {"regex"});
  }
}

errors::Result<std::unique_ptr<Call>> Parser::ParseCall(std::string_view name) {
  int depth = 0;
  return ParseCall(name, &depth);
}

// Called with the name and "(" already read. The name is stored in lower case, so MEAN(v) and
// mean(v) give the same call.
errors::Result<std::unique_ptr<Call>> Parser::ParseCall(std::string_view name, int* depth) {
  auto call = std::make_unique<Call>(std::string(name));
  for (char& c : call->name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c | 0x20 : c);
  ++nest_;
  RZ_RETURN_IF_ERROR(CheckDepth(nest_ + 1, s_.Curr().pos));
  int args_depth = 0;
  // One argument: a regex if one comes next, else an expression.
  const auto argument = [&](bool first) -> errors::Error {
    auto re = ParseRegex();
    if (!re.ok()) return re.error();
    if (*re != nullptr) {
      call->args.push_back(std::move(*re));
      args_depth = std::max(args_depth, 1);
      return {};
    }
    if (first) {
      // Just the first argument may be missing. For now() the closing bracket is consumed here and
      // args stays empty, which is why the code below looks for ")" only when there are arguments.
      if (Scan().tok == Token::kRPAREN) return {};
      Unscan();
    }
    int d = 0;
    auto e = ParseExpr(&d);
    if (!e.ok()) return e.error();
    call->args.push_back(std::move(*e));
    args_depth = std::max(args_depth, d);
    return {};
  };
  RZ_RETURN_IF_ERROR(argument(true));
  if (!call->args.empty()) {
    Lexeme t = ScanIgnoreWhitespace();
    while (t.tok == Token::kCOMMA) {
      RZ_RETURN_IF_ERROR(argument(false));
      t = ScanIgnoreWhitespace();
    }
    Unscan();
    t = Scan();
    if (t.tok != Token::kRPAREN) return Expected(t, {")"});
  }
  --nest_;
  *depth = args_depth + 1;
  // A call is one level above its deepest argument: now() has depth 1, f(a + b) has 2 + 1 = 3.
  RZ_RETURN_IF_ERROR(CheckDepth(*depth, s_.Curr().pos));
  return call;
}

// Reads EVERY and then FOR, each optional but in that order, and at least one is required. Zero
// marks a clause as not given, so a clause that gives a zero duration does not satisfy the check
// at the end.
errors::Result<Parser::Resample> Parser::ParseResample() {
  Resample r;
  const auto clause = [this](Token keyword, int64_t& out) -> errors::Error {
    if (ScanIgnoreWhitespace().tok != keyword) {
      Unscan();
      return {};
    }
    const Lexeme t = ScanIgnoreWhitespace();
    if (t.tok != Token::kDURATIONVAL) return Expected(t, {"duration"});
    auto d = rorozeze::ParseDuration(t.lit);
    if (!d.ok()) return ParseErrorAt(d.error().Text(), t.pos);
    out = *d;
    return {};
  };
  RZ_RETURN_IF_ERROR(clause(Token::kEVERY, r.every));
  RZ_RETURN_IF_ERROR(clause(Token::kFOR, r.for_));
  if (r.every == 0 && r.for_ == 0) return Expected(ScanIgnoreWhitespace(), {"EVERY", "FOR"});
  return r;
}

}  // namespace rivezara::rorozeze
