/*
 * Folds an expression tree from the bottom up into a new tree. Reduce picks a step by node kind;
 * ReduceBinary folds both operands, settles AND and OR, and hands the rest to the member for the
 * left operand's literal kind. That member looks at the right operand's kind and either computes a
 * literal, converts an operand and passes both to another member, or keeps the operation. Members
 * that try a conversion first use Folds to see whether it led anywhere. A Folder holds just a
 * borrowed valuer and a time zone, and its methods change neither.
 */
#include "rorozeze/reduce.h"

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "rorozeze/eval.h"
#include "rorozeze/expr.h"
#include "rorozeze/literal.h"
#include "rorozeze/token.h"
#include "rorozeze/wrapping.h"

namespace rivezara::rorozeze {

namespace {

// The one int64_t whose negation overflows, which is why moving back, remainders and truncation
// treat it apart.
constexpr int64_t kMinInt = std::numeric_limits<int64_t>::min();

template <class T>
const T* Lit(const ExprPtr& e) {
  // A missing expression answers like one of another kind, so callers need a single null test.
  return e == nullptr ? nullptr : e->As<T>();
}

ExprPtr Keep(Token op, ExprPtr l, ExprPtr r) {
  return std::make_unique<BinaryExpr>(op, std::move(l), std::move(r));
}

// Whether a member's result is a fold (a kept operation is a binary expression).
bool Folds(const ExprPtr& e) { return !e->Is<BinaryExpr>(); }

bool IsNumeric(const ExprPtr& e) {
  return e->Is<IntegerLiteral>() || e->Is<UnsignedLiteral>() || e->Is<NumberLiteral>();
}

// False for null and for other kinds, so it can be asked of whatever a fold returned.
bool IsNonFinite(const ExprPtr& e) {
  const auto* n = Lit<NumberLiteral>(e);
  return n != nullptr && !std::isfinite(n->val);
}

ExprPtr Bool(bool v) { return std::make_unique<BooleanLiteral>(v); }
ExprPtr Int(int64_t v) { return std::make_unique<IntegerLiteral>(v); }
ExprPtr Uint(uint64_t v) { return std::make_unique<UnsignedLiteral>(v); }
ExprPtr Num(double v) { return std::make_unique<NumberLiteral>(v); }
ExprPtr Dur(int64_t v) { return std::make_unique<DurationLiteral>(v); }
ExprPtr At(time::Time t) { return std::make_unique<TimeLiteral>(std::move(t)); }

// `t` moved back by `d`, also for the one d whose negation does not fit.
time::Time MoveBack(const time::Time& t, int64_t d) {
  // Negating the minimum would overflow. Its negation is 2^63, one more than the largest int64_t,
  // so the move is made in two steps.
  if (d == kMinInt) return t.Add(std::numeric_limits<int64_t>::max()).Add(1);
  return t.Add(-d);
}

// `r` truncated toward zero; NaN and values outside int64_t give the minimum.
int64_t Truncate(double r) {
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  // Casting a double outside the range of int64_t is undefined, so this test must come before the
  // cast. The bounds differ because -2^63 fits and 2^63 does not.
  if (std::isnan(r) || r >= kLimit || r < -kLimit) return kMinInt;
  return static_cast<int64_t>(r);
}

template <class T>
std::optional<bool> Compare(Token op, const T& l, const T& r) {
  switch (op) {
    case Token::kEQ:
      return l == r;
    case Token::kNEQ:
      return l != r;
    case Token::kLT:
      return l < r;
    case Token::kLTE:
      return l <= r;
    case Token::kGT:
      return l > r;
    case Token::kGTE:
      return l >= r;
    default:
      // An empty result means the operator is not a comparison, which tells the caller to keep the
      // operation.
      return std::nullopt;
  }
}

bool IsLess(Token op) { return op == Token::kLT || op == Token::kLTE; }
bool IsGreater(Token op) { return op == Token::kGT || op == Token::kGTE; }

// The members below take the operator, the left literal (of the member's kind) and the
// folded right operand. Each falls back to keeping the operation over what it received.
class Folder {
 public:
  // The valuer is borrowed and must outlive the Folder. Without a valuer, or with one that names
  // no zone, zone_ keeps its default.
  explicit Folder(const Valuer* valuer) : valuer_(valuer) {
    const ZoneValuer* z = valuer == nullptr ? nullptr : valuer->AsZoneValuer();
    if (auto zone = z == nullptr ? std::nullopt : z->Zone()) zone_ = *zone;
  }

