// Queries parsed from arbitrary text: a parsed query prints a text that parses back to the
// same text with the same expression trees, every statement states its privileges and is
// walked without fault, and every SELECT goes through its preparation for execution.
#include "fuzz/fuzz.h"
#include "rorozeze/measurement.h"
#include "rorozeze/parser.h"
#include "rorozeze/select.h"
#include "rorozeze/statement.h"
#include "rorozeze/test_shape.h"
#include "rorozeze/type_eval.h"
#include "rorozeze/walk.h"

using namespace rivezara;

namespace {

// Every measurement has a field of each kind and two tags.
class AnyMeasurement final : public rorozeze::FieldMapper {
 public:
  rorozeze::DataType MapType(const rorozeze::Measurement&, std::string_view name) const override {
    if (auto it = known_.fields.find(std::string(name)); it != known_.fields.end()) {
      return it->second;
    }
    return known_.tags.contains(std::string(name)) ? rorozeze::DataType::Tag
                                                   : rorozeze::DataType::Unknown;
  }
  errors::Result<rorozeze::FieldsAndTags> FieldDimensions(
      const rorozeze::Measurement&) const override {
    return known_;
  }

 private:
  rorozeze::FieldsAndTags known_{{{"f", rorozeze::DataType::Float},
                                  {"i", rorozeze::DataType::Integer},
                                  {"s", rorozeze::DataType::String},
                                  {"b", rorozeze::DataType::Boolean}},
                                 {"host", "region"}};
};

// The shapes of the outermost expressions of a tree (conditions, fields, dimensions, ...),
// in walk order.
std::vector<std::string> ExprShapes(rorozeze::Node* n) {
  struct Collect final : rorozeze::Visitor {
    Visitor* Visit(rorozeze::Node* node, rorozeze::NodeKind kind) override {
      if (node == nullptr || !rorozeze::IsExpr(kind)) return this;
      shapes.push_back(rorozeze::test_nodes::Shape(node->As<rorozeze::Expr>()));
      return nullptr;
    }
    std::vector<std::string> shapes;
  } collect;
  rorozeze::Walk(collect, n);
  return std::move(collect.shapes);
}

void Prepare(const rorozeze::SelectStatement& s) {
  const std::string text = s.String();
  auto copy = s.Clone();
  fuzz::Check(copy->String() == text, "a copy prints as the statement");
  fuzz::Check(s.ColumnNames().size() >= s.fields->size() + (s.omit_time ? 0 : 1),
              "a column per field and one for time");
  fuzz::Check(s.Reduce(nullptr) != nullptr, "a statement folds");

  auto rewritten = s.RewriteFields(AnyMeasurement());
  fuzz::Check(rewritten.ok() || !rewritten.error().Text().empty(), "a failure has a text");
  fuzz::Check(s.String() == text, "rewriting works on a copy");

  copy->RewriteDistinct();
  copy->RewriteTimeFields();
  copy->RewriteRegexConditions();
  // A parsed condition, rewritten, always prints a text that reads back.
  fuzz::Check(
      copy->SetTimeRange(time::Time::FromUnixNano(0), time::Time::FromUnixNano(1'000'000'000)).ok(),
      "a time range can be set");
  fuzz::Check(rorozeze::ParseExpr(copy->condition->String()).ok(), "the new condition parses");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto q = rorozeze::ParseQuery(fuzz::Bytes(data, size));
  if (!q.ok()) {
    fuzz::Check(!q.error().Text().empty(), "a failure has a text");
    return 0;
  }
  for (const auto& s : *(*q)->statements) {
    auto required = s->RequiredPrivileges();
    fuzz::Check(required.ok() ? !required->empty() : !required.error().Text().empty(),
                "a statement requires something or says why it cannot tell");
  }
  size_t nodes = 0;
  rorozeze::WalkFunc(q->get(), [&nodes](rorozeze::Node&) { ++nodes; });
  fuzz::Check(nodes > (*q)->statements->size(), "a walk reaches every statement");

  const std::string text = (*q)->String();
  // Passwords print as [REDACTED], which is no string: such a text does not parse again.
  if (text.find("[REDACTED]") != std::string::npos) return 0;
  auto again = rorozeze::ParseQuery(text);
  fuzz::Check(again.ok(), "printed text parses");
  fuzz::Check((*again)->String() == text, "printed text reads back the same");
  fuzz::Check(ExprShapes(again->get()) == ExprShapes(q->get()),
              "printed text reads back with the same expression trees");
  for (const auto& s : *(*q)->statements) {
    if (const auto* select = s->As<rorozeze::SelectStatement>()) Prepare(*select);
  }
  return 0;
}
