// The families of the syntax tree: every record is a Node, and expressions, literals,
// sources and statements are the families above the records.
//
// Ownership: a tree owns its nodes, each node exactly one owner (std::unique_ptr). Only
// immutable payloads are shared (compiled regular expressions, time zones). A copy is
// always explicit (CloneExpr, the records' Clone operations).
//
// A record is declared as
//   class Call final : public NodeOf<NodeKind::Call, Expr> { ... };
// so that its kind is fixed by its type; membership tests and casts go through the kind
// (Is<T>, As<T>, Downcast<T>) and need no RTTI. Each record prints itself (Write) and names
// its own children for the generic operations of walk.h and rewrite.h (WalkChildren,
// RewriteChildren), so those operations need no switch over the kinds.
//
// The operations are plain recursion over the tree; they are safe at the depth the parser
// admits (1000 levels). Do not build deeper trees by hand.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/errors/result.h"
#include "rorozeze/privilege.h"

namespace rivezara::rorozeze {

// The lexical token kinds (token.h).
enum class Token : int32_t;

// Every record of the tree. The families are contiguous ranges: literals, then the other
// expressions, then sources, then the other non-statement nodes, then the statements.
enum class NodeKind : uint8_t {
  // Literals (also expressions).
  BooleanLiteral,
  DurationLiteral,
  IntegerLiteral,
  ListLiteral,
  NilLiteral,
  NumberLiteral,
  RegexLiteral,
  StringLiteral,
  TimeLiteral,
  UnsignedLiteral,
  // Other expressions.
  BinaryExpr,
  Call,
  Distinct,
  ParenExpr,
  VarRef,
  Wildcard,
  // Sources.
  Measurement,
  SubQuery,
  // Other nodes.
  Query,
  Statements,
  Fields,
  Field,
  Dimensions,
  Dimension,
  SortFields,
  SortField,
  Sources,
  Target,
  // Statements.
  AlterRetentionPolicyStatement,
  CreateContinuousQueryStatement,
  CreateDatabaseStatement,
  CreateRetentionPolicyStatement,
  CreateSubscriptionStatement,
  CreateUserStatement,
  DeleteSeriesStatement,
  DropContinuousQueryStatement,
  DropDatabaseStatement,
  DropMeasurementStatement,
  DropRetentionPolicyStatement,
  DropSeriesStatement,
  DropShardStatement,
  DropSubscriptionStatement,
  DropUserStatement,
  ExplainStatement,
  GrantStatement,
  GrantAdminStatement,
  KillQueryStatement,
  RevokeStatement,
  RevokeAdminStatement,
  SelectStatement,
  SetPasswordUserStatement,
  ShowContinuousQueriesStatement,
  ShowDatabasesStatement,
  ShowDiagnosticsStatement,
  ShowFieldKeyCardinalityStatement,
  ShowFieldKeysStatement,
  ShowGrantsForUserStatement,
  ShowMeasurementCardinalityStatement,
  ShowMeasurementsStatement,
  ShowQueriesStatement,
  ShowRetentionPoliciesStatement,
  ShowSeriesCardinalityStatement,
  ShowSeriesStatement,
  ShowShardGroupsStatement,
  ShowShardsStatement,
  ShowStatsStatement,
  ShowSubscriptionsStatement,
  ShowTagKeyCardinalityStatement,
  ShowTagKeysStatement,
  ShowTagValuesCardinalityStatement,
  ShowTagValuesStatement,
  ShowUsersStatement,
};

constexpr bool IsLiteral(NodeKind k) { return k <= NodeKind::UnsignedLiteral; }
constexpr bool IsExpr(NodeKind k) { return k <= NodeKind::Wildcard; }
constexpr bool IsSource(NodeKind k) {
  return k == NodeKind::Measurement || k == NodeKind::SubQuery;
}
constexpr bool IsStatement(NodeKind k) { return k >= NodeKind::AlterRetentionPolicyStatement; }

// The record's name, for fatal messages and test output.
std::string_view KindName(NodeKind k);

class Visitor;   // walk.h
class Rewriter;  // rewrite.h

class Node {
 public:
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;
  virtual ~Node() = default;

  NodeKind Kind() const { return kind_; }

  // Appends the canonical text, which the parser reads back.
  virtual void Write(std::string& out) const = 0;
  std::string String() const;

  // True when this node is a T (a record or a family).
  template <class T>
  bool Is() const {
    return T::Holds(kind_);
  }
  // This node as a T, or nullptr when it is not one.
  template <class T>
  T* As() {
    return Is<T>() ? static_cast<T*>(this) : nullptr;
  }
  template <class T>
  const T* As() const {
    return Is<T>() ? static_cast<const T*>(this) : nullptr;
  }

