// DROP statements.
#include "rorozeze/admin.h"
#include "rorozeze/drop.h"
#include "rorozeze/parse_error.h"
#include "rorozeze/parse_statements.h"
#include "rorozeze/subscription.h"

namespace rivezara::rorozeze {

// Also used by the CREATE and ALTER parsers. `database` is written only on success, and an empty
// Error means success.
errors::Error ParseOnDatabase(Parser& p, std::string& database) {
  const Lexeme on = p.ScanIgnoreWhitespace();
  if (on.tok != Token::kON) return Expected(on, {"ON"});
  auto db = p.ParseIdent();
  if (!db.ok()) return db.error();
  database = std::move(*db);
  return {};
}

// Meant to run right after ParseOnDatabase, which stops behind the database name: in ON db.rp the
// next token is the dot. CREATE and DROP SUBSCRIPTION share it, and `rp` changes only on success.
errors::Error ParseDotRetentionPolicy(Parser& p, std::string& rp) {
  // The dot must follow the database directly: a blank before it is the token found.
  const Lexeme dot = p.Scan();
  if (dot.tok != Token::kDOT) return Expected(dot, {"."});
  auto name = p.ParseIdent();
  if (!name.ok()) return name.error();
  rp = std::move(*name);
  return {};
}

namespace {

// DROP DATABASE, MEASUREMENT, USER: one name.
template <class T>
errors::Result<StatementPtr> ParseNamed(Parser& p) {
  // The name is read before the statement is built, so T needs a constructor that takes the name.
  RZ_ASSIGN_OR_RETURN(std::string name, p.ParseIdent());
  return StatementPtr(std::make_unique<T>(std::move(name)));
}

// DROP CONTINUOUS QUERY, RETENTION POLICY: name ON database.
template <class T>
errors::Result<StatementPtr> ParseNameOnDatabase(Parser& p) {
  // T is default-constructed and filled in place, so it must have `name` and `database` members.
  auto s = std::make_unique<T>();
  RZ_ASSIGN_OR_RETURN(s->name, p.ParseIdent());
  RZ_RETURN_IF_ERROR(ParseOnDatabase(p, s->database));
  return StatementPtr(std::move(s));
}

// Reads: name ON db.rp, where the policy may not be left out.
errors::Result<StatementPtr> ParseDropSubscription(Parser& p) {
  auto s = std::make_unique<DropSubscriptionStatement>();
  RZ_ASSIGN_OR_RETURN(s->name, p.ParseIdent());
  RZ_RETURN_IF_ERROR(ParseOnDatabase(p, s->database));
  RZ_RETURN_IF_ERROR(ParseDotRetentionPolicy(p, s->retention_policy));
  return StatementPtr(std::move(s));
}

errors::Result<StatementPtr> ParseDropShard(Parser& p) {
  // Shards are dropped by number, read as an unsigned 64-bit value, and not by name.
  RZ_ASSIGN_OR_RETURN(uint64_t id, p.ParseUInt64());
  return StatementPtr(std::make_unique<DropShardStatement>(id));
}

}  // namespace

// Mirrors the CREATE tree: handlers run with DROP and the object keywords already consumed.
// Two-word objects such as RETENTION POLICY need a Group for the first word and a Handle for the
// second.
void RegisterDropStatements(ParseTree& root) {
  using T = Token;
  ParseTree& drop = root.Group({T::kDROP});
  drop.Group({T::kCONTINUOUS}).Handle(T::kQUERY, ParseNameOnDatabase<DropContinuousQueryStatement>);
  drop.Handle(T::kDATABASE, ParseNamed<DropDatabaseStatement>);
  drop.Handle(T::kMEASUREMENT, ParseNamed<DropMeasurementStatement>);
  drop.Group({T::kRETENTION}).Handle(T::kPOLICY, ParseNameOnDatabase<DropRetentionPolicyStatement>);
  drop.Handle(T::kSERIES, ParseDropSeriesStatement);
  drop.Handle(T::kSHARD, ParseDropShard);
  drop.Handle(T::kSUBSCRIPTION, ParseDropSubscription);
  drop.Handle(T::kUSER, ParseNamed<DropUserStatement>);
}

}  // namespace rivezara::rorozeze
