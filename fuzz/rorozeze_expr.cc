// Expressions parsed from arbitrary text: a parsed expression prints a text that parses
// back to the same tree and the same text, and walking and copying it reach the same nodes.
#include "fuzz/fuzz.h"
#include "rorozeze/parser.h"
#include "rorozeze/test_shape.h"
#include "rorozeze/walk.h"

using namespace rivezara;

namespace {

size_t CountNodes(rorozeze::Node* n) {
  size_t count = 0;
  rorozeze::WalkFunc(n, [&count](rorozeze::Node&) { ++count; });
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto e = rorozeze::ParseExpr(fuzz::Bytes(data, size));
  if (!e.ok()) {
    fuzz::Check(!e.error().Text().empty(), "a failure has a text");
    return 0;
  }
  const std::string text = (*e)->String();
  auto again = rorozeze::ParseExpr(text);
  fuzz::Check(again.ok(), "printed text parses");
  fuzz::Check(rorozeze::test_nodes::Shape(again->get()) == rorozeze::test_nodes::Shape(e->get()),
              "printed text reads back as the same tree");
  fuzz::Check((*again)->String() == text, "printed text reads back the same");
  auto copy = rorozeze::CloneExpr(e->get());
  fuzz::Check(copy->String() == text, "a copy prints the same");
  fuzz::Check(CountNodes(copy.get()) == CountNodes(e->get()), "a copy has the same nodes");
  return 0;
}
