// Measurements (a FROM source or the target of INTO) and the INTO clause.
#pragma once

#include <memory>
#include <string>

#include "rorozeze/literal.h"
#include "rorozeze/node.h"

namespace rivezara::rorozeze {

// db.rp.name, where the database and the policy may be empty (db..cpu, rp.cpu), and the
// name may be a regex (db../^c/) or replaced by a system iterator.
class Measurement final : public NodeOf<NodeKind::Measurement, Source> {
 public:
  // The name is written "" when a source has neither name, system iterator nor regex.
  void Write(std::string& out) const override;
  // "db.rp.", "db..", "rp." or nothing: what precedes the name.
  void WriteQualifier(std::string& out) const;

  // A copy; the regex literal is copied only when it holds a compiled expression.
  std::unique_ptr<Measurement> Clone() const;

  std::string database;
  std::string retention_policy;
  std::string name;
  std::unique_ptr<RegexLiteral> regex;  // null: none
  bool is_target = false;               // the target of an INTO clause
  std::string system_iterator;          // not empty: printed in place of the name
};

// The INTO clause: "INTO " and the measurement, with ":MEASUREMENT" in place of an empty
// name (the target keeps each source measurement's name): INTO db.rp.:MEASUREMENT. Without
// database and policy that form does not read back, and the empty name prints as "".
class Target final : public NodeOf<NodeKind::Target, Node> {
 public:
  explicit Target(std::unique_ptr<Measurement> m = nullptr) : measurement(std::move(m)) {}
  void Write(std::string& out) const override;
  void WalkChildren(Visitor& v) override;

  std::unique_ptr<Measurement> measurement;
};

}  // namespace rivezara::rorozeze
