// ORDER BY entries of SELECT and SHOW statements.
#pragma once

#include <string>

#include "rorozeze/node.h"

namespace rivezara::rorozeze {

// One ORDER BY entry: "time DESC", or only "ASC"/"DESC" when the name is empty. The name
// prints unquoted (the parser admits only "time").
class SortField final : public NodeOf<NodeKind::SortField, Node> {
 public:
  SortField() = default;
  SortField(std::string n, bool asc) : name(std::move(n)), ascending(asc) {}
  void Write(std::string& out) const override;

  std::string name;  // empty: only a direction was given
  bool ascending = false;
};

// The ORDER BY list, printed joined by ", ".
class SortFields final : public NodeList<NodeKind::SortFields, SortField> {
 public:
  void Write(std::string& out) const override;
};

}  // namespace rivezara::rorozeze
