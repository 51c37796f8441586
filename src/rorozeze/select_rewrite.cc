// SELECT rewrites before planning: references typed and wildcards expanded over a field
// mapper, DISTINCT as a call, regex conditions as equality tests.
#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rorozeze/expr.h"
#include "rorozeze/literal.h"
#include "rorozeze/regex.h"
#include "rorozeze/regex_match.h"
#include "rorozeze/select.h"
#include "rorozeze/token.h"
#include "rorozeze/type_eval.h"
#include "rorozeze/walk.h"

namespace rivezara::rorozeze {

namespace {

constexpr unsigned Bit(DataType t) { return 1u << static_cast<unsigned>(t); }

constexpr unsigned kNumeric =
    Bit(DataType::Float) | Bit(DataType::Integer) | Bit(DataType::Unsigned);

struct Admitted {
  std::string_view function;
  unsigned types;
};

// The field types a function applied to a wildcard or regex is expanded over; any other
// function takes the numeric types. Names are matched case-sensitively.
constexpr std::array<Admitted, 11> kAdmitted{{
    {"count", kNumeric | Bit(DataType::String) | Bit(DataType::Boolean)},
    {"distinct", kNumeric | Bit(DataType::String) | Bit(DataType::Boolean)},
    {"elapsed", kNumeric | Bit(DataType::String) | Bit(DataType::Boolean)},
    {"first", kNumeric | Bit(DataType::String) | Bit(DataType::Boolean)},
    {"holt_winters", Bit(DataType::Float) | Bit(DataType::Integer)},
    {"holt_winters_with_fit", Bit(DataType::Float) | Bit(DataType::Integer)},
    {"last", kNumeric | Bit(DataType::String) | Bit(DataType::Boolean)},
    {"max", kNumeric | Bit(DataType::Boolean)},
    {"min", kNumeric | Bit(DataType::Boolean)},
    {"mode", kNumeric | Bit(DataType::String) | Bit(DataType::Boolean)},
    {"sample", kNumeric | Bit(DataType::String) | Bit(DataType::Boolean)},
}};

bool Admits(std::string_view function, DataType t) {
  for (const auto& a : kAdmitted) {
    if (a.function == function) return (a.types & Bit(t)) != 0;
  }
  return (kNumeric & Bit(t)) != 0;
}

// A filter over candidate names: none (everything passes) or an unanchored regex search.
// A regex literal without a compiled expression matches nothing.
struct NameFilter {
  bool any = true;
  RegexPtr regex;
  bool Pass(const std::string& name) const {
    return any || (regex != nullptr && regex->Match(name));
  }
};

NameFilter RegexFilter(const RegexLiteral& r) { return {false, r.val}; }

// Gives each reference of unknown or field type the type its sources give it; a field
// reference never becomes a tag one.
void TypeReferences(SelectStatement& s, const FieldMapper& mapper) {
  auto type = [&](Node& n) {
    auto* ref = n.As<VarRef>();
    if (ref == nullptr || (ref->type != DataType::Unknown && ref->type != DataType::AnyField)) {
      return;
    }
    const DataType t = EvalType(ref, s.sources.get(), &mapper);
    if (t == DataType::Tag && ref->type == DataType::AnyField) return;
    ref->type = t;
  };
  WalkFunc(s.fields.get(), type);
  WalkFunc(s.condition.get(), type);
}

// f(*) and f(/re/), at any depth of first arguments (derivative(mean(*), 1s)): one field
// per admitted candidate, aliased <field name>_<candidate>. The field goes even when no
// candidate is admitted; a call over anything else stays as it is.
errors::Error ExpandCall(std::unique_ptr<Field>& field, const VarRefs& candidates, Fields& out) {
  ExprPtr tmpl = CloneExpr(field->expr.get());
  Call* target = tmpl->As<Call>();
  while (!target->args.empty() && target->args[0] != nullptr && target->args[0]->Is<Call>()) {
    target = target->args[0]->As<Call>();
  }
  const Expr* first = target->args.empty() ? nullptr : target->args[0].get();
  NameFilter filter;
  if (const auto* w = first != nullptr ? first->As<Wildcard>() : nullptr) {
    if (w->type == Token::kTAG) {
      return errors::Errorf("unable to use tag wildcard in {}()", target->name);
    }
  } else if (const auto* r = first != nullptr ? first->As<RegexLiteral>() : nullptr) {
    filter = RegexFilter(*r);
  } else {
    out.push_back(std::move(field));
    return {};
  }
  const std::string name = field->Name();
  for (const VarRef& c : candidates) {
    if (c.type == DataType::Tag || !Admits(target->name, c.type) || !filter.Pass(c.val)) continue;
    target->args[0] = std::make_unique<VarRef>(c);
    out.push_back(std::make_unique<Field>(CloneExpr(tmpl.get()), name + '_' + c.val));
  }
  return {};
}

// An operation over a wildcard or a regex has no expansion.
errors::Error CheckBinary(const Field& field) {
  bool wildcard = false;
  bool regex = false;
  WalkFunc(field.expr.get(), [&](Node& n) {
    wildcard = wildcard || n.Is<Wildcard>();
    regex = regex || n.Is<RegexLiteral>();
  });
  if (wildcard) return errors::Errorf("unsupported expression with wildcard: {}", field.String());
  if (regex) return errors::Errorf("unsupported expression with regex field: {}", field.String());
  return {};
}

bool WildcardTakes(Token type, const VarRef& c) {
  if (type == Token::kFIELD) return c.type != DataType::Tag;
  if (type == Token::kTAG) return c.type == DataType::Tag;
  return true;
}

errors::Result<std::unique_ptr<Fields>> ExpandFields(Fields& fields, const VarRefs& candidates) {
  auto out = std::make_unique<Fields>();
  for (auto& f : fields) {
    const Expr* e = f->expr.get();
    const NodeKind kind = e != nullptr ? e->Kind() : NodeKind::Field;
    switch (kind) {
      case NodeKind::Wildcard:
        for (const VarRef& c : candidates) {
          if (WildcardTakes(e->As<Wildcard>()->type, c)) {
            out->push_back(std::make_unique<Field>(std::make_unique<VarRef>(c)));
          }
        }
        break;
      case NodeKind::RegexLiteral: {
        const NameFilter filter = RegexFilter(*e->As<RegexLiteral>());
        for (const VarRef& c : candidates) {
          if (filter.Pass(c.val))
            out->push_back(std::make_unique<Field>(std::make_unique<VarRef>(c)));
        }
        break;
      }
      case NodeKind::Call:
        RZ_RETURN_IF_ERROR(ExpandCall(f, candidates, *out));
        break;
      case NodeKind::BinaryExpr:
        RZ_RETURN_IF_ERROR(CheckBinary(*f));
        out->push_back(std::move(f));
        break;
      default:
        out->push_back(std::move(f));
        break;
    }
  }
  return out;
}

std::unique_ptr<Dimensions> ExpandDimensions(Dimensions& dimensions,
                                             const std::vector<std::string>& tags) {
  auto out = std::make_unique<Dimensions>();
  for (auto& d : dimensions) {
    const Expr* e = d->expr.get();
    NameFilter filter;
    if (const auto* r = e != nullptr ? e->As<RegexLiteral>() : nullptr) {
      filter = RegexFilter(*r);
    } else if (e == nullptr || !e->Is<Wildcard>()) {
      out->push_back(std::move(d));
      continue;
    }
    for (const std::string& tag : tags) {
      if (filter.Pass(tag))
        out->push_back(std::make_unique<Dimension>(std::make_unique<VarRef>(tag)));
    }
  }
  return out;
}

// RewriteFields on a statement that is already a copy, subqueries included: rewriting
// them in place, rather than copying each again, keeps deep nesting linear.
errors::Error RewriteFieldsInPlace(SelectStatement& c, const FieldMapper& mapper) {
  for (auto& s : *c.sources) {
    auto* sub = s != nullptr ? s->As<SubQuery>() : nullptr;
    if (sub != nullptr && sub->statement != nullptr) {
      RZ_RETURN_IF_ERROR(RewriteFieldsInPlace(*sub->statement, mapper));
    }
  }
  TypeReferences(c, mapper);

  const bool field_wildcard = c.HasFieldWildcard();
  const bool dimension_wildcard = c.HasDimensionWildcard();
  if (!field_wildcard && !dimension_wildcard) return {};

  RZ_ASSIGN_OR_RETURN(FieldsAndTags known, FieldDimensions(*c.sources, mapper));
  if (!dimension_wildcard) {
    // Tags already grouped by are not offered again.
    for (const auto& d : *c.dimensions) {
      if (const auto* ref = d->expr != nullptr ? d->expr->As<VarRef>() : nullptr) {
        known.tags.erase(ref->val);
      }
    }
  }
  VarRefs candidates;
  if (!known.fields.empty()) {
    candidates.reserve(known.fields.size() + known.tags.size());
    for (const auto& [name, type] : known.fields) candidates.emplace_back(name, type);
    if (!dimension_wildcard) {
      for (const auto& tag : known.tags) candidates.emplace_back(tag, DataType::Tag);
      known.tags.clear();
    }
    Sort(candidates);
  }
  std::vector<std::string> tags(known.tags.begin(), known.tags.end());
  std::sort(tags.begin(), tags.end());

  if (field_wildcard) {
    RZ_ASSIGN_OR_RETURN(c.fields, ExpandFields(*c.fields, candidates));
  }
  if (dimension_wildcard) c.dimensions = ExpandDimensions(*c.dimensions, tags);
  return {};
}

}  // namespace

errors::Result<std::unique_ptr<SelectStatement>> SelectStatement::RewriteFields(
    const FieldMapper& mapper) const {
  auto c = Clone();
  RZ_RETURN_IF_ERROR(RewriteFieldsInPlace(*c, mapper));
  return c;
}

void SelectStatement::RewriteDistinct() {
  WalkFunc(fields.get(), [this](Node& n) {
    if (auto* f = n.As<Field>()) {
      if (const auto* d = f->expr != nullptr ? f->expr->As<Distinct>() : nullptr) {
        f->expr = d->NewCall();
        is_raw_query = false;
      }
      return;
    }
    if (auto* call = n.As<Call>()) {
      for (auto& arg : call->args) {
        if (const auto* d = arg != nullptr ? arg->As<Distinct>() : nullptr) arg = d->NewCall();
      }
    }
  });
}

void SelectStatement::RewriteRegexConditions() {
  condition = rorozeze::RewriteRegexConditions(std::move(condition));
}

}  // namespace rivezara::rorozeze
