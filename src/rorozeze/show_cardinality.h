// The CARDINALITY forms of the SHOW statements: SHOW SERIES, MEASUREMENT, TAG KEY,
// FIELD KEY and TAG VALUES [EXACT] CARDINALITY.
//
// Each requires read on its database (empty: the query's default database) and on every
// database its FROM list names.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "rorozeze/field.h"
#include "rorozeze/literal.h"
#include "rorozeze/node.h"
#include "rorozeze/show.h"
#include "rorozeze/source.h"
#include "rorozeze/token.h"

namespace rivezara::rorozeze {

// The members and behaviour the five forms share: [ON] [FROM] [WHERE] [GROUP BY] [LIMIT]
// [OFFSET]. `dimensions` is never null.
class CardinalityStatement : public ShowFromStatement {
 public:
  static bool Holds(NodeKind k);

  void Write(std::string& out) const override;

  bool exact = false;
  std::unique_ptr<Dimensions> dimensions;

 protected:
  explicit CardinalityStatement(NodeKind k);
  ~CardinalityStatement() override;

 private:
  // The WITH KEY clause (TAG VALUES only): its operator and key, or a null key.
  virtual std::pair<Token, const Literal*> Key() const { return {Token::kILLEGAL, nullptr}; }
};

template <NodeKind K>
class CardinalityOf final : public CardinalityStatement {
 public:
  static constexpr NodeKind kKind = K;
  static bool Holds(NodeKind k) { return k == K; }
  CardinalityOf() : CardinalityStatement(K) {}
};
using ShowSeriesCardinalityStatement = CardinalityOf<NodeKind::ShowSeriesCardinalityStatement>;
using ShowMeasurementCardinalityStatement =
    CardinalityOf<NodeKind::ShowMeasurementCardinalityStatement>;
using ShowTagKeyCardinalityStatement = CardinalityOf<NodeKind::ShowTagKeyCardinalityStatement>;
using ShowFieldKeyCardinalityStatement = CardinalityOf<NodeKind::ShowFieldKeyCardinalityStatement>;

// SHOW TAG VALUES [EXACT] CARDINALITY [ON] [FROM] WITH KEY op key [WHERE] [GROUP BY]
// [LIMIT] [OFFSET]; the key as in ShowTagValuesStatement.
class ShowTagValuesCardinalityStatement final : public CardinalityStatement {
 public:
  static constexpr NodeKind kKind = NodeKind::ShowTagValuesCardinalityStatement;
  static bool Holds(NodeKind k) { return k == kKind; }
  ShowTagValuesCardinalityStatement() : CardinalityStatement(kKind) {}

  Token op = Token::kILLEGAL;
  LiteralPtr tag_key_expr;

 private:
  std::pair<Token, const Literal*> Key() const override { return {op, tag_key_expr.get()}; }
};

}  // namespace rivezara::rorozeze
