#include "rorozeze/regex_syntax.h"

#include <algorithm>
#include <string>
#include <utility>

#include "platform/fmt/utf8.h"

namespace rivezara::rorozeze {
namespace {

using Op = RegexNode::Op;
using Node = RegexNode;
using Nodes = std::vector<Node>;

constexpr char32_t kMaxRune = 0x10FFFF;
// Groups nested deeper are not read: no tag pattern needs them, and each level costs stack.
constexpr int kMaxDepth = 100;

bool IsSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }
bool IsDigit(char32_t c) { return c >= '0' && c <= '9'; }
bool IsOctal(char32_t c) { return c >= '0' && c <= '7'; }
bool IsAlpha(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsHex(char32_t c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

char32_t HexValue(char32_t c) {
  if (IsDigit(c)) return c - '0';
  return (c | 0x20) - 'a' + 10;
}

Node Other() { return Node{}; }

Node Leaf(Op op) {
  Node n;
  n.op = op;
  return n;
}

Node Literal(char32_t c) {
  if (IsSurrogate(c)) return Other();
  Node n = Leaf(Op::kLiteral);
  n.rune = c;
  return n;
}

// Sorts and merges `r`.
Node Class(RuneRanges r, bool known) {
  std::sort(r.begin(), r.end(), [](RuneRange a, RuneRange b) { return a.lo < b.lo; });
  RuneRanges merged;
  for (const RuneRange x : r) {
    if (!merged.empty() && x.lo <= merged.back().hi + 1) {
      merged.back().hi = std::max(merged.back().hi, x.hi);
    } else {
      merged.push_back(x);
    }
  }
  Node n = Leaf(Op::kClass);
  n.ranges = std::move(merged);
  n.known = known;
  return n;
}

RuneRanges Complement(const RuneRanges& r) {
  RuneRanges out;
  char32_t next = 0;
  for (const RuneRange x : r) {
    if (x.lo > next) out.push_back({next, x.lo - 1});
    next = x.hi + 1;
  }
  if (next <= kMaxRune) out.push_back({next, kMaxRune});
  return out;
}

// A class as written, with its negation taken: one holding a surrogate is not listed (the
// matcher matches their three-byte forms, which no listed text would carry).
Node Finished(Node n) {
  for (const RuneRange x : n.ranges) {
    if (x.lo <= 0xDFFF && x.hi >= 0xD800) n.known = false;
  }
  return n;
}

bool ClassLike(const Node& n) { return n.op == Op::kLiteral || n.op == Op::kClass; }

// Folds alts[from..], a run of single characters and classes, into one class when it holds
// two or more. The matcher's parser merges them one "|" at a time; one sort of the whole
// run gives the same class without sorting what was merged before at every "|".
void MergeRun(Nodes& alts, size_t from) {
  if (alts.size() - from < 2) return;
  RuneRanges r;
  bool known = true;
  for (size_t i = from; i < alts.size(); ++i) {
    const Node& alt = alts[i];
    if (alt.op == Op::kLiteral) {
      r.push_back({alt.rune, alt.rune});
    } else {
      r.insert(r.end(), alt.ranges.begin(), alt.ranges.end());
    }
    known = known && alt.known;
  }
  alts.resize(from);
  alts.push_back(Class(std::move(r), known));
}

struct Flags {
  bool fold = false;       // i
  bool multiline = false;  // m
};

class Parser {
 public:
  explicit Parser(std::string_view pattern) : rest_(pattern) {}

  std::optional<Node> Whole() {
    auto n = Alternation(0);
    if (!n || !rest_.empty()) return std::nullopt;
    return n;
  }

 private:
  bool Empty() const { return rest_.empty(); }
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

  // alternative ( "|" alternative )*, up to ")" or the end. Single characters and classes
  // next to each other merge, as the matcher's parser merges them.
  std::optional<Node> Alternation(int depth) {
    Nodes alts;
    size_t run = 0;  // where the trailing run of single characters and classes begins
    while (true) {
      auto alt = Concatenation(depth);
      if (!alt) return std::nullopt;
      if (!ClassLike(*alt)) {
        MergeRun(alts, run);
        run = alts.size() + 1;
      }
      alts.push_back(std::move(*alt));
      if (!Consume("|")) break;
    }
    MergeRun(alts, run);
    if (alts.size() == 1) return std::move(alts[0]);
    Node n = Leaf(Op::kAlternate);
    n.subs = std::move(alts);
    return n;
  }

  // Pieces up to "|", ")" or the end; none is the empty match.
  std::optional<Node> Concatenation(int depth) {
    Nodes items;
    while (!Empty() && Peek() != '|' && Peek() != ')') {
      const size_t before = items.size();
      bool can_repeat = true;
      if (!Piece(depth, items, can_repeat)) return std::nullopt;
      if (!Repetition(items, before, can_repeat)) return std::nullopt;
      // A non-capturing group that no operator follows dissolves into this concatenation.
      if (items.size() > before && items.back().op == Op::kConcat) {
        Node group = std::move(items.back());
        items.pop_back();
        for (auto& sub : group.subs) items.push_back(std::move(sub));
      }
    }
    if (items.empty()) return Other();
    if (items.size() == 1) return std::move(items[0]);
    Node n = Leaf(Op::kConcat);
    n.subs = std::move(items);
    return n;
  }

  // An operator after the last piece: *, +, ?, {n}, {n,} or {n,m}, each maybe followed by
  // the lazy "?". The matcher refuses a second operator; a brace that starts no count is a
  // literal, which the next piece reads.
  bool Repetition(Nodes& items, size_t before, bool can_repeat) {
    if (Empty()) return true;
    int min = 0, max = 0;
    switch (Peek()) {
      case '*':
        rest_.remove_prefix(1);
        max = -1;
        break;
      case '+':
        rest_.remove_prefix(1);
        min = 1;
        max = -1;
        break;
      case '?':
        rest_.remove_prefix(1);
        max = 1;
        break;
      case '{':
        if (!Count(min, max)) return true;
        break;
      default:
        return true;
    }
    // An operator after a flag group or an empty quote applies to an earlier piece.
    if (!can_repeat || items.size() == before) return false;
    Consume("?");
    Node n = Leaf(Op::kRepeat);
    n.min = min;
    n.max = max;
    n.subs.push_back(std::move(items.back()));
    items.back() = std::move(n);
    return true;
  }

  // {n}, {n,} or {n,m}, as the matcher counts: decimal without leading zeros, at most nine
  // digits; anything else leaves the text alone.
  bool Count(int& min, int& max) {
    std::string_view s = rest_.substr(1);
    auto integer = [&s](int& n) {
      if (s.empty() || !IsDigit(static_cast<unsigned char>(s[0]))) return false;
      if (s.size() >= 2 && s[0] == '0' && IsDigit(static_cast<unsigned char>(s[1]))) return false;
      n = 0;
      while (!s.empty() && IsDigit(static_cast<unsigned char>(s[0]))) {
        if (n >= 100000000) return false;
        n = n * 10 + (s[0] - '0');
        s.remove_prefix(1);
      }
      return true;
    };
    if (!integer(min) || s.empty()) return false;
    max = min;
    if (s[0] == ',') {
      s.remove_prefix(1);
      if (s.empty()) return false;
      if (s[0] == '}') {
        max = -1;
      } else if (!integer(max)) {
        return false;
      }
    }
    if (s.empty() || s[0] != '}') return false;
    rest_ = s.substr(1);
    return true;
  }

  // One piece into `items`: mostly one node; a quote gives one per character and a flag
  // group none.
  bool Piece(int depth, Nodes& items, bool& can_repeat) {
    if (depth > kMaxDepth) return false;
    if (Peek() == '{') {
      int min, max;
      if (Count(min, max)) return false;  // a count with nothing before it
      rest_.remove_prefix(1);
      items.push_back(Folded(Literal('{')));
      return true;
    }
    const char32_t c = Next();
    switch (c) {
      case '(':
        return Group(depth + 1, items, can_repeat);
      case '[': {
        auto n = BracketClass();
        if (!n) return false;
        items.push_back(std::move(*n));
        return true;
      }
      case '^':
        items.push_back(flags_.multiline ? Other() : Leaf(Op::kBeginText));
        return true;
      case '$':
        items.push_back(flags_.multiline ? Other() : Leaf(Op::kEndText));
        return true;
      case '.':
        items.push_back(Other());
        return true;
      case '*':
      case '+':
      case '?':
        return false;
      case '\\':
        return Backslash(items);
      default:
        items.push_back(Folded(Literal(c)));
        return true;
    }
  }

  // A literal or class read under (?i) matches other cases too.
  Node Folded(Node n) const { return flags_.fold ? Other() : n; }

  // After "\" outside brackets.
  bool Backslash(Nodes& items) {
    if (Empty()) return false;
    const char32_t c = Peek();
    switch (c) {
      case 'A':
        rest_.remove_prefix(1);
        items.push_back(Leaf(Op::kBeginText));
        return true;
      case 'z':
        rest_.remove_prefix(1);
        items.push_back(Leaf(Op::kEndText));
        return true;
      case 'b':
      case 'B':
      case 'C':
        rest_.remove_prefix(1);
        items.push_back(Other());
        return true;
      case 'Q': {
        rest_.remove_prefix(1);
        const size_t end = rest_.find("\\E");
        std::string_view quoted = rest_.substr(0, end);
        rest_.remove_prefix(end == std::string_view::npos ? rest_.size() : end + 2);
        while (!quoted.empty()) {
          const auto r = fmt::DecodeRune(quoted);
          quoted.remove_prefix(r.width);
          items.push_back(Folded(Literal(r.rune)));
        }
        return true;
      }
      default:
        break;
    }
    if (auto named = NamedClass()) {
      items.push_back(Folded(std::move(*named)));
      return true;
    }
    auto lit = Escape();
    if (!lit) return false;
    items.push_back(Folded(Literal(*lit)));
    return true;
  }

  // After "\": \d \s \w \D \S \W, \pX, \p{Name} and \P..., as one class; nullopt for
  // another escape (nothing consumed).
  std::optional<Node> NamedClass() {
    const char32_t c = Peek();
    std::string_view item;
    if (c == 'd' || c == 's' || c == 'w' || c == 'D' || c == 'S' || c == 'W') {
      item = std::string_view(rest_.data() - 1, 2);
    } else if (c == 'p' || c == 'P') {
      size_t len = 2;
      if (rest_.size() >= 2 && rest_[1] == '{') {
        const size_t close = rest_.find('}');
        if (close == std::string_view::npos) return std::nullopt;
        len = close + 1;
      } else {
        len = 1 + fmt::DecodeRune(rest_.substr(1)).width;
      }
      item = std::string_view(rest_.data() - 1, len + 1);
    } else {
      return std::nullopt;
    }
    rest_.remove_prefix(item.size() - 1);
    return FromMembers(NamedClassMembers(item));
  }

  static Node FromMembers(std::optional<RuneRanges> members) {
    if (!members) return Class({}, false);
    return Finished(Class(std::move(*members), true));
  }

  // After "\": one character, as the matcher reads it.
  std::optional<char32_t> Escape() {
    if (Empty()) return std::nullopt;
    const char32_t c = Next();
    if (c >= '1' && c <= '7' && (Empty() || !IsOctal(Peek()))) return std::nullopt;  // \1
    if (IsOctal(c)) {
      char32_t code = c - '0';
      for (int i = 0; i < 2 && !Empty() && IsOctal(Peek()); ++i) code = code * 8 + (Next() - '0');
      return code;
    }
    switch (c) {
      case 'x':
        return HexEscape();
      case 'n':
        return U'\n';
      case 'r':
        return U'\r';
      case 't':
        return U'\t';
      case 'a':
        return U'\a';
      case 'f':
        return U'\f';
      case 'v':
        return U'\v';
      default:
        if (c < 0x80 && !IsAlpha(c) && !IsDigit(c)) return c;
        return std::nullopt;
    }
  }

  // After "\x": two hex digits, or any number in braces.
  std::optional<char32_t> HexEscape() {
    char32_t v = 0;
    if (Consume("{")) {
      int digits = 0;
      while (!Empty() && IsHex(Peek())) {
        v = v * 16 + HexValue(Next());
        if (v > kMaxRune) return std::nullopt;
        ++digits;
      }
      if (digits == 0 || !Consume("}")) return std::nullopt;
      return v;
    }
    for (int i = 0; i < 2; ++i) {
      if (Empty() || !IsHex(Peek())) return std::nullopt;
      v = v * 16 + HexValue(Next());
    }
    return v;
  }

  // After "[": its members, the negation taken over every code point.
  std::optional<Node> BracketClass() {
    const bool negated = Consume("^");
    RuneRanges ranges;
    bool known = true;
    bool first = true;
    while (true) {
      if (Empty()) return std::nullopt;
      if (!first && Consume("]")) break;
      first = false;
      if (rest_.substr(0, 2) == "[:") {
        const size_t close = PosixClose(2);
        if (close != std::string_view::npos) {
          const std::string item = "[" + std::string(rest_.substr(0, close + 2)) + "]";
          rest_.remove_prefix(close + 2);
          if (!Add(NamedClassMembers(item), ranges, known)) return std::nullopt;
          continue;
        }
      }
      if (rest_[0] == '\\' && rest_.size() >= 2) {
        rest_.remove_prefix(1);
        if (auto named = NamedClass()) {
          known = known && named->known;
          ranges.insert(ranges.end(), named->ranges.begin(), named->ranges.end());
          continue;
        }
        rest_ = std::string_view(rest_.data() - 1, rest_.size() + 1);
      }
      auto lo = ClassChar();
      if (!lo) return std::nullopt;
      char32_t hi = *lo;
      if (rest_.size() >= 2 && rest_[0] == '-' && rest_[1] != ']') {
        rest_.remove_prefix(1);
        auto h = ClassChar();
        if (!h || *h < *lo) return std::nullopt;
        hi = *h;
      }
      ranges.push_back({*lo, hi});
    }
    Node n = Class(std::move(ranges), known);
    if (negated && n.known) n = Class(Complement(n.ranges), true);
    if (negated && !n.known) n.ranges.clear();
    return Folded(Finished(std::move(n)));
  }

  // The offset in rest_ of the first ":]" at or after rest_[from], or npos. The answer is
  // kept until the reading passes it: a class of many "[:" and no ":]" would otherwise
  // search to the end of the pattern from each.
  size_t PosixClose(size_t from) {
    if (close_left_ > rest_.size() - from) {
      const size_t found = rest_.find(":]", from);
      close_left_ = found == std::string_view::npos ? 0 : rest_.size() - found;
    }
    return close_left_ == 0 ? std::string_view::npos : rest_.size() - close_left_;
  }

  static bool Add(std::optional<RuneRanges> members, RuneRanges& ranges, bool& known) {
    if (!members) {
      known = false;
    } else {
      ranges.insert(ranges.end(), members->begin(), members->end());
    }
    return true;
  }

  std::optional<char32_t> ClassChar() {
    const char32_t c = Next();
    if (c == '\\') return Escape();
    return c;
  }

  // After "(": a capture, a named capture, a non-capturing group with or without flags,
  // or a flag group that changes the flags up to the end of the enclosing group.
  bool Group(int depth, Nodes& items, bool& can_repeat) {
    const Flags saved = flags_;
    bool capture = true;
    if (Consume("?P<") || Consume("?<")) {
      const size_t end = rest_.find('>');
      if (end == std::string_view::npos) return false;
      rest_.remove_prefix(end + 1);
    } else if (Consume("?")) {
      Flags set = flags_;
      bool negated = false;
      while (true) {
        if (Empty()) return false;
        const char32_t c = Next();
        if (c == ')') {
          flags_ = set;
          can_repeat = false;
          return true;
        }
        if (c == ':') break;
        if (c == '-' && !negated) {
          negated = true;
        } else if (c == 'i') {
          set.fold = !negated;
        } else if (c == 'm') {
          set.multiline = !negated;
        } else if (c != 's' && c != 'U') {  // . and laziness: no literal changes
          return false;
        }
      }
      flags_ = set;
      capture = false;
    }
    auto inner = Alternation(depth);
    flags_ = saved;
    if (!inner || !Consume(")")) return false;
    if (capture) {
      Node n = Leaf(Op::kCapture);
      n.subs.push_back(std::move(*inner));
      items.push_back(std::move(n));
    } else {
      items.push_back(std::move(*inner));
    }
    return true;
  }

  std::string_view rest_;
  Flags flags_;
  size_t close_left_ = std::string_view::npos;  // from the next ":]" to the end; 0: none
};

}  // namespace

std::optional<RegexNode> ParseRegexSyntax(std::string_view pattern) {
  return Parser(pattern).Whole();
}

}  // namespace rivezara::rorozeze
