/*
 * Computes the value of an expression tree by recursion. The evaluator turns each node into a
 * small tagged operand, and a binary node hands two of them to Apply, which picks a rule by the
 * left operand's kind and leaves the right one to that rule. Between numbers, a float on either
 * side makes the operation floating, and otherwise an unsigned side makes arithmetic unsigned.
 * Operands can point into the tree, the valuer or the evaluator's kept values, so those must stay
 * alive until ToValue has built the result or EvalBool has read its flag.
 */
#include "rorozeze/eval.h"

#include <cmath>
#include <vector>

#include "rorozeze/expr.h"
#include "rorozeze/literal.h"
#include "rorozeze/regex.h"
#include "rorozeze/token.h"
#include "rorozeze/wrapping.h"

namespace rivezara::rorozeze {

namespace {

// A value during evaluation, small enough to travel in registers: texts and regexes point
// into a literal, a value the valuer holds or a value the evaluator keeps, so evaluating a
// comparison copies nothing.
struct Operand {
  enum Kind : uint8_t { kNone, kBool, kInt, kUint, kFloat, kText, kRegex, kOther };

  Kind kind = kNone;
  union {
    bool b;
    int64_t i;
    uint64_t u;
    double f;
    const std::string* text;
    const RegexPtr* re;  // the literal's or the value's own pointer
    const Value* other;  // a value of a kind without rules, handed back by Eval
  };

  // The union has no initial value of its own; zeroing `i` gives a kNone operand defined bits to
  // copy.
  Operand() : i(0) {}

  // Valid only while `kind` is kText, since the pointer shares its bytes with the other members.
  const std::string& Text() const { return *text; }
  void SetText(const std::string& t) {
    kind = kText;
    text = &t;
  }

  static Operand Bool(bool v) {
    Operand o;
    o.kind = kBool;
    o.b = v;
    return o;
  }
  static Operand Int(int64_t v) {
    Operand o;
    o.kind = kInt;
    o.i = v;
    return o;
  }
  static Operand Uint(uint64_t v) {
    Operand o;
    o.kind = kUint;
    o.u = v;
    return o;
  }
  static Operand Float(double v) {
    Operand o;
    o.kind = kFloat;
    o.f = v;
    return o;
  }

