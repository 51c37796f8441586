/*
 * Turns SHOW statements back into query text, states the privileges they need and hands their
 * child nodes to a visitor. Statements made of keywords alone take both text and privileges from
 * one table, looked up by node kind. Those with clauses describe them to WriteShow, which appends
 * the text to the caller's string. Their privileges come from the database together with the
 * sources, and ShowFromStatement supplies that rule and the basic walk to the statements derived
 * from it.
 */
#include "rorozeze/show.h"

#include <string_view>

#include "rorozeze/clause_text.h"
#include "rorozeze/quote.h"
#include "rorozeze/show_cardinality.h"
#include "rorozeze/statement.h"
#include "rorozeze/walk.h"

namespace rivezara::rorozeze {

namespace {

// The requirement is held as a function, not as a value, so the privilege list is built at each
// call and the table can stay constexpr.
struct KeywordRow {
  NodeKind kind;
  std::string_view text;
  ExecutionPrivileges (*required)();
};

// The empty name stands for the query's default database.
ExecutionPrivileges ReadOnDefault() { return PrivilegeOn("", ReadPrivilege); }
ExecutionPrivileges Everyone() { return PrivilegeOn("", NoPrivileges); }

// Every KeywordStatement instantiated below needs a row here. A kind without one would take the
// first row, and so print SHOW CONTINUOUS QUERIES and ask only for read. Apart from that fallback
// the order of the rows does not matter.
constexpr KeywordRow kKeywordRows[] = {
    {NodeKind::ShowContinuousQueriesStatement, "SHOW CONTINUOUS QUERIES", ReadOnDefault},
    {NodeKind::ShowDatabasesStatement, "SHOW DATABASES", Everyone},
    {NodeKind::ShowQueriesStatement, "SHOW QUERIES", ReadOnDefault},
    {NodeKind::ShowShardGroupsStatement, "SHOW SHARD GROUPS", AdminPrivileges},
    {NodeKind::ShowShardsStatement, "SHOW SHARDS", AdminPrivileges},
    {NodeKind::ShowSubscriptionsStatement, "SHOW SUBSCRIPTIONS", AdminPrivileges},
    {NodeKind::ShowUsersStatement, "SHOW USERS", AdminPrivileges},
};

constexpr const KeywordRow& Row(NodeKind k) {
  for (const auto& row : kKeywordRows) {
    if (row.kind == k) return row;
  }
  return kKeywordRows[0];  // unreachable: every instantiation has a row
}

}  // namespace

template <NodeKind K>
void KeywordStatement<K>::Write(std::string& out) const {
  out += Row(K).text;
}

template <NodeKind K>
errors::Result<ExecutionPrivileges> KeywordStatement<K>::RequiredPrivileges() const {
  return Row(K).required();
}

// The member templates are defined in this source file, so other translation units can link only
// against the kinds instantiated here. A new keyword statement needs a line here as well as a row
// in the table.
template class KeywordStatement<NodeKind::ShowContinuousQueriesStatement>;
template class KeywordStatement<NodeKind::ShowDatabasesStatement>;
template class KeywordStatement<NodeKind::ShowQueriesStatement>;
template class KeywordStatement<NodeKind::ShowShardGroupsStatement>;
template class KeywordStatement<NodeKind::ShowShardsStatement>;
template class KeywordStatement<NodeKind::ShowSubscriptionsStatement>;
template class KeywordStatement<NodeKind::ShowUsersStatement>;

template <NodeKind K>
void ModuleStatement<K>::Write(std::string& out) const {
  out += K == NodeKind::ShowStatsStatement ? "SHOW STATS" : "SHOW DIAGNOSTICS";
  // An empty module means that the clause was not given, so the text ends after the keywords. With
  // the module runtime, SHOW STATS becomes SHOW STATS FOR 'runtime'.
  if (module.empty()) return;
  out += " FOR ";
  AppendQuoteString(out, module);
}

template class ModuleStatement<NodeKind::ShowDiagnosticsStatement>;
template class ModuleStatement<NodeKind::ShowStatsStatement>;

void ShowRetentionPoliciesStatement::Write(std::string& out) const {
  WriteShow(out, {.head = "SHOW RETENTION POLICIES", .database = &database});
}

errors::Result<ExecutionPrivileges> ShowRetentionPoliciesStatement::RequiredPrivileges() const {
  return PrivilegeOn(database, ReadPrivilege);
}

void ShowSeriesStatement::Write(std::string& out) const {
  // Clauses that a statement does not have are left out and keep their defaults. C++ requires
  // designated initializers to follow the order in which the members are declared, so a new one
  // must go in at its proper place.
  WriteShow(out, {.head = "SHOW SERIES",
                  .database = &database,
                  .sources = sources.get(),
                  .condition = condition.get(),
                  .sort_fields = sort_fields.get(),
                  .limit = limit,
                  .offset = offset});
}

// Lists the kinds whose classes derive from ShowFromStatement; a new derived class must be added
// here too. The cardinality kinds are asked of CardinalityStatement, so they are listed in one
// place only.
bool ShowFromStatement::Holds(NodeKind k) {
  return k == NodeKind::ShowSeriesStatement || k == NodeKind::ShowTagKeysStatement ||
         k == NodeKind::ShowTagValuesStatement || CardinalityStatement::Holds(k);
}

ShowFromStatement::ShowFromStatement(NodeKind k) : Statement(k) {}
ShowFromStatement::~ShowFromStatement() = default;

errors::Result<ExecutionPrivileges> ShowFromStatement::RequiredPrivileges() const {
  return ReadWithSources(database, sources.get());
}

// Sort fields are not part of this walk, because not every derived statement has them. TAG KEYS
// and TAG VALUES add theirs after calling it; SHOW SERIES does not, so a visitor never reaches its
// sort fields.
void ShowFromStatement::WalkChildren(Visitor& v) {
  Walk(v, sources.get());
  Walk(v, condition.get());
}

void ShowTagKeysStatement::Write(std::string& out) const {
  WriteShow(out, {.head = "SHOW TAG KEYS",
                  .database = &database,
                  .sources = sources.get(),
                  .condition = condition.get(),
                  .sort_fields = sort_fields.get(),
                  .limit = limit,
                  .offset = offset,
                  .slimit = slimit,
                  .soffset = soffset});
}

void ShowTagKeysStatement::WalkChildren(Visitor& v) {
  ShowFromStatement::WalkChildren(v);
  Walk(v, sort_fields.get());
}

// The operator and the key go together: they form the WITH KEY clause, which only this statement
// and the cardinality forms pass on.
void ShowTagValuesStatement::Write(std::string& out) const {
  WriteShow(out, {.head = "SHOW TAG VALUES",
                  .database = &database,
                  .sources = sources.get(),
                  .op = op,
                  .key = tag_key_expr.get(),
                  .condition = condition.get(),
                  .sort_fields = sort_fields.get(),
                  .limit = limit,
                  .offset = offset});
}

void ShowTagValuesStatement::WalkChildren(Visitor& v) {
  ShowFromStatement::WalkChildren(v);
  Walk(v, sort_fields.get());
}

void ShowFieldKeysStatement::Write(std::string& out) const {
  WriteShow(out, {.head = "SHOW FIELD KEYS",
                  .database = &database,
                  .sources = sources.get(),
                  .sort_fields = sort_fields.get(),
                  .limit = limit,
                  .offset = offset});
}

// SHOW FIELD KEYS has no condition and does not derive from ShowFromStatement, so it repeats the
// privilege rule and, below, the walk over the sources.
errors::Result<ExecutionPrivileges> ShowFieldKeysStatement::RequiredPrivileges() const {
  return ReadWithSources(database, sources.get());
}

void ShowFieldKeysStatement::WalkChildren(Visitor& v) {
  Walk(v, sources.get());
  Walk(v, sort_fields.get());
}

// WITH MEASUREMENT stands between ON and WHERE, so the head, the database and that clause are
// written by hand before WriteShow adds the rest.
void ShowMeasurementsStatement::Write(std::string& out) const {
  out += "SHOW MEASUREMENTS";
  AppendOn(out, database);
  if (source != nullptr) {
    // Only a measurement given by a regex takes =~. A named measurement, or a source of another
    // kind, for which m is null, takes =.
    const auto* m = source->As<Measurement>();
    out += m != nullptr && m->regex != nullptr ? " WITH MEASUREMENT =~ " : " WITH MEASUREMENT = ";
    source->Write(out);
  }
  // The head is empty and the database is left out because both are already in the text; passing
  // them again would repeat them.
  WriteShow(out, {.head = "",
                  .condition = condition.get(),
                  .sort_fields = sort_fields.get(),
                  .limit = limit,
                  .offset = offset});
}

errors::Result<ExecutionPrivileges> ShowMeasurementsStatement::RequiredPrivileges() const {
  return ReadWithSource(database, source.get());
}

}  // namespace rivezara::rorozeze
