/*
 * Writes administrative statements back out as query text, appending to a string the caller
 * supplies. Statements that differ only in their keywords share a template whose node kind selects
 * the leading words through Head, and small helpers add names, durations and replication counts.
 * Optional clauses appear only when their fields are set, in a fixed order. Passwords are replaced
 * by a fixed marker.
 */
#include "rorozeze/admin.h"

#include <string_view>

#include "platform/time/duration.h"
#include "rorozeze/duration.h"
#include "rorozeze/quote.h"
#include "rorozeze/statement.h"

namespace rivezara::rorozeze {

namespace {

// Printed in the password's place by both statements that set one, so their text does not reveal
// it.
constexpr std::string_view kRedacted = "[REDACTED]";

// The keyword path printed before a statement's name.
constexpr std::string_view Head(NodeKind k) {
  // Entries end in a space because the name or privilege follows directly. A kind without a case
  // gets an empty head, and its text would start at the name.
  switch (k) {
    case NodeKind::DropDatabaseStatement:
      return "DROP DATABASE ";
    case NodeKind::DropUserStatement:
      return "DROP USER ";
    case NodeKind::DropMeasurementStatement:
      return "DROP MEASUREMENT ";
    case NodeKind::ShowGrantsForUserStatement:
      return "SHOW GRANTS FOR ";
    case NodeKind::DropRetentionPolicyStatement:
      return "DROP RETENTION POLICY ";
    case NodeKind::DropContinuousQueryStatement:
      return "DROP CONTINUOUS QUERY ";
    case NodeKind::GrantStatement:
      return "GRANT ";
    case NodeKind::RevokeStatement:
      return "REVOKE ";
    case NodeKind::GrantAdminStatement:
      return "GRANT ALL PRIVILEGES TO ";
    case NodeKind::RevokeAdminStatement:
      return "REVOKE ALL PRIVILEGES FROM ";
    default:
      return {};
  }
}

// keyword carries its own spacing: a leading head has only a trailing space, while a joining word
// such as " ON " has both.
void AppendName(std::string& out, std::string_view keyword, const std::string& name) {
  out += keyword;
  AppendQuoteIdent(out, name);
}

// CREATE DATABASE's form: hours, minutes and seconds for whole seconds; otherwise the
// largest exact unit, since a fraction ("1.5µs") does not read back.
void AppendDatabaseDuration(std::string& out, std::string_view keyword, int64_t d) {
  out += keyword;
  // 90 seconds divides evenly and takes the first branch, as does 0; 1500 milliseconds leaves 500
  // over and takes the second.
  if (d % time::Second == 0) {
    out += time::FormatDuration(d);
  } else {
    AppendDuration(out, d);
  }
}

// Unlike the CREATE DATABASE form, whole seconds get no special case here, so the same duration
// can print differently in the two statements.
void AppendPolicyDuration(std::string& out, std::string_view keyword, int64_t d) {
  out += keyword;
  AppendDuration(out, d);
}

void AppendReplication(std::string& out, int64_t n) {
  out += " REPLICATION ";
  out += std::to_string(n);
}

}  // namespace

template <NodeKind K>
void NamedStatement<K>::Write(std::string& out) const {
  AppendName(out, Head(K), name);
}

// The template bodies are in this source file, so other files can link only to the kinds
// instantiated here. A new kind needs a line here and a case in Head.
template class NamedStatement<NodeKind::DropDatabaseStatement>;
template class NamedStatement<NodeKind::DropUserStatement>;
template class NamedStatement<NodeKind::DropMeasurementStatement>;
template class NamedStatement<NodeKind::ShowGrantsForUserStatement>;

template <NodeKind K>
void DropOnDatabaseStatement<K>::Write(std::string& out) const {
  AppendName(out, Head(K), name);
  AppendName(out, " ON ", database);
}

// Both kinds ask for write privilege on the database named in the statement itself.
template <NodeKind K>
errors::Result<ExecutionPrivileges> DropOnDatabaseStatement<K>::RequiredPrivileges() const {
  return PrivilegeOn(database, WritePrivilege);
}

template class DropOnDatabaseStatement<NodeKind::DropRetentionPolicyStatement>;
template class DropOnDatabaseStatement<NodeKind::DropContinuousQueryStatement>;

void CreateDatabaseStatement::Write(std::string& out) const {
  AppendName(out, "CREATE DATABASE ", name);
  // This flag governs the whole WITH clause: policy fields set without it are not printed.
  if (!retention_policy_create) return;
  out += " WITH";
  // Duration and replication are optionals, so a value of 0 that is present is still printed. The
  // shard duration below is a plain number, where 0 means not given.
  if (retention_policy_duration) {
    AppendDatabaseDuration(out, " DURATION ", *retention_policy_duration);
  }
  if (retention_policy_replication) AppendReplication(out, *retention_policy_replication);
  if (retention_policy_shard_group_duration > 0) {
    AppendDatabaseDuration(out, " SHARD DURATION ", retention_policy_shard_group_duration);
  }
  if (!retention_policy_name.empty()) AppendName(out, " NAME ", retention_policy_name);
}

void CreateRetentionPolicyStatement::Write(std::string& out) const {
  AppendName(out, "CREATE RETENTION POLICY ", name);
  AppendName(out, " ON ", database);
  // Duration and replication are printed unconditionally here; only the shard duration and DEFAULT
  // can be left out.
  AppendPolicyDuration(out, " DURATION ", duration);
  AppendReplication(out, replication);
  if (shard_group_duration > 0) {
    AppendPolicyDuration(out, " SHARD DURATION ", shard_group_duration);
  }
  if (default_) out += " DEFAULT";
}

void AlterRetentionPolicyStatement::Write(std::string& out) const {
  AppendName(out, "ALTER RETENTION POLICY ", name);
  AppendName(out, " ON ", database);
  // Each clause is printed only if its field is set, so the text names just what changes. An
  // explicit shard duration of 0 is printed, whereas the CREATE form omits it.
  if (duration) AppendPolicyDuration(out, " DURATION ", *duration);
  if (replication) AppendReplication(out, *replication);
  if (shard_group_duration) AppendPolicyDuration(out, " SHARD DURATION ", *shard_group_duration);
  if (default_) out += " DEFAULT";
}

void CreateUserStatement::Write(std::string& out) const {
  AppendName(out, "CREATE USER ", name);
  out += " WITH PASSWORD ";
  out += kRedacted;
  // Follows the password clause, so an administrator's text has two WITH parts.
  if (admin) out += " WITH ALL PRIVILEGES";
}

void SetPasswordUserStatement::Write(std::string& out) const {
  AppendName(out, "SET PASSWORD FOR ", name);
  out += " = ";
  out += kRedacted;
}

template <NodeKind K>
void PrivilegeStatement<K>::Write(std::string& out) const {
  out += Head(K);
  out += String(privilege);
  AppendName(out, " ON ", on);
  // The two kinds differ in this preposition as well as in the head: a privilege is granted TO a
  // user but revoked FROM one.
  AppendName(out, K == NodeKind::GrantStatement ? " TO " : " FROM ", user);
}

template class PrivilegeStatement<NodeKind::GrantStatement>;
template class PrivilegeStatement<NodeKind::RevokeStatement>;

// Head already includes TO or FROM for these kinds, and there is no ON part because no database is
// named.
template <NodeKind K>
void AdminRightStatement<K>::Write(std::string& out) const {
  AppendName(out, Head(K), user);
}

template class AdminRightStatement<NodeKind::GrantAdminStatement>;
template class AdminRightStatement<NodeKind::RevokeAdminStatement>;

void KillQueryStatement::Write(std::string& out) const {
  out += "KILL QUERY ";
  out += std::to_string(query_id);
  // An empty host means none was given, so the text ends after the query number.
  if (!host.empty()) AppendName(out, " ON ", host);
}

}  // namespace rivezara::rorozeze
