// Builders of statement parts for tests that must not depend on the parser.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "rorozeze/field.h"
#include "rorozeze/measurement.h"
#include "rorozeze/select.h"
#include "rorozeze/source.h"
#include "rorozeze/test_nodes.h"

namespace rivezara::rorozeze::test_nodes {

inline std::unique_ptr<Measurement> Meas(std::string db, std::string rp, std::string name) {
  auto m = std::make_unique<Measurement>();
  m->database = std::move(db);
  m->retention_policy = std::move(rp);
  m->name = std::move(name);
  return m;
}

// The name stays empty because the regex selects the measurements; the pattern must compile, as
// its result is dereferenced untested.
inline std::unique_ptr<Measurement> MeasRegex(std::string db, std::string_view pattern) {
  auto m = Meas(std::move(db), "", "");
  m->regex = std::make_unique<RegexLiteral>(*Regex::Compile(pattern));
  return m;
}

// Measurements and subqueries can be mixed, since each pointer converts to the list's element type
// as it is pushed; the order of the arguments is kept.
template <class... S>
std::unique_ptr<Sources> From(S... sources) {
  auto list = std::make_unique<Sources>();
  (list->push_back(std::move(sources)), ...);
  return list;
}

// SELECT <expr> FROM <sources>.
template <class... S>
std::unique_ptr<SelectStatement> Select(ExprPtr field, S... sources) {
  auto s = std::make_unique<SelectStatement>();
  // The field is appended to a list the new statement already owns, whereas the sources list is
  // replaced whole.
  s->fields->push_back(std::make_unique<Field>(std::move(field)));
  s->sources = From(std::move(sources)...);
  return s;
}

// Appends, so repeated calls group by several dimensions in call order.
inline void GroupBy(SelectStatement& s, ExprPtr e) {
  s.dimensions->push_back(std::make_unique<Dimension>(std::move(e)));
}

// Takes ownership, so finish the inner statement first, GroupBy included: the caller's pointer is
// null once moved in.
inline std::unique_ptr<SubQuery> Sub(std::unique_ptr<SelectStatement> s) {
  return std::make_unique<SubQuery>(std::move(s));
}

}  // namespace rivezara::rorozeze::test_nodes