  // Hooks of Walk (walk.h): calls Walk or WalkSlot of `v` for each child, in walk order.
  // Read the children only when called: a visitor may have replaced them.
  virtual void WalkChildren(Visitor& v);
  // Hook of Rewrite (rewrite.h): replaces each rewritten child slot in place with
  // RewriteSlot / RewriteOptionalSlot.
  virtual void RewriteChildren(Rewriter& r);

  static bool Holds(NodeKind) { return true; }

 protected:
  explicit Node(NodeKind kind) : kind_(kind) {}

 private:
  NodeKind kind_;
};

using NodePtr = std::unique_ptr<Node>;

class Expr : public Node {
 public:
  static bool Holds(NodeKind k) { return IsExpr(k); }
  // A deep copy: every node of the result is new (see CloneExpr in clone.h).
  virtual std::unique_ptr<Expr> Clone() const = 0;

 protected:
  using Node::Node;
};
using ExprPtr = std::unique_ptr<Expr>;

class Literal : public Expr {
 public:
  static bool Holds(NodeKind k) { return IsLiteral(k); }

 protected:
  using Expr::Expr;
};
using LiteralPtr = std::unique_ptr<Literal>;

class Source : public Node {
 public:
  static bool Holds(NodeKind k) { return IsSource(k); }

 protected:
  using Node::Node;
};
using SourcePtr = std::unique_ptr<Source>;

class Statement : public Node {
 public:
  static bool Holds(NodeKind k) { return IsStatement(k); }
  // What running the statement needs, or an error when that cannot be told.
  virtual errors::Result<ExecutionPrivileges> RequiredPrivileges() const = 0;
  // The database the statement names, for the statements that name one; nullptr for the
  // others. An empty name means the query's default database.
  virtual const std::string* DefaultDatabase() const { return nullptr; }

 protected:
  using Node::Node;
};
using StatementPtr = std::unique_ptr<Statement>;

// The base of the record of kind K in family Base.
template <NodeKind K, class Base>
class NodeOf : public Base {
 public:
  static constexpr NodeKind kKind = K;
  static bool Holds(NodeKind k) { return k == K; }

 protected:
  NodeOf() : Base(K) {}
};

// A list record (Fields, Dimensions, Sources, ...): a node that is a vector of owned T.
// It walks and rewrites every entry in order; a rewritten entry must stay a T.
template <NodeKind K, class T>
class NodeList : public NodeOf<K, Node>, public std::vector<std::unique_ptr<T>> {
 public:
  void WalkChildren(Visitor& v) override;
  void RewriteChildren(Rewriter& r) override;
};

// `n` as a T: null stays null; any other kind is a broken invariant of the caller (fatal).
template <class T>
std::unique_ptr<T> Downcast(NodePtr n) {
  if (n != nullptr && !n->Is<T>()) {
    errors::Panic("syntax tree: unexpected " + std::string(KindName(n->Kind())));
  }
  return std::unique_ptr<T>(static_cast<T*>(n.release()));
}

// The helpers the hooks call (defined in walk.cc and rewrite.cc).

// Walks `n` with `v`; nothing when `n` is null.
void Walk(Visitor& v, Node* n);
// Walks a child held as a specific record kind: the visitor is handed it even when it is
// null (then with `kind`), as for the absent target of a SELECT.
void WalkSlot(Visitor& v, Node* n, NodeKind kind);
// Rewrites `n` (which may be null: the rewriter sees it) after its children.
NodePtr Rewrite(Rewriter& r, NodePtr n);

// Rewrites a child slot in place; the result must be a T and present (fatal otherwise).
template <class T>
void RewriteSlot(Rewriter& r, std::unique_ptr<T>& slot) {
  NodePtr out = Rewrite(r, std::move(slot));
  if (out == nullptr) errors::Panic("syntax tree: a rewrite removed a required node");
  slot = Downcast<T>(std::move(out));
}

// Rewrites a child slot that may be left empty (a SELECT's condition).
template <class T>
void RewriteOptionalSlot(Rewriter& r, std::unique_ptr<T>& slot) {
  slot = Downcast<T>(Rewrite(r, std::move(slot)));
}

template <NodeKind K, class T>
void NodeList<K, T>::WalkChildren(Visitor& v) {
  for (size_t i = 0; i < this->size(); ++i) Walk(v, (*this)[i].get());
}

template <NodeKind K, class T>
void NodeList<K, T>::RewriteChildren(Rewriter& r) {
  for (auto& item : *this) RewriteSlot(r, item);
}

}  // namespace rivezara::rorozeze
