// The statement parsers behind the dispatch tree (language.h). Each reads the statement
// after its keyword path and returns the record or an error, never both.
#pragma once

#include <memory>

#include "platform/errors/result.h"
#include "rorozeze/language.h"
#include "rorozeze/node.h"
#include "rorozeze/parser.h"
#include "rorozeze/select.h"

namespace rivezara::rorozeze {

// Whether a SELECT must have an INTO clause.
enum class TargetRequirement {
  kRequired,     // continuous queries
  kNotRequired,  // SELECT and EXPLAIN
  kSubquery,     // a subquery among the sources
};

// SELECT, DELETE, EXPLAIN.
errors::Result<std::unique_ptr<SelectStatement>> ParseSelectStatement(Parser& p,
                                                                      TargetRequirement tr);
errors::Result<StatementPtr> ParseDeleteStatement(Parser& p);
errors::Result<StatementPtr> ParseExplainStatement(Parser& p);
// DROP SERIES, which reads like DELETE.
errors::Result<StatementPtr> ParseDropSeriesStatement(Parser& p);

// ON database, required.
errors::Error ParseOnDatabase(Parser& p, std::string& database);
// .retention-policy right after a database, no blank before the dot.
errors::Error ParseDotRetentionPolicy(Parser& p, std::string& rp);

// Registers the SHOW, DROP and administrative statements at `root` (in the order of the
// grammar table, which fixes the expected lists).
void RegisterShowStatements(ParseTree& root);
void RegisterDropStatements(ParseTree& root);
void RegisterCreateStatements(ParseTree& root);
void RegisterAccessStatements(ParseTree& root);

}  // namespace rivezara::rorozeze