  // Points at `v`, which must outlive the operand.
  void Set(const Value& v) {
    // The labels are positions of alternatives in Value, so reordering Value means renumbering
    // them here; std::get throws if the alternative is not the one named.
    switch (v.index()) {
      case 0:
        kind = kNone;
        break;
      case 1:
        kind = kBool, b = std::get<bool>(v);
        break;
      case 2:
        kind = kInt, i = std::get<int64_t>(v);
        break;
      case 4:
        kind = kUint, u = std::get<uint64_t>(v);
        break;
      case 6:
        kind = kFloat, f = std::get<double>(v);
        break;
      case 8:
        SetText(std::get<std::string>(v));
        break;
      case 11:
        kind = kRegex, re = &std::get<RegexPtr>(v);
        // A null pointer counts as no value, here and for regex literals, so a kRegex operand has
        // an expression that EvalText can call without a check.
        if (*re == nullptr) kind = kNone;
        break;
      default:
        // Kept by address only so that a bare reference can return it unchanged: `i32` gives the
        // value back, while `i32 + 1` finds no rule and gives none.
        kind = kOther, other = &v;
    }
  }
};
static_assert(sizeof(Operand) == 16);
static_assert(std::is_same_v<std::variant_alternative_t<8, Value>, std::string>);
static_assert(std::is_same_v<std::variant_alternative_t<11, Value>, RegexPtr>);

// The regex operators are left out, so =~ with a number on its left falls back to no value, not to
// false.
bool IsComparison(Token op) {
  switch (op) {
    case Token::kEQ:
    case Token::kNEQ:
    case Token::kLT:
    case Token::kLTE:
    case Token::kGT:
    case Token::kGTE:
      return true;
    default:
      return false;
  }
}

// No rule: false for a comparison, no value otherwise.
Operand Fallback(Token op) { return IsComparison(op) ? Operand::Bool(false) : Operand(); }

// Both sides share one type, so callers must settle signedness or convert to double first. They
// also check IsComparison beforehand, which leaves the default case idle.
template <class T>
Operand Compare(Token op, T l, T r) {
  switch (op) {
    case Token::kEQ:
      return Operand::Bool(l == r);
    case Token::kNEQ:
      return Operand::Bool(l != r);
    case Token::kLT:
      return Operand::Bool(l < r);
    case Token::kLTE:
      return Operand::Bool(l <= r);
    case Token::kGT:
      return Operand::Bool(l > r);
    case Token::kGTE:
      return Operand::Bool(l >= r);
    default:
      return Operand();
  }
}

// `rb` is tested before each read of r.b because the union may hold something else. A right
// operand that isn't a bool therefore makes even `true OR 1` false. Ordering operators have no
// rule here, so `true < false` is false.
Operand EvalBoolOp(Token op, bool l, const Operand& r) {
  const bool rb = r.kind == Operand::kBool;
  switch (op) {
    case Token::kBITWISE_AND:
    case Token::kAND:
      return Operand::Bool(rb && l && r.b);
    case Token::kBITWISE_OR:
    case Token::kOR:
      return Operand::Bool(rb && (l || r.b));
    case Token::kBITWISE_XOR:
    case Token::kNEQ:
      return Operand::Bool(rb && l != r.b);
    case Token::kEQ:
      return Operand::Bool(rb && l == r.b);
    default:
      return Fallback(op);
  }
}

// Integers are converted to double, which is exact only up to 2^53 in magnitude: 9007199254740993
// = 9007199254740992.0 holds, because the left side rounds down. Bitwise operators have no float
// rule and give no value.
Operand EvalFloat(Token op, double l, const Operand& r) {
  double rf;
  switch (r.kind) {
    case Operand::kFloat:
      rf = r.f;
      break;
    case Operand::kInt:
      rf = static_cast<double>(r.i);
      break;
    case Operand::kUint:
      rf = static_cast<double>(r.u);
      break;
    default:
      return Fallback(op);
  }
  switch (op) {
    case Token::kADD:
      return Operand::Float(l + rf);
    case Token::kSUB:
      return Operand::Float(l - rf);
    case Token::kMUL:
      return Operand::Float(l * rf);
    case Token::kDIV:
      return Operand::Float(rf == 0 ? 0.0 : l / rf);
    case Token::kMOD:
      // There is no zero test here, unlike division: fmod(7.0, 0) is NaN.
      return Operand::Float(std::fmod(l, rf));
    default:
      // NaN follows the usual floating rules: every comparison with it is false except !=, which
      // is true.
      return IsComparison(op) ? Compare(op, l, rf) : Fallback(op);
  }
}

Operand EvalUnsigned(Token op, uint64_t l, uint64_t r) {
  switch (op) {
    case Token::kADD:
      return Operand::Uint(l + r);
    case Token::kSUB:
      // Unsigned arithmetic wraps modulo 2^64, so 1 - 5 gives 18446744073709551612.
      return Operand::Uint(l - r);
    case Token::kMUL:
      return Operand::Uint(l * r);
    case Token::kDIV:
      return Operand::Uint(r == 0 ? 0 : l / r);
    case Token::kMOD:
      return Operand::Uint(r == 0 ? 0 : l % r);
    case Token::kBITWISE_AND:
      return Operand::Uint(l & r);
    case Token::kBITWISE_OR:
      return Operand::Uint(l | r);
    case Token::kBITWISE_XOR:
      return Operand::Uint(l ^ r);
    default:
      return IsComparison(op) ? Compare(op, l, r) : Fallback(op);
  }
}

// A signed and an unsigned value compared, the signed one on the side `signed_left` says:
// a negative value is below every unsigned one, except for = and !=, which compare the
// two's complement bits.
Operand CompareMixed(Token op, int64_t s, uint64_t u, bool signed_left) {
  // From 0 up, the cast keeps the value, so an ordinary unsigned comparison is right. For = and !=
  // a negative value is cast as well, which makes -1 equal to 18446744073709551615.
  if (s >= 0 || op == Token::kEQ || op == Token::kNEQ) {
    const auto bits = static_cast<uint64_t>(s);
    return signed_left ? Compare(op, bits, u) : Compare(op, u, bits);
  }
  // A negative value is the smaller operand.
  const bool left_is_less = signed_left;
  // Only the four ordering operators get here. With -1 < 0u, `lt` and `left_is_less` are both
  // true, giving true; with 5u <= -1 the signed side is on the right, so they differ and the
  // result is false.
  const bool lt = op == Token::kLT || op == Token::kLTE;
  return Operand::Bool(lt == left_is_less);
}

Operand EvalInteger(Token op, int64_t l, const Operand& r, bool integer_float_division) {
  if (r.kind == Operand::kFloat) return EvalFloat(op, static_cast<double>(l), r);
  if (r.kind == Operand::kUint) {
    if (IsComparison(op)) return CompareMixed(op, l, r.u, true);
    // The signed side is reinterpreted as its two's complement bits: -1 + 1u adds 1 to the largest
    // uint64_t and wraps to uint 0.
    return EvalUnsigned(op, static_cast<uint64_t>(l), r.u);
  }
  if (r.kind != Operand::kInt) return Fallback(op);
  const int64_t ri = r.i;
  switch (op) {
    case Token::kADD:
      return Operand::Int(WrapAdd(l, ri));
    case Token::kSUB:
      return Operand::Int(WrapSub(l, ri));
    case Token::kMUL:
      return Operand::Int(WrapMul(l, ri));
    case Token::kDIV:
      // The flag matters only for two signed integers: 7 / 2 becomes 3.5 instead of 3. A division
      // with an unsigned side stays integral either way.
      if (integer_float_division) {
        return Operand::Float(ri == 0 ? 0.0 : static_cast<double>(l) / static_cast<double>(ri));
      }
      return Operand::Int(ri == 0 ? 0 : WrapDiv(l, ri));
    case Token::kMOD:
      // The smallest int64_t % -1 overflows in C++, which is undefined behaviour, so -1 is
      // answered directly; the remainder is 0 for every dividend.
      return Operand::Int(ri == 0 || ri == -1 ? 0 : l % ri);
    case Token::kBITWISE_AND:
      return Operand::Int(l & ri);
    case Token::kBITWISE_OR:
      return Operand::Int(l | ri);
    case Token::kBITWISE_XOR:
      return Operand::Int(l ^ ri);
    default:
      return IsComparison(op) ? Compare(op, l, ri) : Fallback(op);
  }
}

Operand EvalUnsignedLeft(Token op, uint64_t l, const Operand& r) {
  switch (r.kind) {
    case Operand::kFloat:
      return EvalFloat(op, static_cast<double>(l), r);
    case Operand::kUint:
      return EvalUnsigned(op, l, r.u);
    case Operand::kInt:
      if (IsComparison(op)) return CompareMixed(op, r.i, l, false);
      return EvalUnsigned(op, l, static_cast<uint64_t>(r.i));
    default:
      return Fallback(op);
  }
}

// A right operand of the wrong kind makes the negated operators false too: `'abc' != 1` is false,
// and so is !~ against a text. Texts have no ordering, so `'a' < 'b'` is false as well.
Operand EvalText(Token op, std::string_view l, const Operand& r) {
  switch (op) {
    case Token::kEQ:
      return Operand::Bool(r.kind == Operand::kText && l == r.Text());
    case Token::kNEQ:
      return Operand::Bool(r.kind == Operand::kText && l != r.Text());
    case Token::kEQREGEX:
      return Operand::Bool(r.kind == Operand::kRegex && (*r.re)->Match(l));
    case Token::kNEQREGEX:
      return Operand::Bool(r.kind == Operand::kRegex && !(*r.re)->Match(l));
    default:
      return Fallback(op);
  }
}

// The operation on two evaluated operands. Kept out of line so that the frames of the
// recursive evaluation stay small (a tree may be 1000 levels deep).
[[gnu::noinline]] Operand Apply(Token op, Operand l, Operand r, bool integer_float_division) {
  // Next to a bool, an absent value counts as false, so `missing = false` is true and `true OR
  // missing` is true. Next to anything else it stays absent and falls back.
  if (l.kind == Operand::kNone && r.kind == Operand::kBool) l = Operand::Bool(false);
  if (l.kind == Operand::kBool && r.kind == Operand::kNone) r = Operand::Bool(false);
  switch (l.kind) {
    case Operand::kBool:
      return EvalBoolOp(op, l.b, r);
    case Operand::kFloat:
      return EvalFloat(op, l.f, r);
    case Operand::kInt:
      return EvalInteger(op, l.i, r, integer_float_division);
    case Operand::kUint:
      return EvalUnsignedLeft(op, l.u, r);
    case Operand::kText:
      return EvalText(op, l.Text(), r);
    default:
      return Fallback(op);
  }
}

// Serves one evaluation. Returned operands may point into `kept_`, so they must be used up before
// the evaluator is destroyed.
class Evaluator {
 public:
  explicit Evaluator(const ValuerEval& e) : e_(e) {}

