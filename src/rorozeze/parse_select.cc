// SELECT, DELETE and EXPLAIN.
#include "rorozeze/drop.h"
#include "rorozeze/expr.h"
#include "rorozeze/measurement.h"
#include "rorozeze/parse_clauses.h"
#include "rorozeze/parse_error.h"
#include "rorozeze/parse_statements.h"
#include "rorozeze/walk.h"

namespace rivezara::rorozeze {
namespace {

// [INTO db.rp.name | rp.:MEASUREMENT | ...]
errors::Result<std::unique_ptr<Target>> ParseTarget(Parser& p, TargetRequirement tr) {
  // Without INTO the token goes back and the result is null, unless tr requires a target, as a
  // continuous query does.
  const Lexeme t = p.ScanIgnoreWhitespace();
  if (t.tok != Token::kINTO) {
    if (tr == TargetRequirement::kRequired) return Expected(t, {"INTO"});
    p.Unscan();
    return std::unique_ptr<Target>();
  }
  RZ_ASSIGN_OR_RETURN(std::vector<std::string> segs, p.ParseSegmentedIdents());
  if (segs.size() < 3 && p.PeekRune() == ':') {
    // rp.:MEASUREMENT keeps each source's name: an empty name stands for it.
    RZ_RETURN_IF_ERROR(p.ParseTokens({Token::kCOLON, Token::kMEASUREMENT}));
    segs.emplace_back();
  }
  auto m = std::make_unique<Measurement>();
  m->is_target = true;
  m->name = std::move(segs.back());
  // Segments are counted from the end: m sets the name alone, rp.m adds the policy, db.rp.m the
  // database too. Parts not given stay empty.
  if (segs.size() >= 2) m->retention_policy = std::move(segs[segs.size() - 2]);
  if (segs.size() == 3) m->database = std::move(segs[0]);
  return std::make_unique<Target>(std::move(m));
}

// Walks the whole field tree, so a call deep in an expression counts, as in value + abs(x).
bool HasCall(Fields& fields) {
  bool found = false;
  WalkFunc(&fields, [&found](Node& n) { found |= n.Is<Call>(); });
  return found;
}

// DELETE and DROP SERIES name only measurements of the default database and policy.
errors::Error CheckSeriesSources(Sources& sources) {
  errors::Error pending;
  WalkFunc(&sources, [&pending](Node& n) {
    const auto* m = n.As<Measurement>();
    if (m == nullptr) return;
    if (!m->database.empty()) pending = ParseErrorAt("database not supported", Pos{});
    if (!m->retention_policy.empty()) {
      pending = ParseErrorAt("retention policy not supported", Pos{});
    }
  });
  return pending;
}

}  // namespace

// Called with SELECT already read. The clause helpers run in the grammar's order and an absent
// clause consumes nothing. A clause out of order is therefore left unread: after LIMIT 10, an
// ORDER BY is no longer looked for and the caller meets the token ORDER.
errors::Result<std::unique_ptr<SelectStatement>> ParseSelectStatement(Parser& p,
                                                                      TargetRequirement tr) {
  auto s = std::make_unique<SelectStatement>();
  RZ_ASSIGN_OR_RETURN(s->fields, ParseFields(p));
  RZ_ASSIGN_OR_RETURN(s->target, ParseTarget(p, tr));
  const Lexeme from = p.ScanIgnoreWhitespace();
  if (from.tok != Token::kFROM) return Expected(from, {"FROM"});
  RZ_ASSIGN_OR_RETURN(s->sources, ParseSources(p, Subqueries::kAllowed));
  RZ_ASSIGN_OR_RETURN(s->condition, ParseCondition(p));
  RZ_ASSIGN_OR_RETURN(s->dimensions, ParseDimensions(p));
  RZ_ASSIGN_OR_RETURN(Fill fill, ParseFill(p));
  s->fill = fill.option;
  s->fill_value = std::move(fill.value);
  RZ_ASSIGN_OR_RETURN(s->sort_fields, ParseOrderBy(p));
  RZ_ASSIGN_OR_RETURN(s->limit, ParseOptionalTokenAndInt(p, Token::kLIMIT));
  RZ_ASSIGN_OR_RETURN(s->offset, ParseOptionalTokenAndInt(p, Token::kOFFSET));
  RZ_ASSIGN_OR_RETURN(s->slimit, ParseOptionalTokenAndInt(p, Token::kSLIMIT));
  RZ_ASSIGN_OR_RETURN(s->soffset, ParseOptionalTokenAndInt(p, Token::kSOFFSET));
  RZ_ASSIGN_OR_RETURN(s->location, ParseLocation(p));
  // DISTINCT v is not a Call node, so such a query still counts as raw.
  s->is_raw_query = !HasCall(*s->fields);
  return s;
}

// DROP SERIES and DELETE: [FROM sources] [WHERE condition], at least one.
template <class T>
errors::Result<StatementPtr> ParseSeriesRemoval(Parser& p) {
  auto s = std::make_unique<T>();
  // Kept until the end so that the error for a statement with neither clause names the token right
  // after the keyword.
  const Lexeme first = p.ScanIgnoreWhitespace();
  if (first.tok == Token::kFROM) {
    RZ_ASSIGN_OR_RETURN(s->sources, ParseSources(p, Subqueries::kRefused));
    RZ_RETURN_IF_ERROR(CheckSeriesSources(*s->sources));
  } else {
    p.Unscan();
  }
  RZ_ASSIGN_OR_RETURN(s->condition, ParseCondition(p));
  if (s->sources == nullptr && s->condition == nullptr) {
    return Expected(first, {"FROM", "WHERE"});
  }
  return StatementPtr(std::move(s));
}

errors::Result<StatementPtr> ParseDeleteStatement(Parser& p) {
  return ParseSeriesRemoval<DeleteSeriesStatement>(p);
}

errors::Result<StatementPtr> ParseDropSeriesStatement(Parser& p) {
  return ParseSeriesRemoval<DropSeriesStatement>(p);
}

errors::Result<StatementPtr> ParseExplainStatement(Parser& p) {
  // ANALYZE is optional; any other token goes back and is then checked as SELECT.
  const bool analyze = p.ScanIgnoreWhitespace().tok == Token::kANALYZE;
  if (!analyze) p.Unscan();
  const Lexeme select = p.ScanIgnoreWhitespace();
  if (select.tok != Token::kSELECT) return Expected(select, {"SELECT"});
  // INTO is optional here, so a query that writes to a target can be explained too.
  RZ_ASSIGN_OR_RETURN(auto s, ParseSelectStatement(p, TargetRequirement::kNotRequired));
  return StatementPtr(std::make_unique<ExplainStatement>(std::move(s), analyze));
}

}  // namespace rivezara::rorozeze