  ExprPtr Reduce(const Expr* e) const {
    if (e == nullptr) return nullptr;
    switch (e->Kind()) {
      case NodeKind::BinaryExpr:
        return ReduceBinary(*e->As<BinaryExpr>());
      case NodeKind::Call:
        return ReduceCall(*e->As<Call>());
      case NodeKind::ParenExpr:
        return ReduceParen(*e->As<ParenExpr>());
      case NodeKind::VarRef:
        return ReduceVarRef(*e->As<VarRef>());
      default:
        // Literals and kinds without a rule are copied, so the result shares no nodes with the
        // input.
        return e->Clone();
    }
  }

 private:
  ExprPtr ReduceBinary(const BinaryExpr& b) const {
    // Both sides are folded before AND or OR is decided, so a call on a side that is then dropped
    // has still been offered to the valuer.
    ExprPtr l = Reduce(b.lhs.get());
    ExprPtr r = Reduce(b.rhs.get());
    const Token op = b.op;
    // The members below read the kind of both operands, so a missing one has to stop here.
    if (l == nullptr || r == nullptr) return Keep(op, std::move(l), std::move(r));
    const auto* lb = Lit<BooleanLiteral>(l);
    const auto* rb = Lit<BooleanLiteral>(r);
    if (op == Token::kAND) {
      // One deciding side is enough, even if the other is still a reference: x AND false is false.
      if ((lb != nullptr && !lb->val) || (rb != nullptr && !rb->val)) return Bool(false);
      // A true side adds nothing to AND, so the other side is the result as it stands, whatever
      // its kind. OR does the same with false.
      if (lb != nullptr) return r;
      if (rb != nullptr) return l;
    } else if (op == Token::kOR) {
      if ((lb != nullptr && lb->val) || (rb != nullptr && rb->val)) return Bool(true);
      if (lb != nullptr) return r;
      if (rb != nullptr) return l;
    }
    // Two numeric operands are the one pairing that can fold to a NumberLiteral, so just this
    // branch pays for clones in order to be able to go back.
    if (IsNumeric(l) && IsNumeric(r)) {
      // NaN and the infinities have no text that reads back as themselves ("NaN" reads as a
      // field, "+Inf" as a keyword): such a fold keeps the operation as written.
      ExprPtr f = FoldLiterals(op, l->Clone(), r->Clone());
      // The originals are kept, not what a member converted them to: 7 * 1e308 * 10 aside, an
      // integer 7 whose product overflows stays 7 and does not become 7.000.
      if (IsNonFinite(f)) return Keep(op, std::move(l), std::move(r));
      return f;
    }
    return FoldLiterals(op, std::move(l), std::move(r));
  }

  // The member of the left operand's kind.
  ExprPtr FoldLiterals(Token op, ExprPtr l, ExprPtr r) const {
    switch (l->Kind()) {
      case NodeKind::BooleanLiteral:
        return BooleanLHS(op, std::move(l), std::move(r));
      case NodeKind::IntegerLiteral:
        return IntegerLHS(op, std::move(l), std::move(r));
      case NodeKind::UnsignedLiteral:
        return UnsignedLHS(op, std::move(l), std::move(r));
      case NodeKind::NumberLiteral:
        return NumberLHS(op, std::move(l), std::move(r));
      case NodeKind::StringLiteral:
        return StringLHS(op, std::move(l), std::move(r));
      case NodeKind::DurationLiteral:
        return DurationLHS(op, std::move(l), std::move(r));
      case NodeKind::TimeLiteral:
        return TimeLHS(op, std::move(l), std::move(r));
      case NodeKind::NilLiteral:
        // A nil equals nothing and differs from nothing: nil = nil and nil != nil are both false,
        // while nil > nil is kept.
        if (op == Token::kEQ || op == Token::kNEQ) return Bool(false);
        return Keep(op, std::move(l), std::move(r));
      default:
        return Keep(op, std::move(l), std::move(r));
    }
  }