  Operand Eval(const Expr* e) const {
    if (e == nullptr) return {};
    Operand out;
    switch (e->Kind()) {
      case NodeKind::BinaryExpr:
        return EvalBinary(*e->As<BinaryExpr>());
      case NodeKind::ParenExpr:
        return Eval(e->As<ParenExpr>()->expr.get());
      case NodeKind::BooleanLiteral:
        return Operand::Bool(e->As<BooleanLiteral>()->val);
      case NodeKind::IntegerLiteral:
        return Operand::Int(e->As<IntegerLiteral>()->val);
      case NodeKind::UnsignedLiteral:
        return Operand::Uint(e->As<UnsignedLiteral>()->val);
      case NodeKind::NumberLiteral:
        return Operand::Float(e->As<NumberLiteral>()->val);
      case NodeKind::StringLiteral:
        out.SetText(e->As<StringLiteral>()->val);
        return out;
      case NodeKind::RegexLiteral:
        out.re = &e->As<RegexLiteral>()->val;
        out.kind = *out.re == nullptr ? Operand::kNone : Operand::kRegex;
        return out;
      case NodeKind::VarRef:
        if (e_.valuer != nullptr) {
          // The valuer may return its own storage or fill `spare_` and return that; Kept tells the
          // two apart by address.
          if (const Value* v = e_.valuer->Value(e->As<VarRef>()->val, spare_)) out.Set(*Kept(v));
        }
        return out;
      case NodeKind::Call:
        return EvalCall(*e->As<Call>());
      default:  // durations, times, nil, lists, DISTINCT, wildcards: no value
        return out;
    }
  }

