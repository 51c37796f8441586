#include "rorozeze/regex_match.h"

#include <re2/re2.h>

#include <algorithm>
#include <span>
#include <utility>

#include "platform/fmt/utf8.h"
#include "rorozeze/expr.h"
#include "rorozeze/literal.h"
#include "rorozeze/regex.h"
#include "rorozeze/regex_syntax.h"
#include "rorozeze/rewrite.h"
#include "rorozeze/token.h"

namespace rivezara::rorozeze {

namespace {

using Texts = std::vector<std::string>;
using Result = std::optional<Texts>;

constexpr size_t kMaxTexts = 100;
// Bounds the work on repeated counts ((ab){1000}{1000} and the like).
constexpr size_t kMaxBytes = size_t{64} << 10;

std::string Encode(char32_t c) {
  std::string s;
  fmt::AppendRune(s, c);
  return s;
}

// P followed by S: one entry of S extends every entry of P; one entry of P is joined with
// every entry of S; otherwise every pair, P's order first, when there are at most 100.
Result Concat(Texts p, const Texts& s) {
  if (s.size() == 1) {
    for (auto& t : p) t += s[0];
  } else if (p.size() == 1) {
    Texts out;
    out.reserve(s.size());
    for (const auto& t : s) out.push_back(p[0] + t);
    p = std::move(out);
  } else {
    if (p.size() * s.size() > kMaxTexts) return std::nullopt;
    Texts out;
    out.reserve(p.size() * s.size());
    for (const auto& a : p) {
      for (const auto& b : s) out.push_back(a + b);
    }
    p = std::move(out);
  }
  size_t bytes = 0;
  for (const auto& t : p) bytes += t.size();
  if (bytes > kMaxBytes) return std::nullopt;
  return p;
}

// The texts a node matches, when they are a fixed list (at most 100 out of any class,
// product or alternation); nothing for a node that matches an open set, the empty text
// only, or nothing at all.
Result Listed(const RegexNode& n);

Result ClassTexts(const RegexNode& n) {
  if (!n.known) return std::nullopt;
  Texts out;
  for (const RuneRange r : n.ranges) {
    for (char32_t c = r.lo; c <= r.hi; ++c) {
      if (out.size() == kMaxTexts) return std::nullopt;
      out.push_back(Encode(c));
    }
  }
  if (out.empty()) return std::nullopt;  // a class with no member matches nothing
  return out;
}

Result ConcatTexts(std::span<const RegexNode> parts) {
  Texts out{""};
  for (const auto& part : parts) {
    Result s = Listed(part);
    if (!s) return std::nullopt;
    Result next = Concat(std::move(out), *s);
    if (!next) return std::nullopt;
    out = std::move(*next);
  }
  return out;
}

Result AlternateTexts(const std::vector<RegexNode>& alts) {
  Texts all;
  for (const auto& alt : alts) {
    Result t = Listed(alt);
    if (!t) return std::nullopt;
    all.insert(all.end(), std::make_move_iterator(t->begin()), std::make_move_iterator(t->end()));
    if (all.size() > kMaxTexts) return std::nullopt;
  }
  return all;
}

// x{n,m} as its counts written out, the fewest first. A count from zero (x{0}, x{0,m}) is
// an optional or empty piece, like x?; open counts match an open set.
Result RepeatTexts(const RegexNode& n) {
  if (n.min < 1 || n.max < n.min) return std::nullopt;
  Result base = Listed(n.subs[0]);
  if (!base) return std::nullopt;
  Texts power{""};
  for (int i = 0; i < n.min; ++i) {
    Result next = Concat(std::move(power), *base);
    if (!next) return std::nullopt;
    power = std::move(*next);
  }
  Texts all = power;
  size_t bytes = 0;
  for (int count = n.min; count < n.max; ++count) {
    Result next = Concat(std::move(power), *base);
    if (!next) return std::nullopt;
    power = std::move(*next);
    for (const auto& t : power) bytes += t.size();
    all.insert(all.end(), power.begin(), power.end());
    if (all.size() > kMaxTexts || bytes > kMaxBytes) return std::nullopt;
  }
  return all;
}

Result Listed(const RegexNode& n) {
  switch (n.op) {
    case RegexNode::Op::kLiteral:
      return Texts{Encode(n.rune)};
    case RegexNode::Op::kClass:
      return ClassTexts(n);
    case RegexNode::Op::kCapture:
      return Listed(n.subs[0]);
    case RegexNode::Op::kConcat:
      return ConcatTexts(n.subs);
    case RegexNode::Op::kAlternate:
      return AlternateTexts(n.subs);
    case RegexNode::Op::kRepeat:
      return RepeatTexts(n);
    case RegexNode::Op::kBeginText:
    case RegexNode::Op::kEndText:
    case RegexNode::Op::kOther:
      return std::nullopt;
  }
  return std::nullopt;
}

// The pattern's texts: it must read as ^ (or \A), a body, and $ (or \z) at the very end.
Result Exact(const RegexNode& top) {
  if (top.op != RegexNode::Op::kConcat) return std::nullopt;
  const auto& parts = top.subs;
  if (parts.front().op != RegexNode::Op::kBeginText || parts.back().op != RegexNode::Op::kEndText) {
    return std::nullopt;
  }
  if (parts.size() == 2) return Texts{};  // ^$: the empty text only
  return ConcatTexts(std::span(parts).subspan(1, parts.size() - 2));
}

// Whether a string literal of `t` prints as text that reads back as `t`: the scanner reads
// a carriage return as a line feed and a NUL as an illegal character, and string literals
// have no escape for either.
bool Printable(const std::string& t) {
  return t.find_first_of(std::string_view("\r\0", 2)) == std::string::npos;
}

// x = 't' (or x != 't'), with a copy of x.
ExprPtr Compare(Token op, const Expr& lhs, std::string text) {
  return std::make_unique<BinaryExpr>(op, lhs.Clone(),
                                      std::make_unique<StringLiteral>(std::move(text)));
}

ExprPtr RewriteComparison(ExprPtr e) {
  auto* b = e == nullptr ? nullptr : e->As<BinaryExpr>();
  if (b == nullptr || (b->op != Token::kEQREGEX && b->op != Token::kNEQREGEX)) return e;
  const auto* re = b->rhs == nullptr ? nullptr : b->rhs->As<RegexLiteral>();
  if (re == nullptr || re->val == nullptr || b->lhs == nullptr) return e;
  auto texts = MatchExactRegex(re->val->Pattern());
  if (!texts || !std::all_of(texts->begin(), texts->end(), Printable)) return e;
  const bool match = b->op == Token::kEQREGEX;
  const Token op = match ? Token::kEQ : Token::kNEQ;
  if (texts->size() <= 1) {
    b->op = op;
    b->rhs = std::make_unique<StringLiteral>(texts->empty() ? std::string() : (*texts)[0]);
    return e;
  }
  ExprPtr chain = Compare(op, *b->lhs, std::move((*texts)[0]));
  for (size_t i = 1; i < texts->size(); ++i) {
    chain = std::make_unique<BinaryExpr>(match ? Token::kOR : Token::kAND, std::move(chain),
                                         Compare(op, *b->lhs, std::move((*texts)[i])));
  }
  return std::make_unique<ParenExpr>(std::move(chain));
}

}  // namespace

std::optional<std::vector<std::string>> MatchExactRegex(std::string_view pattern) {
  auto re = Regex::Compile(pattern);
  if (!re.ok()) return std::nullopt;
  const auto tree = ParseRegexSyntax(pattern);
  if (!tree) return std::nullopt;
  auto texts = Exact(*tree);
  if (!texts) return std::nullopt;
  // A second line of defence against a misreading: every listed text must match in full.
  for (const auto& t : *texts) {
    if (!re2::RE2::FullMatch(t, (*re)->Re())) return std::nullopt;
  }
  return texts;
}

ExprPtr RewriteRegexConditions(ExprPtr condition) {
  ExprPtr out = RewriteExpr(std::move(condition), RewriteComparison);
  if (auto* p = out == nullptr ? nullptr : out->As<ParenExpr>()) return std::move(p->expr);
  return out;
}

}  // namespace rivezara::rorozeze