  ExprPtr BooleanLHS(Token op, ExprPtr l, ExprPtr r) const {
    const bool lv = l->As<BooleanLiteral>()->val;
    // False for whichever operator gets here, arithmetic included. AND and OR do not, as
    // ReduceBinary has settled them once one side is boolean.
    if (Lit<NilLiteral>(r) != nullptr) return Bool(false);
    if (const auto* rb = Lit<BooleanLiteral>(r)) {
      switch (op) {
        case Token::kBITWISE_AND:
        case Token::kAND:
          return Bool(lv && rb->val);
        case Token::kBITWISE_OR:
        case Token::kOR:
          return Bool(lv || rb->val);
        case Token::kBITWISE_XOR:
        case Token::kNEQ:
          return Bool(lv != rb->val);
        case Token::kEQ:
          return Bool(lv == rb->val);
        default:
          break;
      }
    }
    return Keep(op, std::move(l), std::move(r));
  }

  ExprPtr IntegerLHS(Token op, ExprPtr l, ExprPtr r) const {
    const int64_t lv = l->As<IntegerLiteral>()->val;
    if (const auto* ri = Lit<IntegerLiteral>(r)) {
      const int64_t rv = ri->val;
      switch (op) {
        case Token::kADD:
          return Int(WrapAdd(lv, rv));
        case Token::kSUB:
          return Int(WrapSub(lv, rv));
        case Token::kMUL:
          return Int(WrapMul(lv, rv));
        case Token::kDIV:
          // Division of integers gives a number: 7 / 2 is 3.5. Dividing as doubles also lets the
          // minimum over -1 give 2^63 without overflow.
          return Num(rv == 0 ? 0.0 : static_cast<double>(lv) / static_cast<double>(rv));
        case Token::kMOD:
          // The minimum % -1 overflows in C++, and a remainder by -1 is 0 for every value, so -1
          // shares the branch of the zero divisor.
          return Int(rv == 0 || rv == -1 ? 0 : lv % rv);
        case Token::kBITWISE_AND:
          return Int(lv & rv);
        case Token::kBITWISE_OR:
          return Int(lv | rv);
        case Token::kBITWISE_XOR:
          return Int(lv ^ rv);
        default:
          if (auto c = Compare(op, lv, rv)) return Bool(*c);
          return Keep(op, std::move(l), std::move(r));
      }
    }
    if (Lit<NumberLiteral>(r) != nullptr) {
      // The left side is replaced by a number before the operator is known to have a rule, so 1 &
      // 2.5 is kept as 1.000 & 2.500.
      return NumberLHS(op, Num(static_cast<double>(lv)), std::move(r));
    }
    if (Lit<UnsignedLiteral>(r) != nullptr) {
      // Order is settled while the sign is still known, since the cast below turns -1 into
      // 18446744073709551615. Equality and arithmetic do go through the cast, so -1 =
      // 18446744073709551615 is true.
      if (lv < 0 && IsLess(op)) return Bool(true);
      if (lv < 0 && IsGreater(op)) return Bool(false);
      return UnsignedLHS(op, Uint(static_cast<uint64_t>(lv)), std::move(r));
    }
    if (const auto* rd = Lit<DurationLiteral>(r)) {
      // Next to a duration, the integer is a point in time in nanoseconds since 1970: 0 + 10s is
      // ten seconds past the epoch.
      const time::Time epoch = time::Time::FromUnixNano(lv).In(time::Zone::Local());
      if (op == Token::kADD) return At(epoch.Add(rd->val));
      if (op == Token::kSUB) return At(MoveBack(epoch, rd->val));
      return Keep(op, std::move(l), std::move(r));
    }
    if (Lit<TimeLiteral>(r) != nullptr) {
      // Here the integer is tried as a duration instead. The try runs on a fresh literal and a
      // clone, so that a failure keeps the integer as it was.
      if (auto f = DurationLHS(op, Dur(lv), CloneExpr(r.get())); Folds(f)) return f;
      return Keep(op, std::move(l), std::move(r));
    }
    if (const auto* rs = Lit<StringLiteral>(r)) {
      if (auto t = rs->ToTimeLiteral(zone_); t.ok()) {
        // Both arguments are new nodes, so l and r are still whole for the Keep below when the
        // text is no time or the operator has no rule.
        if (auto f = DurationLHS(op, Dur(lv), *std::move(t)); Folds(f)) return f;
      }
      return Keep(op, std::move(l), std::move(r));
    }
    if (Lit<NilLiteral>(r) != nullptr) return Bool(false);
    return Keep(op, std::move(l), std::move(r));
  }

