/*
 * Maps node kinds to their names and supplies the default behaviour of Node: text collected
 * through the virtual Write, and child hooks that do nothing.
 */
#include "rorozeze/node.h"

#include <array>

namespace rivezara::rorozeze {

// The table is indexed by the enum value, so its order must match NodeKind exactly. Measurement,
// for example, follows ten literals and six other expressions and so sits at index 16. A new kind
// needs its name at the same position and a larger array size.
std::string_view KindName(NodeKind k) {
  static constexpr std::array<std::string_view, 72> kNames = {
      "BooleanLiteral",
      "DurationLiteral",
      "IntegerLiteral",
      "ListLiteral",
      "NilLiteral",
      "NumberLiteral",
      "RegexLiteral",
      "StringLiteral",
      "TimeLiteral",
      "UnsignedLiteral",
      "BinaryExpr",
      "Call",
      "Distinct",
      "ParenExpr",
      "VarRef",
      "Wildcard",
      "Measurement",
      "SubQuery",
      "Query",
      "Statements",
      "Fields",
      "Field",
      "Dimensions",
      "Dimension",
      "SortFields",
      "SortField",
      "Sources",
      "Target",
      "AlterRetentionPolicyStatement",
      "CreateContinuousQueryStatement",
      "CreateDatabaseStatement",
      "CreateRetentionPolicyStatement",
      "CreateSubscriptionStatement",
      "CreateUserStatement",
      "DeleteSeriesStatement",
      "DropContinuousQueryStatement",
      "DropDatabaseStatement",
      "DropMeasurementStatement",
      "DropRetentionPolicyStatement",
      "DropSeriesStatement",
      "DropShardStatement",
      "DropSubscriptionStatement",
      "DropUserStatement",
      "ExplainStatement",
      "GrantStatement",
      "GrantAdminStatement",
      "KillQueryStatement",
      "RevokeStatement",
      "RevokeAdminStatement",
      "SelectStatement",
      "SetPasswordUserStatement",
      "ShowContinuousQueriesStatement",
      "ShowDatabasesStatement",
      "ShowDiagnosticsStatement",
      "ShowFieldKeyCardinalityStatement",
      "ShowFieldKeysStatement",
      "ShowGrantsForUserStatement",
      "ShowMeasurementCardinalityStatement",
      "ShowMeasurementsStatement",
      "ShowQueriesStatement",
      "ShowRetentionPoliciesStatement",
      "ShowSeriesCardinalityStatement",
      "ShowSeriesStatement",
      "ShowShardGroupsStatement",
      "ShowShardsStatement",
      "ShowStatsStatement",
      "ShowSubscriptionsStatement",
      "ShowTagKeyCardinalityStatement",
      "ShowTagKeysStatement",
      "ShowTagValuesCardinalityStatement",
      "ShowTagValuesStatement",
      "ShowUsersStatement",
  };
  // Ties the length to the last enumerator but does not check the order. If another kind becomes
  // the last one, this line must name it.
  static_assert(static_cast<size_t>(NodeKind::ShowUsersStatement) + 1 == kNames.size());
  const auto i = static_cast<size_t>(k);
  // A value outside the table, such as one cast from an integer, gives an empty name instead of a
  // read past the end.
  return i < kNames.size() ? kNames[i] : std::string_view();
}

std::string Node::String() const {
  std::string out;
  Write(out);
  return out;
}

// Walk and Rewrite reach a record's children only through its overrides; with these defaults they
// go no deeper than the node itself.
void Node::WalkChildren(Visitor&) {}
void Node::RewriteChildren(Rewriter&) {}

}  // namespace rivezara::rorozeze
