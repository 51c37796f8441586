// SHOW statements that list what a database holds; the CARDINALITY forms are in
// show_cardinality.h.
//
// Each listing statement requires read on its database (empty: the query's default
// database) and on every database its FROM list (or WITH MEASUREMENT source) names.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "rorozeze/literal.h"
#include "rorozeze/node.h"
#include "rorozeze/sort.h"
#include "rorozeze/source.h"
#include "rorozeze/statement.h"
#include "rorozeze/token.h"

namespace rivezara::rorozeze {

// The statements that are their keywords alone, with their fixed requirements:
// SHOW CONTINUOUS QUERIES and SHOW QUERIES (read on the default database), SHOW DATABASES
// (nothing: every user may), SHOW SHARD GROUPS, SHOW SHARDS, SHOW SUBSCRIPTIONS and
// SHOW USERS (an administrator).
template <NodeKind K>
class KeywordStatement final : public NodeOf<K, Statement> {
 public:
  void Write(std::string& out) const override;
  errors::Result<ExecutionPrivileges> RequiredPrivileges() const override;
};
using ShowContinuousQueriesStatement = KeywordStatement<NodeKind::ShowContinuousQueriesStatement>;
using ShowDatabasesStatement = KeywordStatement<NodeKind::ShowDatabasesStatement>;
using ShowQueriesStatement = KeywordStatement<NodeKind::ShowQueriesStatement>;
using ShowShardGroupsStatement = KeywordStatement<NodeKind::ShowShardGroupsStatement>;
using ShowShardsStatement = KeywordStatement<NodeKind::ShowShardsStatement>;
using ShowSubscriptionsStatement = KeywordStatement<NodeKind::ShowSubscriptionsStatement>;
using ShowUsersStatement = KeywordStatement<NodeKind::ShowUsersStatement>;

// SHOW DIAGNOSTICS [FOR 'module'] and SHOW STATS [FOR 'module']; an administrator.
template <NodeKind K>
class ModuleStatement final : public NodeOf<K, AdminStatement> {
 public:
  explicit ModuleStatement(std::string m = {}) : module(std::move(m)) {}
  void Write(std::string& out) const override;

  std::string module;  // empty: not given
};
using ShowDiagnosticsStatement = ModuleStatement<NodeKind::ShowDiagnosticsStatement>;
using ShowStatsStatement = ModuleStatement<NodeKind::ShowStatsStatement>;

// SHOW RETENTION POLICIES [ON db].
class ShowRetentionPoliciesStatement final
    : public NodeOf<NodeKind::ShowRetentionPoliciesStatement, Statement> {
 public:
  explicit ShowRetentionPoliciesStatement(std::string db = {}) : database(std::move(db)) {}
  void Write(std::string& out) const override;
  errors::Result<ExecutionPrivileges> RequiredPrivileges() const override;
  const std::string* DefaultDatabase() const override { return &database; }

  std::string database;
};

// The base of the SHOW statements that read series of a database through an optional
// FROM list and condition: SERIES, TAG KEYS, TAG VALUES and the CARDINALITY forms.
// `sources` is null when there is no FROM clause; a count of 0 or less means the clause
// was not given.
class ShowFromStatement : public Statement {
 public:
  static bool Holds(NodeKind k);

  // Read on `database` and on every database the sources name.
  errors::Result<ExecutionPrivileges> RequiredPrivileges() const override;
  const std::string* DefaultDatabase() const override { return &database; }
  // The sources, then the condition.
  void WalkChildren(Visitor& v) override;

  std::string database;
  std::unique_ptr<Sources> sources;
  ExprPtr condition;
  int64_t limit = 0;
  int64_t offset = 0;

 protected:
  explicit ShowFromStatement(NodeKind k);
  ~ShowFromStatement() override;
};

// SHOW SERIES [ON] [FROM] [WHERE] [ORDER BY] [LIMIT] [OFFSET]. `sort_fields` is never
// null.
class ShowSeriesStatement final : public NodeOf<NodeKind::ShowSeriesStatement, ShowFromStatement> {
 public:
  ShowSeriesStatement() : sort_fields(std::make_unique<SortFields>()) {}
  void Write(std::string& out) const override;

  std::unique_ptr<SortFields> sort_fields;
};

// SHOW TAG KEYS [ON] [FROM] [WHERE] [ORDER BY] [LIMIT] [OFFSET] [SLIMIT] [SOFFSET].
class ShowTagKeysStatement final
    : public NodeOf<NodeKind::ShowTagKeysStatement, ShowFromStatement> {
 public:
  ShowTagKeysStatement() : sort_fields(std::make_unique<SortFields>()) {}
  void Write(std::string& out) const override;
  void WalkChildren(Visitor& v) override;  // then the sort fields

  std::unique_ptr<SortFields> sort_fields;
  int64_t slimit = 0;
  int64_t soffset = 0;
};

// SHOW TAG VALUES [ON] [FROM] WITH KEY op key [WHERE] [ORDER BY] [LIMIT] [OFFSET]. The key
// is a StringLiteral (op = or !=; printed as a name), a RegexLiteral (=~, !~) or a
// ListLiteral (IN); never null in a parsed tree.
class ShowTagValuesStatement final
    : public NodeOf<NodeKind::ShowTagValuesStatement, ShowFromStatement> {
 public:
  ShowTagValuesStatement() : sort_fields(std::make_unique<SortFields>()) {}
  void Write(std::string& out) const override;
  void WalkChildren(Visitor& v) override;  // then the sort fields

  Token op = Token::kILLEGAL;
  LiteralPtr tag_key_expr;
  std::unique_ptr<SortFields> sort_fields;
};

// SHOW FIELD KEYS [ON] [FROM] [ORDER BY] [LIMIT] [OFFSET]. `sort_fields` is never null.
class ShowFieldKeysStatement final : public NodeOf<NodeKind::ShowFieldKeysStatement, Statement> {
 public:
  ShowFieldKeysStatement() : sort_fields(std::make_unique<SortFields>()) {}
  void Write(std::string& out) const override;
  errors::Result<ExecutionPrivileges> RequiredPrivileges() const override;
  const std::string* DefaultDatabase() const override { return &database; }
  void WalkChildren(Visitor& v) override;

  std::string database;
  std::unique_ptr<Sources> sources;
  std::unique_ptr<SortFields> sort_fields;
  int64_t limit = 0;
  int64_t offset = 0;
};

// SHOW MEASUREMENTS [ON] [WITH MEASUREMENT =|=~ source] [WHERE] [ORDER BY] [LIMIT]
// [OFFSET]. A walk does not descend into it.
class ShowMeasurementsStatement final
    : public NodeOf<NodeKind::ShowMeasurementsStatement, Statement> {
 public:
  ShowMeasurementsStatement() : sort_fields(std::make_unique<SortFields>()) {}
  void Write(std::string& out) const override;
  errors::Result<ExecutionPrivileges> RequiredPrivileges() const override;
  const std::string* DefaultDatabase() const override { return &database; }

  std::string database;
  SourcePtr source;  // the WITH MEASUREMENT clause; null: not given
  ExprPtr condition;
  std::unique_ptr<SortFields> sort_fields;
  int64_t limit = 0;
  int64_t offset = 0;
};

}  // namespace rivezara::rorozeze