  ExprPtr UnsignedLHS(Token op, ExprPtr l, ExprPtr r) const {
    const uint64_t lv = l->As<UnsignedLiteral>()->val;
    if (const auto* ru = Lit<UnsignedLiteral>(r)) {
      const uint64_t rv = ru->val;
      switch (op) {
        case Token::kADD:
          // Unsigned arithmetic wraps by the rules of the language: 18446744073709551615 + 1 is 0.
          return Uint(lv + rv);
        case Token::kSUB:
          return Uint(lv - rv);
        case Token::kMUL:
          return Uint(lv * rv);
        case Token::kDIV:
          return Uint(rv == 0 ? 0 : lv / rv);
        case Token::kMOD:
          return Uint(rv == 0 ? 0 : lv % rv);
        default:
          // The bitwise operators have no case here and are no comparisons, so they end in Keep.
          if (auto c = Compare(op, lv, rv)) return Bool(*c);
          return Keep(op, std::move(l), std::move(r));
      }
    }
    if (const auto* ri = Lit<IntegerLiteral>(r)) {
      // The mirror of the test in IntegerLHS: no unsigned value is below a negative one, and the
      // cast would hide the sign.
      if (ri->val < 0 && IsLess(op)) return Bool(false);
      if (ri->val < 0 && IsGreater(op)) return Bool(true);
      return UnsignedLHS(op, std::move(l), Uint(static_cast<uint64_t>(ri->val)));
    }
    if (Lit<NumberLiteral>(r) != nullptr) {
      return NumberLHS(op, Num(static_cast<double>(lv)), std::move(r));
    }
    // Nil also ends here, so unlike an integer or number on the left, an unsigned one keeps its
    // comparison with nil.
    return Keep(op, std::move(l), std::move(r));
  }

  ExprPtr NumberLHS(Token op, ExprPtr l, ExprPtr r) const {
    const double lv = l->As<NumberLiteral>()->val;
    // Gives null when the operator has no rule for numbers, so that the operands are still there
    // to be kept.
    auto fold = [&](double rv) -> ExprPtr {
      switch (op) {
        case Token::kADD:
          return Num(lv + rv);
        case Token::kSUB:
          return Num(lv - rv);
        case Token::kMUL:
          return Num(lv * rv);
        case Token::kDIV:
          return Num(rv == 0 ? 0.0 : lv / rv);
        case Token::kMOD:
          // A zero divisor gives NaN here, which ReduceBinary then answers by keeping the
          // operation.
          return Num(std::fmod(lv, rv));
        default:
          if (auto c = Compare(op, lv, rv)) return Bool(*c);
          return nullptr;
      }
    };
    ExprPtr folded;
    if (const auto* rn = Lit<NumberLiteral>(r)) {
      folded = fold(rn->val);
    } else if (const auto* ri = Lit<IntegerLiteral>(r)) {
      folded = fold(static_cast<double>(ri->val));
    } else if (const auto* ru = Lit<UnsignedLiteral>(r)) {
      // An unsigned right side is converted for good, so a kept operation shows it as a number; an
      // integer one is converted for the sum alone and is kept as an integer.
      return NumberLHS(op, std::move(l), Num(static_cast<double>(ru->val)));
    } else if (Lit<NilLiteral>(r) != nullptr) {
      return Bool(false);
    }
    return folded != nullptr ? std::move(folded) : Keep(op, std::move(l), std::move(r));
  }