 private:
  Operand EvalBinary(const BinaryExpr& b) const {
    // The left side is evaluated first and the right side always follows: AND and OR do not
    // short-circuit, so a call on the right runs whatever the left gives.
    const Operand l = Eval(b.lhs.get());
    return Apply(b.op, l, Eval(b.rhs.get()), e_.integer_float_division);
  }

  Operand EvalCall(const Call& c) const {
    Operand out;
    const CallValuer* cv = e_.valuer == nullptr ? nullptr : e_.valuer->AsCallValuer();
    // Leaves before the arguments are evaluated, so calls nested in them don't run either.
    if (cv == nullptr) return out;
    std::vector<Value> args;
    args.reserve(c.args.size());
    // Each argument gets an evaluator of its own and comes back as a Value, so `spare_` is not
    // touched in between. A null argument becomes an absent value and keeps its position.
    for (const auto& a : c.args) args.push_back(e_.Eval(a.get()));
    if (cv->Call(c.name, args, spare_)) out.Set(*Kept(&spare_));
    return out;
  }

  // A value the valuer wrote into the spare is moved where it lives until the evaluation
  // ends, since operands point into it; values in the valuer's own storage stay there.
  const Value* Kept(const Value* v) const {
    if (v != &spare_) return v;
    kept_.push_back(std::make_unique<Value>(std::move(spare_)));
    // A moved-from variant still holds its old alternative; the reset hands the next lookup an
    // absent value.
    spare_ = Value();
    return kept_.back().get();
  }

  const ValuerEval& e_;
  mutable Value spare_;
  // Held through unique_ptr so that growth of the vector moves only the pointers and operands into
  // earlier values stay valid.
  mutable std::vector<std::unique_ptr<Value>> kept_;
};

Value ToValue(const Operand& o) {
  switch (o.kind) {
    case Operand::kBool:
      return o.b;
    case Operand::kInt:
      return o.i;
    case Operand::kUint:
      return o.u;
    case Operand::kFloat:
      return o.f;
    case Operand::kText:
      return std::string(o.Text());
    case Operand::kRegex:
      return *o.re;
    case Operand::kOther:
      return *o.other;
    default:
      return {};
  }
}

}  // namespace

Value ValuerEval::Eval(const Expr* e) const {
  // A named object, because the operand may point into its kept values until ToValue has finished.
  const Evaluator evaluator(*this);
  return ToValue(evaluator.Eval(e));
}

bool ValuerEval::EvalBool(const Expr* e) const {
  // The temporary evaluator is gone after this statement. That is fine for the flag, which sits in
  // the operand itself, but a text or regex pointer must not be followed here.
  const Operand o = Evaluator(*this).Eval(e);
  return o.kind == Operand::kBool && o.b;
}

}  // namespace rivezara::rorozeze
