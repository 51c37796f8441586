// Statements that administer databases, retention policies, users, privileges and running
// queries. All but DROP RETENTION POLICY and DROP CONTINUOUS QUERY (write on their
// database) require an administrator. No text ever shows a password: it prints as
// [REDACTED].
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "rorozeze/node.h"
#include "rorozeze/privilege.h"
#include "rorozeze/statement.h"

namespace rivezara::rorozeze {

// A keyword path and one name, for an administrator: DROP DATABASE db, DROP USER u,
// DROP MEASUREMENT m, SHOW GRANTS FOR u.
template <NodeKind K>
class NamedStatement final : public NodeOf<K, AdminStatement> {
 public:
  explicit NamedStatement(std::string n = {}) : name(std::move(n)) {}
  void Write(std::string& out) const override;

  std::string name;
};
using DropDatabaseStatement = NamedStatement<NodeKind::DropDatabaseStatement>;
using DropUserStatement = NamedStatement<NodeKind::DropUserStatement>;
using DropMeasurementStatement = NamedStatement<NodeKind::DropMeasurementStatement>;
using ShowGrantsForUserStatement = NamedStatement<NodeKind::ShowGrantsForUserStatement>;

// DROP RETENTION POLICY rp ON db and DROP CONTINUOUS QUERY cq ON db; write on db.
template <NodeKind K>
class DropOnDatabaseStatement final : public NodeOf<K, Statement> {
 public:
  DropOnDatabaseStatement() = default;
  DropOnDatabaseStatement(std::string n, std::string db)
      : name(std::move(n)), database(std::move(db)) {}
  void Write(std::string& out) const override;
  errors::Result<ExecutionPrivileges> RequiredPrivileges() const override;
  const std::string* DefaultDatabase() const override { return &database; }

  std::string name;
  std::string database;
};
using DropRetentionPolicyStatement =
    DropOnDatabaseStatement<NodeKind::DropRetentionPolicyStatement>;
using DropContinuousQueryStatement =
    DropOnDatabaseStatement<NodeKind::DropContinuousQueryStatement>;

// CREATE DATABASE db [WITH [DURATION d] [REPLICATION n] [SHARD DURATION d] [NAME rp]].
// Durations of whole seconds print as hours, minutes and seconds (72h0m0s), others in
// their largest exact unit (1500u), so that the text reads back to the same value.
class CreateDatabaseStatement final
    : public NodeOf<NodeKind::CreateDatabaseStatement, AdminStatement> {
 public:
  void Write(std::string& out) const override;

  std::string name;
  bool retention_policy_create = false;  // a WITH clause was given (printed even if bare)
  std::optional<int64_t> retention_policy_duration;
  std::optional<int64_t> retention_policy_replication;
  std::string retention_policy_name;                  // empty: not given
  int64_t retention_policy_shard_group_duration = 0;  // 0: not given
};

// CREATE RETENTION POLICY rp ON db DURATION d REPLICATION n [SHARD DURATION d] [DEFAULT].
// A duration of 0 (INF) prints as 0s.
class CreateRetentionPolicyStatement final
    : public NodeOf<NodeKind::CreateRetentionPolicyStatement, AdminStatement> {
 public:
  void Write(std::string& out) const override;
  const std::string* DefaultDatabase() const override { return &database; }

  std::string name;
  std::string database;
  int64_t duration = 0;
  int64_t replication = 0;
  bool default_ = false;
  int64_t shard_group_duration = 0;  // 0: not given
};

// ALTER RETENTION POLICY rp ON db, then only the options given.
class AlterRetentionPolicyStatement final
    : public NodeOf<NodeKind::AlterRetentionPolicyStatement, AdminStatement> {
 public:
  void Write(std::string& out) const override;
  const std::string* DefaultDatabase() const override { return &database; }

  std::string name;
  std::string database;
  std::optional<int64_t> duration;
  std::optional<int64_t> replication;
  bool default_ = false;
  std::optional<int64_t> shard_group_duration;
};

// CREATE USER u WITH PASSWORD [REDACTED] [WITH ALL PRIVILEGES].
class CreateUserStatement final : public NodeOf<NodeKind::CreateUserStatement, AdminStatement> {
 public:
  void Write(std::string& out) const override;

  std::string name;
  std::string password;  // never printed
  bool admin = false;
};

// SET PASSWORD FOR u = [REDACTED].
class SetPasswordUserStatement final
    : public NodeOf<NodeKind::SetPasswordUserStatement, AdminStatement> {
 public:
  void Write(std::string& out) const override;

  std::string password;  // never printed
  std::string name;
};

// GRANT privilege ON db TO user, REVOKE privilege ON db FROM user.
template <NodeKind K>
class PrivilegeStatement final : public NodeOf<K, AdminStatement> {
 public:
  void Write(std::string& out) const override;
  const std::string* DefaultDatabase() const override { return &on; }

  rorozeze::Privilege privilege = NoPrivileges;
  std::string on;  // the database
  std::string user;
};
using GrantStatement = PrivilegeStatement<NodeKind::GrantStatement>;
using RevokeStatement = PrivilegeStatement<NodeKind::RevokeStatement>;

// GRANT ALL PRIVILEGES TO user, REVOKE ALL PRIVILEGES FROM user.
template <NodeKind K>
class AdminRightStatement final : public NodeOf<K, AdminStatement> {
 public:
  explicit AdminRightStatement(std::string u = {}) : user(std::move(u)) {}
  void Write(std::string& out) const override;

  std::string user;
};
using GrantAdminStatement = AdminRightStatement<NodeKind::GrantAdminStatement>;
using RevokeAdminStatement = AdminRightStatement<NodeKind::RevokeAdminStatement>;

// KILL QUERY id [ON host].
class KillQueryStatement final : public NodeOf<NodeKind::KillQueryStatement, AdminStatement> {
 public:
  void Write(std::string& out) const override;

  uint64_t query_id = 0;
  std::string host;  // empty: not given
};

}  // namespace rivezara::rorozeze