  ExprPtr StringLHS(Token op, ExprPtr l, ExprPtr r) const {
    // Points into l, so l must not be moved before the last use of ls or as_time.
    const auto* ls = l->As<StringLiteral>();
    // The member `fold` on this text read as a time, when it reads as one and that folds.
    auto as_time = [&](ExprPtr right) -> ExprPtr {
      auto t = ls->ToTimeLiteral(zone_);
      if (!t.ok()) return nullptr;
      ExprPtr f = TimeLHS(op, *std::move(t), std::move(right));
      // A failed try gives null and not the kept operation, because that one holds the converted
      // time: '2020-01-01' > 0 has to keep its short date text.
      return Folds(f) ? std::move(f) : nullptr;
    };
    if (const auto* rs = Lit<StringLiteral>(r)) {
      if (op == Token::kADD) return std::make_unique<StringLiteral>(ls->val + rs->val);
      if (op == Token::kEQ || op == Token::kNEQ) {
        // Equal texts must match the question asked: for 'a' != 'b' both sides of the outer
        // comparison are false, which gives true.
        ExprPtr result = Bool((ls->val == rs->val) == (op == Token::kEQ));
        // Texts that look like times are compared again as times, and that answer wins. A date and
        // its midnight in UTC differ as text but are equal as times. If either fails to convert,
        // the text answer stands.
        if (ls->IsTimeLiteral() && rs->IsTimeLiteral()) {
          auto rt = rs->ToTimeLiteral(zone_);
          if (rt.ok()) {
            if (ExprPtr f = as_time(*std::move(rt))) result = std::move(f);
          }
        }
        return result;
      }
      // Just the left text is converted here; TimeLHS then reads the right one, so '2020-01-02' -
      // '2020-01-01' becomes 1d.
      if (ExprPtr f = as_time(CloneExpr(r.get()))) return f;
      return Keep(op, std::move(l), std::move(r));
    }
    if (Lit<DurationLiteral>(r) != nullptr || Lit<TimeLiteral>(r) != nullptr ||
        Lit<IntegerLiteral>(r) != nullptr) {
      if (ExprPtr f = as_time(CloneExpr(r.get()))) return f;
      return Keep(op, std::move(l), std::move(r));
    }
    // Limited to equality, so 'a' + nil is kept where 1 + nil folds to false.
    if (Lit<NilLiteral>(r) != nullptr && (op == Token::kEQ || op == Token::kNEQ)) {
      return Bool(false);
    }
    return Keep(op, std::move(l), std::move(r));
  }

  ExprPtr TimeLHS(Token op, ExprPtr l, ExprPtr r) const {
    const time::Time& lt = l->As<TimeLiteral>()->val;
    if (const auto* rt = Lit<TimeLiteral>(r)) {
      if (op == Token::kSUB) return Dur(lt.Sub(rt->val));  // clamped to int64_t
      if (auto c = Compare(op, lt, rt->val)) return Bool(*c);
      return Keep(op, std::move(l), std::move(r));
    }
    if (const auto* rd = Lit<DurationLiteral>(r)) {
      if (op == Token::kADD) return At(lt.Add(rd->val));
      if (op == Token::kSUB) return At(MoveBack(lt, rd->val));
      return Keep(op, std::move(l), std::move(r));
    }
    if (const auto* ri = Lit<IntegerLiteral>(r)) {
      // The integer counts as a duration in nanoseconds. Durations have rules for + and - alone,
      // so a comparison of a time with an integer is kept.
      if (auto f = TimeLHS(op, CloneExpr(l.get()), Dur(ri->val)); Folds(f)) return f;
      return Keep(op, std::move(l), std::move(r));
    }
    if (const auto* rs = Lit<StringLiteral>(r)) {
      if (auto t = rs->ToTimeLiteral(zone_); t.ok()) {
        // The second pass has a time on the right and so cannot come back here.
        if (auto f = TimeLHS(op, CloneExpr(l.get()), *std::move(t)); Folds(f)) return f;
      }
      return Keep(op, std::move(l), std::move(r));
    }
    if (Lit<NilLiteral>(r) != nullptr) return Bool(false);
    return Keep(op, std::move(l), std::move(r));
  }

  ExprPtr DurationLHS(Token op, ExprPtr l, ExprPtr r) const {
    const int64_t lv = l->As<DurationLiteral>()->val;
    if (const auto* rd = Lit<DurationLiteral>(r)) {
      if (op == Token::kADD) return Dur(WrapAdd(lv, rd->val));
      if (op == Token::kSUB) return Dur(WrapSub(lv, rd->val));
      if (auto c = Compare(op, lv, rd->val)) return Bool(*c);
      return Keep(op, std::move(l), std::move(r));
    }
    if (const auto* ri = Lit<IntegerLiteral>(r)) {
      if (op == Token::kMUL) return Dur(WrapMul(lv, ri->val));
      // Zero is ruled out before dividing, and WrapDiv covers the minimum over -1, which gives the
      // minimum again.
      if (op == Token::kDIV) return Dur(ri->val == 0 ? 0 : WrapDiv(lv, ri->val));
      return Keep(op, std::move(l), std::move(r));
    }
    if (const auto* rn = Lit<NumberLiteral>(r)) {
      // An integer product and quotient: 1h * 1.5 is 1h.
      const int64_t t = Truncate(rn->val);
      if (op == Token::kMUL) return Dur(WrapMul(lv, t));
      // The divisor is truncated first: 1h / 2.5 divides by 2 and gives 30m, and 1h / 0.5 would
      // divide by 0 and gives 0s.
      if (op == Token::kDIV) return Dur(rn->val == 0 || t == 0 ? 0 : WrapDiv(lv, t));
      return Keep(op, std::move(l), std::move(r));
    }
    if (const auto* rt = Lit<TimeLiteral>(r)) {
      // Addition works in either order, but taking a time from a duration has no rule.
      if (op == Token::kADD) return At(rt->val.Add(lv));
      return Keep(op, std::move(l), std::move(r));
    }
    if (const auto* rs = Lit<StringLiteral>(r)) {
      if (auto t = rs->ToTimeLiteral(zone_); t.ok()) {
        if (auto f = DurationLHS(op, CloneExpr(l.get()), *std::move(t)); Folds(f)) return f;
      }
      return Keep(op, std::move(l), std::move(r));
    }
    if (Lit<NilLiteral>(r) != nullptr) return Bool(false);
    return Keep(op, std::move(l), std::move(r));
  }

