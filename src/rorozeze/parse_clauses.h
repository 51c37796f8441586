// The clause parsers that SELECT, DELETE, DROP SERIES and SHOW statements are assembled
// from. Each optional clause pushes back the token that does not begin it and yields an
// empty result; every error ends the statement.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/errors/result.h"
#include "platform/time/time.h"
#include "rorozeze/data_type.h"
#include "rorozeze/field.h"
#include "rorozeze/parser.h"
#include "rorozeze/sort.h"
#include "rorozeze/source.h"
#include "rorozeze/value.h"

namespace rivezara::rorozeze {

// Whether a source list may hold subqueries: (SELECT ...).
enum class Subqueries { kAllowed, kRefused };

// field [AS alias], field ...; an operator of conditions (AND, =, =~, ...) in a field
// fails with "invalid operator %s in SELECT clause at line %d, char %d; operator is
// intended for WHERE clause".
errors::Result<std::unique_ptr<Fields>> ParseFields(Parser& p);
// source, source ...: measurements with up to three dotted segments, regexes, subqueries.
errors::Result<std::unique_ptr<Sources>> ParseSources(Parser& p, Subqueries sub);
errors::Result<SourcePtr> ParseSource(Parser& p, Subqueries sub);
// [WHERE expr]; null when absent.
errors::Result<ExprPtr> ParseCondition(Parser& p);
// [GROUP BY dimension, ...]; empty when absent.
errors::Result<std::unique_ptr<Dimensions>> ParseDimensions(Parser& p);

struct Fill {
  FillOption option = FillOption::NullFill;
  Value value;  // int64_t or double for NumberFill
};
// [fill(null|none|previous|linear|number)].
errors::Result<Fill> ParseFill(Parser& p);
// [tz('zone')]; the zone name is checked before any lookup.
errors::Result<std::optional<time::Zone>> ParseLocation(Parser& p);
// The zone of a name a user or a peer gave: "", "UTC", "Local", or segments of
// [A-Za-z0-9_+-] joined by "/", looked up in the zone database; any other name, or one the
// database does not hold, fails with "unable to find time zone %s" without touching the
// file system for it.
errors::Result<time::Zone> LoadUserZone(std::string_view name);
// [keyword n]: 0 when absent; digits beyond the range give the largest value; a negative
// bound value fails with "%s must be >= 0".
errors::Result<int64_t> ParseOptionalTokenAndInt(Parser& p, Token keyword);
// [ORDER BY time [ASC|DESC] | ASC | DESC]; empty when absent.
errors::Result<std::unique_ptr<SortFields>> ParseOrderBy(Parser& p);

}  // namespace rivezara::rorozeze
