// SHOW statements.
#include "rorozeze/admin.h"
#include "rorozeze/literal.h"
#include "rorozeze/parse_clauses.h"
#include "rorozeze/parse_error.h"
#include "rorozeze/parse_statements.h"
#include "rorozeze/show.h"
#include "rorozeze/show_cardinality.h"

namespace rivezara::rorozeze {
namespace {

// [ON database]
errors::Error ParseOn(Parser& p, std::string& database) {
  // A missing ON is no error and leaves database empty; once ON is read, a name must follow.
  if (!p.Accept(Token::kON)) return {};
  auto db = p.ParseIdent();
  if (!db.ok()) return db.error();
  database = std::move(*db);
  return {};
}

// [FROM sources], no subqueries.
errors::Error ParseFrom(Parser& p, std::unique_ptr<Sources>& sources) {
  // Without FROM, sources stays null, which differs from an empty list.
  if (!p.Accept(Token::kFROM)) return {};
  auto s = ParseSources(p, Subqueries::kRefused);
  if (!s.ok()) return s.error();
  sources = std::move(*s);
  return {};
}

// CARDINALITY, required; `expected` names what was acceptable here.
errors::Error RequireCardinality(Parser& p, std::vector<std::string> expected) {
  // The caller passes the expected list because the acceptable words depend on what it has read:
  // after EXACT just CARDINALITY is left.
  const Lexeme t = p.ScanIgnoreWhitespace();
  if (t.tok != Token::kCARDINALITY) return Expected(t, std::move(expected));
  return {};
}

// WITH KEY = ident | != ident | =~ /re/ | !~ /re/ | IN (ident, ...)
errors::Error ParseTagKeyExpr(Parser& p, Token& op, LiteralPtr& key) {
  // Fills op and key together: a StringLiteral for = and !=, a RegexLiteral for the regex
  // operators, a ListLiteral for IN. A reader of the statement needs op to know how the key is to
  // be matched.
  RZ_RETURN_IF_ERROR(p.ParseTokens({Token::kWITH}));
  RZ_RETURN_IF_ERROR(p.ParseTokens({Token::kKEY}));
  const Lexeme t = p.ScanIgnoreWhitespace();
  op = t.tok;
  switch (t.tok) {
    case Token::kEQ:
    case Token::kNEQ: {
      // The key is an identifier, bare or in double quotes; a quoted string such as 'host' is
      // refused.
      auto name = p.ParseIdent();
      if (!name.ok()) return name.error();
      key = std::make_unique<StringLiteral>(std::move(*name));
      return {};
    }
    case Token::kEQREGEX:
    case Token::kNEQREGEX: {
      // Goes through ParseRegex because the pattern's opening "/" would otherwise be scanned as an
      // operator.
      auto re = p.ParseRegex();
      if (!re.ok()) return re.error();
      if (*re == nullptr) return Expected(p.ScanIgnoreWhitespace(), {"regex"});
      key = std::move(*re);
      return {};
    }
    case Token::kIN: {
      RZ_RETURN_IF_ERROR(p.ParseTokens({Token::kLPAREN}));
      auto names = p.ParseIdentList();
      if (!names.ok()) return names.error();
      RZ_RETURN_IF_ERROR(p.ParseTokens({Token::kRPAREN}));
      key = std::make_unique<ListLiteral>(std::move(*names));
      return {};
    }
    default:
      return Expected(t, {"IN", "=", "=~"});
  }
}

// Handler for statements made of keywords alone. The dispatch tree has consumed those keywords by
// now, so there is nothing left to read.
template <class T>
errors::Result<StatementPtr> Empty(Parser&) {
  return StatementPtr(std::make_unique<T>());
}

// [FOR 'module']
template <class T>
errors::Result<StatementPtr> ParseModule(Parser& p) {
  auto s = std::make_unique<T>();
  // The module is a string in single quotes. Without FOR it stays empty.
  if (p.Accept(Token::kFOR)) {
    RZ_ASSIGN_OR_RETURN(s->module, p.ParseString());
  }
  return StatementPtr(std::move(s));
}

errors::Result<StatementPtr> ParseGrantsForUser(Parser& p) {
  // FOR is part of the path in the dispatch tree, so the user's name comes next.
  RZ_ASSIGN_OR_RETURN(std::string name, p.ParseIdent());
  return StatementPtr(std::make_unique<ShowGrantsForUserStatement>(std::move(name)));
}

errors::Result<StatementPtr> ParseShowRetentionPolicies(Parser& p) {
  auto s = std::make_unique<ShowRetentionPoliciesStatement>();
  RZ_RETURN_IF_ERROR(ParseOn(p, s->database));
  return StatementPtr(std::move(s));
}

// [ORDER BY] [LIMIT] [OFFSET] of the listing statements.
template <class T>
errors::Error ParseListingTail(Parser& p, T& s) {
  // The order is fixed, and a clause that comes too late is left for the caller to refuse: after
  // LIMIT, an ORDER BY is not read any more.
  auto sort = ParseOrderBy(p);
  if (!sort.ok()) return sort.error();
  s.sort_fields = std::move(*sort);
  auto limit = ParseOptionalTokenAndInt(p, Token::kLIMIT);
  if (!limit.ok()) return limit.error();
  s.limit = *limit;
  auto offset = ParseOptionalTokenAndInt(p, Token::kOFFSET);
  if (!offset.ok()) return offset.error();
  s.offset = *offset;
  return {};
}

errors::Result<StatementPtr> ParseShowFieldKeys(Parser& p) {
  auto s = std::make_unique<ShowFieldKeysStatement>();
  // No condition is read in this statement, so SHOW FIELD KEYS WHERE x = 1 stops at WHERE with
  // "expected ;".
  RZ_RETURN_IF_ERROR(ParseOn(p, s->database));
  RZ_RETURN_IF_ERROR(ParseFrom(p, s->sources));
  RZ_RETURN_IF_ERROR(ParseListingTail(p, *s));
  return StatementPtr(std::move(s));
}

errors::Result<StatementPtr> ParseShowMeasurements(Parser& p) {
  auto s = std::make_unique<ShowMeasurementsStatement>();
  RZ_RETURN_IF_ERROR(ParseOn(p, s->database));
  if (p.Accept(Token::kWITH)) {
    RZ_RETURN_IF_ERROR(p.ParseTokens({Token::kMEASUREMENT}));
    const Lexeme op = p.ScanIgnoreWhitespace();
    if (op.tok != Token::kEQ && op.tok != Token::kEQREGEX) return Expected(op, {"=", "=~"});
    RZ_ASSIGN_OR_RETURN(s->source, ParseSource(p, Subqueries::kRefused));
  }
  RZ_ASSIGN_OR_RETURN(s->condition, ParseCondition(p));
  RZ_RETURN_IF_ERROR(ParseListingTail(p, *s));
  return StatementPtr(std::move(s));
}

// The cardinality forms: [ON] [FROM] [WITH KEY ...] [WHERE] [GROUP BY] [LIMIT] [OFFSET].
template <class T>
errors::Result<StatementPtr> ParseCardinality(Parser& p, bool exact) {
  // Shared by the cardinality statements, whose keywords the callers have consumed up to and
  // including CARDINALITY. The clauses are read in a fixed order and exact is simply recorded.
  auto s = std::make_unique<T>();
  s->exact = exact;
  RZ_RETURN_IF_ERROR(ParseOn(p, s->database));
  RZ_RETURN_IF_ERROR(ParseFrom(p, s->sources));
  // A compile-time branch, because op and tag_key_expr are read just for the tag values form.
  // There WITH KEY is mandatory; the other forms skip it entirely.
  if constexpr (std::is_same_v<T, ShowTagValuesCardinalityStatement>) {
    RZ_RETURN_IF_ERROR(ParseTagKeyExpr(p, s->op, s->tag_key_expr));
  }
  RZ_ASSIGN_OR_RETURN(s->condition, ParseCondition(p));
  RZ_ASSIGN_OR_RETURN(s->dimensions, ParseDimensions(p));
  RZ_ASSIGN_OR_RETURN(s->limit, ParseOptionalTokenAndInt(p, Token::kLIMIT));
  RZ_ASSIGN_OR_RETURN(s->offset, ParseOptionalTokenAndInt(p, Token::kOFFSET));
  return StatementPtr(std::move(s));
}

// SHOW MEASUREMENT EXACT CARDINALITY / SHOW MEASUREMENT CARDINALITY.
template <bool kExact>
errors::Result<StatementPtr> ParseShowMeasurementCardinality(Parser& p) {
  // The tree stops after EXACT in one case and after CARDINALITY in the other, so only the exact
  // form still has a keyword to read.
  if (kExact) RZ_RETURN_IF_ERROR(RequireCardinality(p, {"CARDINALITY"}));
  return ParseCardinality<ShowMeasurementCardinalityStatement>(p, kExact);
}

// SHOW TAG KEY / SHOW FIELD KEY: [EXACT] CARDINALITY.
template <class T>
errors::Result<StatementPtr> ParseKeyCardinality(Parser& p) {
  const bool exact = p.Accept(Token::kEXACT);
  if (exact) {
    RZ_RETURN_IF_ERROR(RequireCardinality(p, {"CARDINALITY"}));
  } else {
    // Without EXACT both words were still possible, and the error lists both: SHOW TAG KEY foo
    // gives "expected EXACT, CARDINALITY".
    RZ_RETURN_IF_ERROR(RequireCardinality(p, {"EXACT", "CARDINALITY"}));
  }
  return ParseCardinality<T>(p, exact);
}

errors::Result<StatementPtr> ParseShowSeries(Parser& p) {
  // EXACT is taken before it is known whether CARDINALITY follows. When it does not, the flag is
  // dropped and the remaining clauses are read as a listing.
  const bool exact = p.Accept(Token::kEXACT);
  if (p.Accept(Token::kCARDINALITY)) {
    return ParseCardinality<ShowSeriesCardinalityStatement>(p, exact);
  }
  // SHOW SERIES EXACT without CARDINALITY is a plain SHOW SERIES.
  auto s = std::make_unique<ShowSeriesStatement>();
  RZ_RETURN_IF_ERROR(ParseOn(p, s->database));
  RZ_RETURN_IF_ERROR(ParseFrom(p, s->sources));
  RZ_ASSIGN_OR_RETURN(s->condition, ParseCondition(p));
  RZ_RETURN_IF_ERROR(ParseListingTail(p, *s));
  return StatementPtr(std::move(s));
}

errors::Result<StatementPtr> ParseShowTagKeys(Parser& p) {
  auto s = std::make_unique<ShowTagKeysStatement>();
  RZ_RETURN_IF_ERROR(ParseOn(p, s->database));
  RZ_RETURN_IF_ERROR(ParseFrom(p, s->sources));
  RZ_ASSIGN_OR_RETURN(s->condition, ParseCondition(p));
  RZ_RETURN_IF_ERROR(ParseListingTail(p, *s));
  // The series limits come after LIMIT and OFFSET: LIMIT 1 SLIMIT 2 is read in full, while SLIMIT
  // 2 LIMIT 1 leaves LIMIT unread.
  RZ_ASSIGN_OR_RETURN(s->slimit, ParseOptionalTokenAndInt(p, Token::kSLIMIT));
  RZ_ASSIGN_OR_RETURN(s->soffset, ParseOptionalTokenAndInt(p, Token::kSOFFSET));
  return StatementPtr(std::move(s));
}

errors::Result<StatementPtr> ParseShowTagValues(Parser& p) {
  // One token decides between three forms: EXACT CARDINALITY, CARDINALITY, or the plain listing.
  // In the last case it already belongs to the listing's clauses and must go back.
  const Lexeme t = p.ScanIgnoreWhitespace();
  if (t.tok == Token::kEXACT) {
    RZ_RETURN_IF_ERROR(RequireCardinality(p, {"CARDINALITY"}));
    return ParseCardinality<ShowTagValuesCardinalityStatement>(p, true);
  }
  if (t.tok == Token::kCARDINALITY) {
    return ParseCardinality<ShowTagValuesCardinalityStatement>(p, false);
  }
  p.Unscan();
  auto s = std::make_unique<ShowTagValuesStatement>();
  RZ_RETURN_IF_ERROR(ParseOn(p, s->database));
  RZ_RETURN_IF_ERROR(ParseFrom(p, s->sources));
  // Not optional: SHOW TAG VALUES FROM cpu fails with "expected WITH".
  RZ_RETURN_IF_ERROR(ParseTagKeyExpr(p, s->op, s->tag_key_expr));
  RZ_ASSIGN_OR_RETURN(s->condition, ParseCondition(p));
  RZ_RETURN_IF_ERROR(ParseListingTail(p, *s));
  return StatementPtr(std::move(s));
}

}  // namespace

// Hangs the handlers under SHOW in the dispatch tree. Registration order matters, since the
// expected lists in errors follow it; a new statement should go where the grammar lists it. A
// token at one level can have a handler or a group, and registering both is fatal.
void RegisterShowStatements(ParseTree& root) {
  using T = Token;
  ParseTree& show = root.Group({T::kSHOW});
  show.Group({T::kCONTINUOUS}).Handle(T::kQUERIES, Empty<ShowContinuousQueriesStatement>);
  show.Handle(T::kDATABASES, Empty<ShowDatabasesStatement>);
  show.Handle(T::kDIAGNOSTICS, ParseModule<ShowDiagnosticsStatement>);
  // Asking for the same group again returns the existing one, so KEY here and KEYS on the next
  // line end up side by side under FIELD.
  show.Group({T::kFIELD}).Handle(T::kKEY, ParseKeyCardinality<ShowFieldKeyCardinalityStatement>);
  show.Group({T::kFIELD}).Handle(T::kKEYS, ParseShowFieldKeys);
  show.Group({T::kGRANTS}).Handle(T::kFOR, ParseGrantsForUser);
  // The flag is a template argument because a handler receives nothing but the parser and could
  // not tell which of the two paths led to it.
  show.Group({T::kMEASUREMENT}).Handle(T::kEXACT, ParseShowMeasurementCardinality<true>);
  show.Group({T::kMEASUREMENT}).Handle(T::kCARDINALITY, ParseShowMeasurementCardinality<false>);
  show.Handle(T::kMEASUREMENTS, ParseShowMeasurements);
  show.Handle(T::kQUERIES, Empty<ShowQueriesStatement>);
  show.Group({T::kRETENTION}).Handle(T::kPOLICIES, ParseShowRetentionPolicies);
  show.Handle(T::kSERIES, ParseShowSeries);
  show.Group({T::kSHARD}).Handle(T::kGROUPS, Empty<ShowShardGroupsStatement>);
  show.Handle(T::kSHARDS, Empty<ShowShardsStatement>);
  show.Handle(T::kSTATS, ParseModule<ShowStatsStatement>);
  show.Handle(T::kSUBSCRIPTIONS, Empty<ShowSubscriptionsStatement>);
  show.Group({T::kTAG}).Handle(T::kKEY, ParseKeyCardinality<ShowTagKeyCardinalityStatement>);
  show.Group({T::kTAG}).Handle(T::kKEYS, ParseShowTagKeys);
  show.Group({T::kTAG}).Handle(T::kVALUES, ParseShowTagValues);
  show.Handle(T::kUSERS, Empty<ShowUsersStatement>);
}

}  // namespace rivezara::rorozeze