  ExprPtr ReduceCall(const Call& c) const {
    std::vector<ExprPtr> args;
    args.reserve(c.args.size());
    bool literals = true;
    for (const auto& a : c.args) {
      // Each argument is folded even after one turns out not to be a literal, because the kept
      // call is built from the folded arguments.
      args.push_back(Reduce(a.get()));
      literals = literals && args.back() != nullptr && args.back()->Is<Literal>();
    }
    const CallValuer* cv = valuer_ == nullptr ? nullptr : valuer_->AsCallValuer();
    if (literals && cv != nullptr) {
      // Literal values as evaluation gives them (none for durations, times, nil, lists).
      const MapValuer empty;
      // The arguments are literals by now, so an empty map is enough to evaluate them.
      const ValuerEval eval{&empty, false};
      std::vector<Value> values;
      values.reserve(args.size());
      for (const auto& a : args) values.push_back(eval.Eval(a.get()));
      // A false return means the valuer does not answer this call, which is then kept with its
      // folded arguments.
      if (Value out; cv->Call(c.name, values, out)) {
        if (ExprPtr lit = AsLiteral(out); !IsNonFinite(lit)) return lit;
      }
    }
    return std::make_unique<Call>(c.name, std::move(args));
  }

  ExprPtr ReduceParen(const ParenExpr& p) const {
    ExprPtr inner = Reduce(p.expr.get());
    // An inner pair of parentheses is not a binary expression, so ((a + 1)) comes out with a
    // single pair and ((a)) with none.
    if (inner != nullptr && inner->Is<BinaryExpr>()) {
      return std::make_unique<ParenExpr>(std::move(inner));
    }
    return inner;
  }

  ExprPtr ReduceVarRef(const VarRef& ref) const {
    Value scratch;
    // The returned pointer may refer to scratch, so scratch has to live until the literal is made.
    // Null means an unknown name, whose reference stays; a name held with an absent value becomes
    // nil.
    if (const Value* v = valuer_ == nullptr ? nullptr : valuer_->Value(ref.val, scratch)) {
      if (ExprPtr lit = AsLiteral(*v); !IsNonFinite(lit)) return lit;
    }
    // Copies the whole node, so a reference such as x::tag keeps its type.
    return std::make_unique<VarRef>(ref);
  }

  // Not owned, and null when folding without values.
  const Valuer* valuer_;
  time::Zone zone_;  // where texts are read as times; UTC unless the valuer names one
};

}  // namespace

ExprPtr Reduce(const Expr* e, const Valuer* valuer) { return Folder(valuer).Reduce(e); }

ExprPtr AsLiteral(const Value& v) {
  if (const auto* x = std::get_if<int64_t>(&v)) return Int(*x);
  if (const auto* x = std::get_if<double>(&v)) return Num(*x);
  if (const auto* x = std::get_if<std::string>(&v)) return std::make_unique<StringLiteral>(*x);
  if (const auto* x = std::get_if<bool>(&v)) return Bool(*x);
  if (const auto* x = std::get_if<time::Time>(&v)) return At(*x);
  if (const auto* x = std::get_if<std::chrono::nanoseconds>(&v)) return Dur(x->count());
  // An unsigned value ends here too, although UnsignedLiteral exists, so a reference to one folds
  // to nil.
  return std::make_unique<NilLiteral>();
}

}  // namespace rivezara::rorozeze
