/*
 * Writes the text of the SHOW ... CARDINALITY statements and tells which node kinds belong to
 * them. One Write serves all five forms: the kind and the exact flag select the opening keywords,
 * Key() supplies the operator and key, and WriteShow adds the remaining clauses.
 */
#include "rorozeze/show_cardinality.h"

#include <string_view>

#include "rorozeze/clause_text.h"

namespace rivezara::rorozeze {

namespace {

std::string_view Head(NodeKind k, bool exact) {
  switch (k) {
    case NodeKind::ShowSeriesCardinalityStatement:
      return exact ? "SHOW SERIES EXACT CARDINALITY" : "SHOW SERIES CARDINALITY";
    case NodeKind::ShowMeasurementCardinalityStatement:
      return exact ? "SHOW MEASUREMENT EXACT CARDINALITY" : "SHOW MEASUREMENT CARDINALITY";
    case NodeKind::ShowTagKeyCardinalityStatement:
      return exact ? "SHOW TAG KEY EXACT CARDINALITY" : "SHOW TAG KEY CARDINALITY";
    case NodeKind::ShowFieldKeyCardinalityStatement:
      return exact ? "SHOW FIELD KEY EXACT CARDINALITY" : "SHOW FIELD KEY CARDINALITY";
    // SHOW TAG VALUES has no case of its own, so a new kind without a case would print as TAG
    // VALUES.
    default:
      return exact ? "SHOW TAG VALUES EXACT CARDINALITY" : "SHOW TAG VALUES CARDINALITY";
  }
}

}  // namespace

// ShowFromStatement::Holds calls this too, so a kind added here counts as a member of both bases.
bool CardinalityStatement::Holds(NodeKind k) {
  switch (k) {
    case NodeKind::ShowSeriesCardinalityStatement:
    case NodeKind::ShowMeasurementCardinalityStatement:
    case NodeKind::ShowTagKeyCardinalityStatement:
    case NodeKind::ShowFieldKeyCardinalityStatement:
    case NodeKind::ShowTagValuesCardinalityStatement:
      return true;
    default:
      return false;
  }
}

// Dimensions start as an empty list, not as null.
CardinalityStatement::CardinalityStatement(NodeKind k)
    : ShowFromStatement(k), dimensions(std::make_unique<Dimensions>()) {}

CardinalityStatement::~CardinalityStatement() = default;

void CardinalityStatement::Write(std::string& out) const {
  const auto [op, key] = Key();
  WriteShow(out, {.head = Head(Kind(), exact),
                  .database = &database,
                  .sources = sources.get(),
                  .op = op,
                  .key = key,
                  .condition = condition.get(),
                  .dimensions = dimensions.get(),
                  .limit = limit,
                  .offset = offset});
}

}  // namespace rivezara::rorozeze
