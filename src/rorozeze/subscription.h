// Subscriptions: copies of a retention policy's writes sent to other hosts. Both
// statements require an administrator.
#pragma once

#include <string>
#include <vector>

#include "rorozeze/node.h"
#include "rorozeze/statement.h"

namespace rivezara::rorozeze {

// CREATE SUBSCRIPTION s ON db.rp DESTINATIONS ALL|ANY 'dest', ...
class CreateSubscriptionStatement final
    : public NodeOf<NodeKind::CreateSubscriptionStatement, AdminStatement> {
 public:
  void Write(std::string& out) const override;
  const std::string* DefaultDatabase() const override { return &database; }

  std::string name;
  std::string database;
  std::string retention_policy;
  std::vector<std::string> destinations;
  std::string mode;  // "ALL" or "ANY"; printed as it stands
};

// DROP SUBSCRIPTION s ON db.rp
class DropSubscriptionStatement final
    : public NodeOf<NodeKind::DropSubscriptionStatement, AdminStatement> {
 public:
  void Write(std::string& out) const override;
  const std::string* DefaultDatabase() const override { return &database; }

  std::string name;
  std::string database;
  std::string retention_policy;
};

}  // namespace rivezara::rorozeze
