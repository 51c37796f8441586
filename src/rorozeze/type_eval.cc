/*
 * Infers the type of an expression by recursing over its tree, and collects the fields and tag
 * keys that a list of sources offers. The member EvalType sends references, calls and operations
 * to helpers, which come back to it for subquery columns, arguments and operands. Unknown is an
 * ordinary answer meaning that no type was found, while an error ends the inference and travels up
 * unchanged until the free EvalType turns it into Unknown. A subquery is entered with a new
 * evaluator that keeps the mapper but resolves names in the subquery's own sources.
 */
#include "rorozeze/type_eval.h"

#include <fmt/format.h>

#include "rorozeze/eval.h"
#include "rorozeze/expr.h"
#include "rorozeze/literal.h"
#include "rorozeze/measurement.h"
#include "rorozeze/select.h"
#include "rorozeze/source.h"
#include "rorozeze/token.h"

namespace rivezara::rorozeze {

namespace {

// The stronger of the current type and an answer.
void Merge(DataType& current, DataType answer) {
  // Strict comparison, so equal types leave `current` alone. Strength decides and not the order of
  // the sources: Integer then Float gives Float, and so does Float then Integer.
  if (LessThan(current, answer)) current = answer;
}

errors::Error NewTypeError(const Expr& e, std::string message) {
  // Formatted first, because `message` is moved into the payload below.
  std::string text = fmt::format("type error: {}: {}", e.String(), message);
  // The payload owns a clone, so the error can outlive the tree that was typed.
  return errors::Error::WithPayload(
      std::move(text), TypeError{std::shared_ptr<const Expr>(e.Clone()), std::move(message)});
}

// Only a dimension that is a plain reference counts; one with another expression, such as a call,
// or with none is passed over. `s.dimensions` itself must be set.
bool GroupsBy(const SelectStatement& s, std::string_view name) {
  for (const auto& d : *s.dimensions) {
    const auto* ref = d->expr == nullptr ? nullptr : d->expr->As<VarRef>();
    if (ref != nullptr && ref->val == name) return true;
  }
  return false;
}

}  // namespace

DataType MultiTypeMapper::MapType(const Measurement& m, std::string_view field) const {
  for (const TypeMapper* t : mappers_) {
    // No merging here: an Integer from an earlier mapper hides a Float from a later one.
    if (DataType d = t->MapType(m, field); d != DataType::Unknown) return d;
  }
  return DataType::Unknown;
}

errors::Result<DataType> MultiTypeMapper::CallType(std::string_view name,
                                                   std::span<const DataType> args) const {
  for (const TypeMapper* t : mappers_) {
    const CallTypeMapper* c = t->AsCallTypeMapper();
    if (c == nullptr) continue;
    auto d = c->CallType(name, args);
    // An error also counts as an answer, so a later mapper cannot override it.
    if (!d.ok() || *d != DataType::Unknown) return d;
  }
  return DataType::Unknown;
}

errors::Result<DataType> TypeValuerEval::EvalType(const Expr* e) const {
  // Operands and arguments are handed over unchecked, so this test covers a missing one in
  // EvalBinary and EvalCall too.
  if (e == nullptr) return DataType::Unknown;
  switch (e->Kind()) {
    case NodeKind::NumberLiteral:
      return DataType::Float;
    case NodeKind::IntegerLiteral:
      return DataType::Integer;
    case NodeKind::UnsignedLiteral:
      return DataType::Unsigned;
    case NodeKind::StringLiteral:
      return DataType::String;
    case NodeKind::BooleanLiteral:
      return DataType::Boolean;
    case NodeKind::ParenExpr:
      return EvalType(e->As<ParenExpr>()->expr.get());
    case NodeKind::VarRef:
      return EvalRef(*e->As<VarRef>());
    case NodeKind::Call:
      return EvalCall(*e->As<Call>());
    case NodeKind::BinaryExpr:
      return EvalBinary(*e->As<BinaryExpr>());
    default:
      return DataType::Unknown;
  }
}

errors::Result<DataType> TypeValuerEval::EvalRef(const VarRef& ref) const {
  // A type written in the query wins without asking the mapper: x::integer is Integer even if no
  // source has x. AnyField says only that a field is meant, so it still needs the lookup.
  if (ref.type != DataType::Unknown && ref.type != DataType::AnyField) return ref.type;
  DataType type = DataType::Unknown;
  if (type_mapper == nullptr || sources == nullptr) return type;
  for (const auto& src : *sources) {
    if (const auto* m = src->As<Measurement>()) {
      Merge(type, type_mapper->MapType(*m, ref.val));
    } else if (const auto* sub = src->As<SubQuery>(); sub != nullptr && sub->statement) {
      const SelectStatement& s = *sub->statement;
      if (const Expr* column = s.FieldExprByName(ref.val).expr) {
        // An error inside the subquery's column fails the outer reference as well.
        RZ_ASSIGN_OR_RETURN(DataType t,
                            (TypeValuerEval{type_mapper, s.sources.get()}.EvalType(column)));
        Merge(type, t);
      }
      // A column or an earlier source goes before the GROUP BY tag, which is only the fallback
      // while nothing else has given a type.
      if (type == DataType::Unknown && GroupsBy(s, ref.val)) type = DataType::Tag;
    }
  }
  return type;
}

errors::Result<DataType> TypeValuerEval::EvalCall(const Call& call) const {
  const CallTypeMapper* c = type_mapper == nullptr ? nullptr : type_mapper->AsCallTypeMapper();
  // Returns before the arguments are typed, so their errors do not surface when calls cannot be
  // typed.
  if (c == nullptr) return DataType::Unknown;
  std::vector<DataType> args;
  args.reserve(call.args.size());
  for (const auto& a : call.args) {
    RZ_ASSIGN_OR_RETURN(DataType t, EvalType(a.get()));
    args.push_back(t);
  }
  return c->CallType(call.name, args);
}

errors::Result<DataType> TypeValuerEval::EvalBinary(const BinaryExpr& b) const {
  RZ_ASSIGN_OR_RETURN(const DataType l, EvalType(b.lhs.get()));
  RZ_ASSIGN_OR_RETURN(const DataType r, EvalType(b.rhs.get()));
  const bool l_literal = b.lhs != nullptr && b.lhs->Is<Literal>();
  const bool r_literal = b.rhs != nullptr && b.rhs->Is<Literal>();
  const bool mixed = (l == DataType::Unsigned && r == DataType::Integer) ||
                     (l == DataType::Integer && r == DataType::Unsigned);
  if (mixed) {
    // Passes only when the integer side is a literal and the unsigned side is not.
    const bool unsigned_literal = l == DataType::Unsigned ? l_literal : r_literal;
    const bool integer_literal = l == DataType::Integer ? l_literal : r_literal;
    // Tested before the integer side, so an unsigned literal fails even next to an integer
    // literal. For u + 1 neither test fires: u is no literal and 1 is one.
    if (unsigned_literal) {
      return NewTypeError(
          b, fmt::format("cannot use {} with an integer and unsigned literal", String(b.op)));
    }
    if (!integer_literal) {
      return NewTypeError(b, fmt::format("cannot use {} between an integer and unsigned, an "
                                         "explicit cast is required",
                                         String(b.op)));
    }
  }
  // One unknown side leaves the other side's type as the answer, whatever the operator: x + 1 with
  // an unknown x is Integer. If both are unknown, this returns Unknown.
  if (l == DataType::Unknown) return r;
  if (r == DataType::Unknown) return l;
  // The operation on the zero values of the two types tells the type of its result.
  const MapValuer zeros({{"lhs", Zero(l)}, {"rhs", Zero(r)}});
  // The probe keeps the operator but replaces the operands with references bound in `zeros`, so no
  // data is needed. For 1 + 2.5 it adds an integer zero and a float zero, which gives Float.
  const BinaryExpr probe(b.op, std::make_unique<VarRef>("lhs"), std::make_unique<VarRef>("rhs"));
  const DataType t = InspectDataType(ValuerEval{&zeros}.Eval(&probe));
  if (t != DataType::Unknown) return t;
  return NewTypeError(b, fmt::format("incompatible types: {} and {}", String(l), String(r)));
}

DataType EvalType(const Expr* e, const Sources* sources, const TypeMapper* mapper) {
  auto t = TypeValuerEval{mapper, sources}.EvalType(e);
  // The error is dropped, so a caller cannot tell a type error from a name nobody knows.
  return t.ok() ? *t : DataType::Unknown;
}

errors::Result<FieldsAndTags> FieldDimensions(const Sources& sources, const FieldMapper& mapper) {
  FieldsAndTags out;
  auto merge = [&out](const std::string& name, DataType t) {
    // A new name starts as Unknown, so its first type goes through the same Merge as later ones,
    // and a name whose type stays Unknown is still listed.
    auto [it, added] = out.fields.try_emplace(name, DataType::Unknown);
    Merge(it->second, t);
  };
  for (const auto& src : sources) {
    if (const auto* m = src->As<Measurement>()) {
      RZ_ASSIGN_OR_RETURN(FieldsAndTags got, mapper.FieldDimensions(*m));
      for (const auto& [name, t] : got.fields) merge(name, t);
      // A tag key reported by several sources ends up in the set once.
      out.tags.merge(got.tags);
    } else if (const auto* sub = src->As<SubQuery>(); sub != nullptr && sub->statement) {
      const SelectStatement& s = *sub->statement;
      for (const auto& f : *s.fields) {
        // Uses the EvalType that swallows errors: a column with a type error is listed as Unknown
        // instead of failing the whole call, unlike an error from the mapper's own listing above.
        merge(f->Name(), EvalType(f->expr.get(), s.sources.get(), &mapper));
      }
      for (const auto& d : *s.dimensions) {
        if (const auto* ref = d->expr == nullptr ? nullptr : d->expr->As<VarRef>()) {
          out.tags.insert(ref->val);
        }
      }
    }
  }
  return out;
}

}  // namespace rivezara::rorozeze
