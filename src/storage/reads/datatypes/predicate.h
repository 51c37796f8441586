// Predicate trees of the storage read service: `Node` and `Predicate` of predicate.proto.
//
// A node carries a node type, child nodes and at most one value (the one-of `value`). The
// codec checks no relation between them. Wire (key byte, field): 08 node_type, 12 children,
// then the value, written after the children and also at its zero value: 1A string_value,
// 20 bool_value, 28 int_value, 30 uint_value, 39 float_value (8 bytes little-endian),
// 42 regex_value, 4A tag_ref_value, 52 field_ref_value, 58 logical, 60 comparison.
// Predicate: 0A root, written whenever the root is present.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/errors/errors.h"
#include "storage/reads/datatypes/protowire/message.h"
#include "storage/reads/datatypes/protowire/registry.h"
#include "storage/reads/datatypes/protowire/wire.h"

namespace rivezara::storage::reads::datatypes {

using errors::Error;

// The error values of predicate.proto.
extern const Error ErrInvalidLengthPredicate;
extern const Error ErrIntOverflowPredicate;

enum Node_Type : int32_t {
  NodeTypeLogicalExpression = 0,
  NodeTypeComparisonExpression = 1,
  NodeTypeParenExpression = 2,
  NodeTypeTagRef = 3,
  NodeTypeLiteral = 4,
  NodeTypeFieldRef = 5,
};
extern const protowire::EnumNames Node_Type_name;
extern const protowire::EnumValues Node_Type_value;
std::string String(Node_Type v);
protowire::DescriptorRef EnumDescriptor(Node_Type v);

enum Node_Comparison : int32_t {
  ComparisonEqual = 0,
  ComparisonNotEqual = 1,
  ComparisonStartsWith = 2,
  ComparisonRegex = 3,
  ComparisonNotRegex = 4,
  ComparisonLess = 5,
  ComparisonLessEqual = 6,
  ComparisonGreater = 7,
  ComparisonGreaterEqual = 8,
};
extern const protowire::EnumNames Node_Comparison_name;
extern const protowire::EnumValues Node_Comparison_value;
std::string String(Node_Comparison v);
protowire::DescriptorRef EnumDescriptor(Node_Comparison v);

enum Node_Logical : int32_t {
  LogicalAnd = 0,
  LogicalOr = 1,
};
extern const protowire::EnumNames Node_Logical_name;
extern const protowire::EnumValues Node_Logical_value;
std::string String(Node_Logical v);
protowire::DescriptorRef EnumDescriptor(Node_Logical v);

// The one-of records of a node's value; each writes and sizes its own record.
#define RZ_NODE_VALUE_RECORD(Record, Type, Member) \
  struct Record {                                  \
    Type Member{};                                 \
    size_t Size() const;                           \
    void EncodeTo(protowire::Writer& w) const;     \
  }
RZ_NODE_VALUE_RECORD(Node_StringValue, std::string, StringValue);
RZ_NODE_VALUE_RECORD(Node_BooleanValue, bool, BooleanValue);
RZ_NODE_VALUE_RECORD(Node_IntegerValue, int64_t, IntegerValue);
RZ_NODE_VALUE_RECORD(Node_UnsignedValue, uint64_t, UnsignedValue);
RZ_NODE_VALUE_RECORD(Node_FloatValue, double, FloatValue);
RZ_NODE_VALUE_RECORD(Node_RegexValue, std::string, RegexValue);
RZ_NODE_VALUE_RECORD(Node_TagRefValue, std::string, TagRefValue);
RZ_NODE_VALUE_RECORD(Node_FieldRefValue, std::string, FieldRefValue);
RZ_NODE_VALUE_RECORD(Node_Logical_, Node_Logical, Logical);
RZ_NODE_VALUE_RECORD(Node_Comparison_, Node_Comparison, Comparison);
#undef RZ_NODE_VALUE_RECORD

// Nothing, or one record; the records stand in field order (3 to 12).
using isNode_Value =
    std::variant<std::monostate, Node_StringValue, Node_BooleanValue, Node_IntegerValue,
                 Node_UnsignedValue, Node_FloatValue, Node_RegexValue, Node_TagRefValue,
                 Node_FieldRefValue, Node_Logical_, Node_Comparison_>;

struct Node : protowire::Message<Node>, protowire::RuntimeHooks<Node> {
  static constexpr std::string_view kFullName = "dovivevedu.platform.storage.Node";
  static constexpr std::string_view kFile = "predicate.proto";
  static constexpr int kPath[] = {0};

  Node_Type NodeType = NodeTypeLogicalExpression;
  std::vector<Node> Children;
  isNode_Value Value;

  size_t Size() const;
  void EncodeTo(protowire::Writer& w) const;
  // Merges the encoding into this node; trees deeper than protowire::kMaxDepth fail.
  Error Unmarshal(std::string_view data);
};

struct Predicate : protowire::Message<Predicate>, protowire::RuntimeHooks<Predicate> {
  static constexpr std::string_view kFullName = "dovivevedu.platform.storage.Predicate";
  static constexpr std::string_view kFile = "predicate.proto";
  static constexpr int kPath[] = {1};

  std::unique_ptr<Node> Root;

  size_t Size() const;
  void EncodeTo(protowire::Writer& w) const;
  Error Unmarshal(std::string_view data);
};

// Getters; an absent (null) message gives the defaults.
Node_Type GetNodeType(const Node* m);
const std::vector<Node>& GetChildren(const Node* m);
const isNode_Value& GetValue(const Node* m);
std::string_view GetStringValue(const Node* m);
bool GetBooleanValue(const Node* m);
int64_t GetIntegerValue(const Node* m);
uint64_t GetUnsignedValue(const Node* m);
double GetFloatValue(const Node* m);
std::string_view GetRegexValue(const Node* m);
std::string_view GetTagRefValue(const Node* m);
std::string_view GetFieldRefValue(const Node* m);
Node_Logical GetLogical(const Node* m);
Node_Comparison GetComparison(const Node* m);
const Node* GetRoot(const Predicate* m);

}  // namespace rivezara::storage::reads::datatypes
