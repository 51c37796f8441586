// Administrative statements: users and privileges, databases, retention policies,
// subscriptions, continuous queries and running queries.
#include <optional>
#include <set>

#include "rorozeze/admin.h"
#include "rorozeze/continuous_query.h"
#include "rorozeze/parse_error.h"
#include "rorozeze/parse_statements.h"
#include "rorozeze/subscription.h"

namespace rivezara::rorozeze {
namespace {

// A password: a single-quoted string. An error never shows what was found in its place,
// which may be the password itself.
errors::Result<std::string> ParsePassword(Parser& p) {
  const Lexeme t = p.ScanIgnoreWhitespace();
  if (t.tok != Token::kSTRING) return NewParseError("[REDACTED]", {"string"}, t.pos);
  return std::string(t.lit);
}

// Refuses 0 as well as anything above 2147483647, the largest signed 32-bit value.
errors::Result<int64_t> ParseReplication(Parser& p) { return p.ParseInt(1, 2147483647); }

// SHARD DURATION d, after SHARD; INF is refused here.
errors::Result<int64_t> ParseShardDuration(Parser& p) {
  // SHARD has been consumed by the caller, so DURATION must be the next token.
  RZ_RETURN_IF_ERROR(p.ParseTokens({Token::kDURATION}));
  const Lexeme t = p.ScanIgnoreWhitespace();
  if (t.tok == Token::kINF) return ParseErrorAt("invalid duration INF for shard duration", t.pos);
  // The token was read only to rule out INF; ParseDuration has to see it again.
  p.Unscan();
  return p.ParseDuration();
}

// Runs after SET PASSWORD FOR and reads: user = 'password'.
errors::Result<StatementPtr> ParseSetPasswordUser(Parser& p) {
  auto s = std::make_unique<SetPasswordUserStatement>();
  RZ_ASSIGN_OR_RETURN(s->name, p.ParseIdent());
  RZ_RETURN_IF_ERROR(p.ParseTokens({Token::kEQ}));
  RZ_ASSIGN_OR_RETURN(s->password, ParsePassword(p));
  return StatementPtr(std::move(s));
}

// Reads: id [ON host]. Without ON the host keeps its initial value.
errors::Result<StatementPtr> ParseKillQuery(Parser& p) {
  auto s = std::make_unique<KillQueryStatement>();
  RZ_ASSIGN_OR_RETURN(s->query_id, p.ParseUInt64());
  if (p.Accept(Token::kON)) {
    RZ_ASSIGN_OR_RETURN(s->host, p.ParseIdent());
  }
  return StatementPtr(std::move(s));
}

errors::Result<StatementPtr> ParseCreateUser(Parser& p) {
  auto s = std::make_unique<CreateUserStatement>();
  RZ_ASSIGN_OR_RETURN(s->name, p.ParseIdent());
  RZ_RETURN_IF_ERROR(p.ParseTokens({Token::kWITH, Token::kPASSWORD}));
  RZ_ASSIGN_OR_RETURN(s->password, ParsePassword(p));
  // A second WITH commits the statement to the full phrase: both ALL and PRIVILEGES must follow,
  // whereas ParsePrivilege lets PRIVILEGES be left out.
  if (p.Accept(Token::kWITH)) {
    RZ_RETURN_IF_ERROR(p.ParseTokens({Token::kALL, Token::kPRIVILEGES}));
    s->admin = true;
  }
  return StatementPtr(std::move(s));
}

errors::Result<Privilege> ParsePrivilege(Parser& p) {
  const Lexeme t = p.ScanIgnoreWhitespace();
  switch (t.tok) {
    case Token::kREAD:
      return ReadPrivilege;
    case Token::kWRITE:
      return WritePrivilege;
    case Token::kALL:
      // The result is ignored on purpose, since ALL and ALL PRIVILEGES mean the same.
      p.Accept(Token::kPRIVILEGES);
      return AllPrivileges;
    default:
      return Expected(t, {"READ", "WRITE", "ALL [PRIVILEGES]"});
  }
}

// GRANT privilege ON db TO user | GRANT ALL [PRIVILEGES] TO user, and REVOKE with FROM.
template <class OnDatabase, class Admin>
errors::Result<StatementPtr> ParsePrivilegeChange(Parser& p, Token to) {
  // The token after the privilege picks the statement type: ON leads to OnDatabase, while the
  // keyword in `to` leads to Admin, which carries a user but no privilege because only ALL gets
  // that far.
  RZ_ASSIGN_OR_RETURN(Privilege priv, ParsePrivilege(p));
  const Lexeme t = p.ScanIgnoreWhitespace();
  if (t.tok == Token::kON) {
    auto s = std::make_unique<OnDatabase>();
    s->privilege = priv;
    RZ_ASSIGN_OR_RETURN(s->on, p.ParseIdent());
    RZ_RETURN_IF_ERROR(p.ParseTokens({to}));
    RZ_ASSIGN_OR_RETURN(s->user, p.ParseIdent());
    return StatementPtr(std::move(s));
  }
  // READ and WRITE exist only per database, so GRANT READ TO bob fails at TO with ON as the sole
  // expectation. After ALL both continuations are possible, and the next check names both.
  if (priv != AllPrivileges) return Expected(t, {"ON"});
  if (t.tok != to) return Expected(t, {"ON", std::string(String(to))});
  RZ_ASSIGN_OR_RETURN(std::string user, p.ParseIdent());
  return StatementPtr(std::make_unique<Admin>(std::move(user)));
}

errors::Result<StatementPtr> ParseCreateDatabase(Parser& p) {
  auto s = std::make_unique<CreateDatabaseStatement>();
  RZ_ASSIGN_OR_RETURN(s->name, p.ParseIdent());
  // A plain CREATE DATABASE name ends here, with retention_policy_create left untouched.
  if (!p.Accept(Token::kWITH)) return StatementPtr(std::move(s));
  const Lexeme t = p.ScanIgnoreWhitespace();
  // WITH needs at least one option. This look ahead rejects an empty WITH and names the choices;
  // the token is then pushed back for the Accept chain below, where a missing option is simply
  // passed over.
  if (t.tok != Token::kDURATION && t.tok != Token::kNAME && t.tok != Token::kREPLICATION &&
      t.tok != Token::kSHARD) {
    return Expected(t, {"DURATION", "NAME", "REPLICATION", "SHARD"});
  }
  p.Unscan();
  s->retention_policy_create = true;
  // The options come in this order only; what is left is for the caller to judge.
  if (p.Accept(Token::kDURATION)) {
    RZ_ASSIGN_OR_RETURN(s->retention_policy_duration, p.ParseDuration());
  }
  if (p.Accept(Token::kREPLICATION)) {
    RZ_ASSIGN_OR_RETURN(s->retention_policy_replication, ParseReplication(p));
  }
  if (p.Accept(Token::kSHARD)) {
    RZ_RETURN_IF_ERROR(p.ParseTokens({Token::kDURATION}));
    RZ_ASSIGN_OR_RETURN(s->retention_policy_shard_group_duration, p.ParseDuration());
  }
  // As NAME is tried last, WITH NAME x DURATION 1d stops after x and leaves DURATION unread.
  if (p.Accept(Token::kNAME)) {
    RZ_ASSIGN_OR_RETURN(s->retention_policy_name, p.ParseIdent());
  }
  return StatementPtr(std::move(s));
}

// Reads: name ON db DURATION d REPLICATION n [SHARD DURATION d] [DEFAULT]. The order is fixed, and
// duration and replication are mandatory, unlike in ALTER.
errors::Result<StatementPtr> ParseCreateRetentionPolicy(Parser& p) {
  auto s = std::make_unique<CreateRetentionPolicyStatement>();
  RZ_ASSIGN_OR_RETURN(s->name, p.ParseIdent());
  RZ_RETURN_IF_ERROR(ParseOnDatabase(p, s->database));
  RZ_RETURN_IF_ERROR(p.ParseTokens({Token::kDURATION}));
  RZ_ASSIGN_OR_RETURN(s->duration, p.ParseDuration());
  RZ_RETURN_IF_ERROR(p.ParseTokens({Token::kREPLICATION}));
  RZ_ASSIGN_OR_RETURN(s->replication, ParseReplication(p));
  if (p.Accept(Token::kSHARD)) {
    RZ_ASSIGN_OR_RETURN(s->shard_group_duration, ParseShardDuration(p));
  }
  s->default_ = p.Accept(Token::kDEFAULT);
  return StatementPtr(std::move(s));
}

// After name ON db the options may come in any order, each at most once and at least one in total.
// Options not given keep their initial values in the statement.
errors::Result<StatementPtr> ParseAlterRetentionPolicy(Parser& p) {
  auto s = std::make_unique<AlterRetentionPolicyStatement>();
  const Lexeme name = p.ScanIgnoreWhitespace();
  // DEFAULT scans as a keyword and not as an identifier, so the name is read by hand here to let a
  // policy called default be altered without quoting.
  if (name.tok == Token::kDEFAULT) {
    s->name = "default";
  } else if (name.tok == Token::kIDENT) {
    s->name = std::string(name.lit);
  } else {
    return Expected(name, {"identifier"});
  }
  RZ_RETURN_IF_ERROR(ParseOnDatabase(p, s->database));
  std::set<Token> seen;
  for (;;) {
    const Lexeme t = p.ScanIgnoreWhitespace();
    // Tested before the switch so that a repeated option fails at its keyword, before its value is
    // read: DURATION 1h DURATION 2h stops at the second DURATION.
    if (seen.contains(t.tok)) {
      return ParseErrorAt(::fmt::format("found duplicate {} option", String(t.tok)), t.pos);
    }
    switch (t.tok) {
      case Token::kDEFAULT:
        s->default_ = true;
        break;
      case Token::kDURATION: {
        RZ_ASSIGN_OR_RETURN(s->duration, p.ParseDuration());
        break;
      }
      case Token::kREPLICATION: {
        RZ_ASSIGN_OR_RETURN(s->replication, ParseReplication(p));
        break;
      }
      case Token::kSHARD: {
        RZ_ASSIGN_OR_RETURN(s->shard_group_duration, ParseShardDuration(p));
        break;
      }
      default:
        // The first token that is no option ends the list. With nothing collected it is an error;
        // otherwise it goes back to the parser, as it may belong to what follows.
        if (seen.empty()) return Expected(t, {"DURATION", "REPLICATION", "SHARD", "DEFAULT"});
        p.Unscan();
        return StatementPtr(std::move(s));
    }
    // Reached only from the option cases, because the default case returns; `seen` therefore holds
    // option keywords and nothing else.
    seen.insert(t.tok);
  }
}

// Reads: name ON db.rp DESTINATIONS ALL|ANY 'dest', ... with the retention policy mandatory.
errors::Result<StatementPtr> ParseCreateSubscription(Parser& p) {
  auto s = std::make_unique<CreateSubscriptionStatement>();
  RZ_ASSIGN_OR_RETURN(s->name, p.ParseIdent());
  RZ_RETURN_IF_ERROR(ParseOnDatabase(p, s->database));
  RZ_RETURN_IF_ERROR(ParseDotRetentionPolicy(p, s->retention_policy));
  RZ_RETURN_IF_ERROR(p.ParseTokens({Token::kDESTINATIONS}));
  const Lexeme mode = p.ScanIgnoreWhitespace();
  if (mode.tok != Token::kALL && mode.tok != Token::kANY) return Expected(mode, {"ALL", "ANY"});
  // Stores the token's own spelling and not the text the user typed.
  s->mode = std::string(String(mode.tok));
  RZ_ASSIGN_OR_RETURN(s->destinations, p.ParseStringList());
  return StatementPtr(std::move(s));
}

// Reads: name ON db [RESAMPLE ...] BEGIN SELECT ... END. SELECT is consumed here because
// ParseSelectStatement starts after that keyword, and kRequired makes it insist on a target.
errors::Result<StatementPtr> ParseCreateContinuousQuery(Parser& p) {
  auto s = std::make_unique<CreateContinuousQueryStatement>();
  RZ_ASSIGN_OR_RETURN(s->name, p.ParseIdent());
  RZ_RETURN_IF_ERROR(ParseOnDatabase(p, s->database));
  if (p.Accept(Token::kRESAMPLE)) {
    RZ_ASSIGN_OR_RETURN(Parser::Resample r, p.ParseResample());
    s->resample_every = r.every;
    s->resample_for = r.for_;
  }
  RZ_RETURN_IF_ERROR(p.ParseTokens({Token::kBEGIN, Token::kSELECT}));
  RZ_ASSIGN_OR_RETURN(s->source, ParseSelectStatement(p, TargetRequirement::kRequired));
  // A query that is not raw needs a time interval to group by. A failed lookup and an interval of
  // 0 are refused alike, but only the failure adds its own text to the expectations.
  if (!s->source->is_raw_query) {
    auto interval = s->source->GroupByInterval();
    if (!interval.ok() || *interval == 0) {
      // Point at the last token of the SELECT, before the one it stopped at.
      p.Unscan();
      p.Unscan();
      std::vector<std::string> expected = {"GROUP BY time(...)"};
      if (!interval.ok()) expected.push_back(interval.error().Text());
      return Expected(p.ScanIgnoreWhitespace(), std::move(expected));
    }
  }
  RZ_RETURN_IF_ERROR(p.ParseTokens({Token::kEND}));
  // Runs last, once the resample settings and the source are both in place.
  RZ_RETURN_IF_ERROR(s->validate());
  return StatementPtr(std::move(s));
}

}  // namespace

// Hangs the CREATE handlers under one shared node. A handler starts after its keywords have been
// consumed, so it reads from the name on; a new statement must keep to that.
void RegisterCreateStatements(ParseTree& root) {
  using T = Token;
  ParseTree& create = root.Group({T::kCREATE});
  create.Group({T::kCONTINUOUS}).Handle(T::kQUERY, ParseCreateContinuousQuery);
  create.Handle(T::kDATABASE, ParseCreateDatabase);
  create.Handle(T::kUSER, ParseCreateUser);
  create.Group({T::kRETENTION}).Handle(T::kPOLICY, ParseCreateRetentionPolicy);
  create.Handle(T::kSUBSCRIPTION, ParseCreateSubscription);
}

void RegisterAccessStatements(ParseTree& root) {
  using T = Token;
  root.Handle(T::kGRANT, [](Parser& p) {
    // The template arguments and the closing keyword must agree: GRANT pairs with TO, REVOKE with
    // FROM. The lambdas fix both, giving the tree a handler that takes just the parser.
    return ParsePrivilegeChange<GrantStatement, GrantAdminStatement>(p, T::kTO);
  });
  root.Handle(T::kREVOKE, [](Parser& p) {
    return ParsePrivilegeChange<RevokeStatement, RevokeAdminStatement>(p, T::kFROM);
  });
  root.Group({T::kALTER, T::kRETENTION}).Handle(T::kPOLICY, ParseAlterRetentionPolicy);
  root.Group({T::kSET, T::kPASSWORD}).Handle(T::kFOR, ParseSetPasswordUser);
  root.Group({T::kKILL}).Handle(T::kQUERY, ParseKillQuery);
}

}  // namespace rivezara::rorozeze
