#include "rorozeze/regex_match.h"

#include <re2/re2.h>

#include <algorithm>
#include <utility>

#include "platform/fmt/utf8.h"
#include "rorozeze/expr.h"
#include "rorozeze/literal.h"
#include "rorozeze/regex.h"
#include "rorozeze/rewrite.h"
#include "rorozeze/token.h"

namespace rivezara::rorozeze {

namespace {

using Texts = std::vector<std::string>;
using Result = std::optional<Texts>;

constexpr size_t kMaxTexts = 100;
// Bounds the work on repeated counts ((ab){1000}{1000} and the like).
constexpr size_t kMaxBytes = size_t{64} << 10;
constexpr int kMaxDepth = 1000;
constexpr int kMaxRepeat = 1000;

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

bool IsHex(char32_t c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int HexValue(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  return static_cast<int>(c - 'A' + 10);
}

bool IsWordChar(char32_t c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// A recursive-descent reading of the pattern that yields, for each piece, the texts it
// matches, or nothing for a piece that matches anything else (which then spoils the whole).
// It reads only the forms it knows and gives up on any other, so a pattern it misreads
// is never rewritten.
class Analyser {
 public:
  explicit Analyser(std::string_view pattern) : rest_(pattern) {}

  Result Exact() {
    if (!BeginAnchor()) return std::nullopt;
    Texts body{""};
    bool any = false;
    while (!rest_.empty()) {
      if (EndAnchorAtEnd()) return any ? body : Texts{};  // ^$: the empty text only
      if (Peek() == '|' || Peek() == ')') return std::nullopt;
      Result atom = Atom(0);
      if (!atom) return std::nullopt;
      Result next = Concat(std::move(body), *atom);
      if (!next) return std::nullopt;
      body = std::move(*next);
      any = true;
    }
    return std::nullopt;  // no end anchor
  }

 private:
  char32_t Peek() const { return fmt::DecodeRune(rest_).rune; }
  char32_t Next() {
    const auto r = fmt::DecodeRune(rest_);
    rest_.remove_prefix(r.width);
    return r.rune;
  }
  bool Consume(std::string_view s) {
    if (rest_.substr(0, s.size()) != s) return false;
    rest_.remove_prefix(s.size());
    return true;
  }

  bool BeginAnchor() { return Consume("^") || Consume("\\A"); }
  // An end anchor that is the last thing in the pattern.
  bool EndAnchorAtEnd() const { return rest_ == "$" || rest_ == "\\z"; }

  // alternative ( "|" alternative )*, up to ")" or the end.
  Result Alternation(int depth) {
    Texts all;
    while (true) {
      Result alt = Concatenation(depth);
      if (!alt) return std::nullopt;
      all.insert(all.end(), std::make_move_iterator(alt->begin()),
                 std::make_move_iterator(alt->end()));
      if (all.size() > kMaxTexts) return std::nullopt;
      if (!Consume("|")) return all;
    }
  }

  // One or more atoms; an empty alternative matches the empty text only, which is no form
  // of this analysis.
  Result Concatenation(int depth) {
    Texts out{""};
    bool any = false;
    while (!rest_.empty() && Peek() != '|' && Peek() != ')') {
      Result atom = Atom(depth);
      if (!atom) return std::nullopt;
      Result next = Concat(std::move(out), *atom);
      if (!next) return std::nullopt;
      out = std::move(*next);
      any = true;
    }
    if (!any) return std::nullopt;
    return out;
  }

  // A literal, a class or a group, with an optional repetition of a fixed count.
  Result Atom(int depth) {
    if (depth >= kMaxDepth) return std::nullopt;
    Result base;
    const char32_t c = Next();
    switch (c) {
      case '(':
        base = Group(depth + 1);
        break;
      case '[':
        base = Class();
        break;
      case '\\': {
        auto lit = Escape();
        if (lit) base = Texts{Encode(*lit)};
        break;
      }
      case '.':
      case '^':
      case '$':
      case '*':
      case '+':
      case '?':
      case '{':
      case '}':
      case ')':
      case '|':
        return std::nullopt;
      default:
        base = Texts{Encode(c)};
    }
    if (!base) return std::nullopt;
    return Repeat(std::move(*base));
  }

  // After "(": (?:...) and the named groups (?P<name>...) hold an alternation; any other
  // "(?" sets flags (case folding among them), which this analysis does not follow.
  Result Group(int depth) {
    if (Consume("?")) {
      if (Consume(":")) {
        // non-capturing
      } else if (Consume("P<")) {
        const size_t end = rest_.find('>');
        if (end == std::string_view::npos) return std::nullopt;
        rest_.remove_prefix(end + 1);
      } else {
        return std::nullopt;
      }
    }
    Result inner = Alternation(depth);
    if (!inner || !Consume(")")) return std::nullopt;
    return inner;
  }

  // An escape after "\" that stands for one character: punctuation, the control escapes,
  // \xHH and \x{H...}. Class escapes (\d, \pN, ...), anchors and \Q...\E are not.
  std::optional<char32_t> Escape() {
    if (rest_.empty()) return std::nullopt;
    const char32_t c = Next();
    switch (c) {
      case 'n':
        return U'\n';
      case 't':
        return U'\t';
      case 'r':
        return U'\r';
      case 'f':
        return U'\f';
      case 'v':
        return U'\v';
      case 'a':
        return U'\a';
      case 'x':
        return HexEscape();
      default:
        if (c < 0x80 && !IsWordChar(c)) return c;
        return std::nullopt;
    }
  }

  std::optional<char32_t> HexEscape() {
    char32_t v = 0;
    if (Consume("{")) {
      int digits = 0;
      while (!rest_.empty() && IsHex(Peek())) {
        v = v * 16 + static_cast<char32_t>(HexValue(Next()));
        if (++digits > 6) return std::nullopt;
      }
      if (digits == 0 || !Consume("}")) return std::nullopt;
    } else {
      for (int i = 0; i < 2; ++i) {
        if (rest_.empty() || !IsHex(Peek())) return std::nullopt;
        v = v * 16 + static_cast<char32_t>(HexValue(Next()));
      }
    }
    if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return std::nullopt;
    return v;
  }

  // After "[": the characters of a class, ascending, when there are at most 100. Negated
  // classes match far more; POSIX and escape classes are not followed.
  Result Class() {
    if (Consume("^") || rest_.substr(0, 2) == "[:") return std::nullopt;
    std::vector<std::pair<char32_t, char32_t>> ranges;
    bool first = true;
    while (true) {
      if (rest_.empty()) return std::nullopt;
      if (!first && Consume("]")) break;
      auto lo = ClassChar();
      if (!lo) return std::nullopt;
      char32_t hi = *lo;
      if (rest_.size() >= 2 && rest_[0] == '-' && rest_[1] != ']') {
        rest_.remove_prefix(1);
        auto h = ClassChar();
        if (!h || *h < *lo) return std::nullopt;
        hi = *h;
      }
      ranges.emplace_back(*lo, hi);
      first = false;
    }
    std::sort(ranges.begin(), ranges.end());
    Texts out;
    char32_t next = 0;  // the first character not yet listed
    for (const auto& [lo, hi] : ranges) {
      for (char32_t ch = std::max(lo, next); ch <= hi; ++ch) {
        if (out.size() == kMaxTexts) return std::nullopt;
        out.push_back(Encode(ch));
      }
      next = std::max(next, static_cast<char32_t>(hi + 1));
    }
    return out;
  }

  std::optional<char32_t> ClassChar() {
    const char32_t c = Next();
    if (c == '\\') return Escape();
    if (c == '[') return std::nullopt;  // [[:alpha:]] and friends
    return c;
  }

  // {n} (also {n,n}, and the lazy {n}?) writes the piece out n times; any other repetition
  // matches an open set.
  Result Repeat(Texts base) {
    if (rest_.empty()) return base;
    const char32_t c = Peek();
    if (c == '*' || c == '+' || c == '?') return std::nullopt;
    if (c != '{') return base;
    rest_.remove_prefix(1);
    auto n = Count();
    if (!n) return std::nullopt;
    if (Consume(",")) {
      auto m = Count();
      if (!m || *m != *n) return std::nullopt;
    }
    if (!Consume("}")) return std::nullopt;
    Consume("?");
    if (!rest_.empty() && (Peek() == '*' || Peek() == '+' || Peek() == '?' || Peek() == '{')) {
      return std::nullopt;
    }
    if (*n == 0) return std::nullopt;  // matches the empty text only
    Texts out{""};
    for (int i = 0; i < *n; ++i) {
      Result next = Concat(std::move(out), base);
      if (!next) return std::nullopt;
      out = std::move(*next);
    }
    return out;
  }

  std::optional<int> Count() {
    int n = 0, digits = 0;
    while (!rest_.empty() && Peek() >= '0' && Peek() <= '9') {
      n = n * 10 + static_cast<int>(Next() - '0');
      if (++digits > 4) return std::nullopt;
    }
    if (digits == 0 || n > kMaxRepeat) return std::nullopt;
    return n;
  }

  static std::string Encode(char32_t c) {
    std::string s;
    fmt::AppendRune(s, c);
    return s;
  }

  std::string_view rest_;
};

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
  auto texts = Analyser(pattern).Exact();
  if (!texts) return std::nullopt;
  // The analyser reads a subset of the syntax; every text it lists must match in full.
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
