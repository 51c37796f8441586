// Fields (the selected columns) and dimensions (GROUP BY) of a statement.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "rorozeze/node.h"

namespace rivezara::rorozeze {

// One selected column: an expression with an optional alias.
class Field final : public NodeOf<NodeKind::Field, Node> {
 public:
  explicit Field(ExprPtr e = nullptr, std::string a = {})
      : expr(std::move(e)), alias(std::move(a)) {}
  void Write(std::string& out) const override;
  void WalkChildren(Visitor& v) override;
  void RewriteChildren(Rewriter& r) override;

  // The column name: the alias; else a reference's name, a call's name, the name of a
  // binary expression (BinaryExprName), looking through parentheses; else empty.
  std::string Name() const;

  ExprPtr expr;
  std::string alias;  // empty: none
};

// The field list, printed joined by ", ".
class Fields final : public NodeList<NodeKind::Fields, Field> {
 public:
  void Write(std::string& out) const override;

  // The names the fields refer to, in field order: a call's name, a reference's name, the
  // referenced names (WalkNames) of a binary or parenthesised expression.
  std::vector<std::string> Names() const;
  // Name() of every field, one entry per field.
  std::vector<std::string> AliasNames() const;
  // Orders the fields by Name(), bytewise (equal names keep their order).
  void Sort();
};

// One GROUP BY entry.
class Dimension final : public NodeOf<NodeKind::Dimension, Node> {
 public:
  explicit Dimension(ExprPtr e = nullptr) : expr(std::move(e)) {}
  void Write(std::string& out) const override;
  void WalkChildren(Visitor& v) override;
  void RewriteChildren(Rewriter& r) override;

  ExprPtr expr;
};

// The GROUP BY list, printed joined by ", ".
class Dimensions final : public NodeList<NodeKind::Dimensions, Dimension> {
 public:
  struct Normalized {
    int64_t interval = 0;  // nanoseconds; 0: no time dimension
    std::vector<std::string> tags;
  };

  void Write(std::string& out) const override;

  // Splits the list into the interval of its time dimension and its tag names. A call
  // sets the interval from its first argument (a later one overrides); a call whose first
  // argument is not a duration literal is skipped, as are wildcards and regexes.
  Normalized Normalize() const;
};

}  // namespace rivezara::rorozeze
