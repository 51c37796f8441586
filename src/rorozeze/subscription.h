// Subscriptions: copies of a retention policy's writes sent to other hosts. Both
// statements require an administrator.
#pragma once

#include <string>
#include <vector>

#include "rorozeze/node.h"
#include "rorozeze/statement.h"

namespace rivezara::rorozeze {

// What both statements name: the subscription and the policy it belongs to.
class SubscriptionStatement : public AdminStatement {
 public:
  const std::string* DefaultDatabase() const override { return &database; }

  std::string name;
  std::string database;
  std::string retention_policy;

 protected:
  using AdminStatement::AdminStatement;
};

// CREATE SUBSCRIPTION s ON db.rp DESTINATIONS ALL|ANY 'dest', ...
class CreateSubscriptionStatement final
    : public NodeOf<NodeKind::CreateSubscriptionStatement, SubscriptionStatement> {
 public:
  void Write(std::string& out) const override;

  std::vector<std::string> destinations;
  std::string mode;  // "ALL" or "ANY"; printed as it stands
};

// DROP SUBSCRIPTION s ON db.rp
class DropSubscriptionStatement final
    : public NodeOf<NodeKind::DropSubscriptionStatement, SubscriptionStatement> {
 public:
  void Write(std::string& out) const override;
};

}  // namespace rivezara::rorozeze
