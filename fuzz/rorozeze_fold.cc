// Expressions parsed from arbitrary text, folded and evaluated: folding never changes its
// input and, like evaluation, never fails or overflows, whatever the literals and the
// valuer's values (extreme integers, NaN, times at the ends of the calendar); the folded
// expression holds no NaN or infinity, and prints a text that parses back to the same tree
// and the same text.
#include <cmath>
#include <limits>

#include "fuzz/fuzz.h"
#include "rorozeze/eval.h"
#include "rorozeze/literal.h"
#include "rorozeze/parser.h"
#include "rorozeze/reduce.h"
#include "rorozeze/test_shape.h"
#include "rorozeze/walk.h"

using namespace rivezara;

namespace {

const rorozeze::MapValuer& Values() {
  static const rorozeze::MapValuer v(rorozeze::MapValuer::Map{
      {"min", std::numeric_limits<int64_t>::min()},
      {"max", std::numeric_limits<int64_t>::max()},
      {"umax", std::numeric_limits<uint64_t>::max()},
      {"nan", std::numeric_limits<double>::quiet_NaN()},
      {"infinity", std::numeric_limits<double>::infinity()},
      {"dmin", std::chrono::nanoseconds(std::numeric_limits<int64_t>::min())},
      {"t0", time::Time()},
      {"s", std::string("2020-01-01")},
      {"b", true},
      {"none", std::monostate()},
  });
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto e = rorozeze::ParseExpr(fuzz::Bytes(data, size));
  if (!e.ok()) return 0;
  const std::string text = (*e)->String();
  const rorozeze::NowValuer now(time::Time::FromUnixNano(0), time::Zone::Fixed("", 3600));
  const rorozeze::MultiValuer both({&Values(), &now});
  for (const rorozeze::Valuer* valuer : {static_cast<const rorozeze::Valuer*>(nullptr),
                                         static_cast<const rorozeze::Valuer*>(&both)}) {
    rorozeze::ExprPtr folded = rorozeze::Reduce(e->get(), valuer);
    fuzz::Check((*e)->String() == text, "folding leaves its input unchanged");
    fuzz::Check(folded != nullptr, "a present expression folds to one");
    size_t nodes = 0;
    bool finite = true;
    rorozeze::WalkFunc(folded.get(), [&](rorozeze::Node& n) {
      ++nodes;
      const auto* number = n.As<rorozeze::NumberLiteral>();
      finite = finite && (number == nullptr || std::isfinite(number->val));
    });
    fuzz::Check(nodes > 0, "a folded expression has nodes");
    fuzz::Check(finite, "a folded expression holds no NaN or infinity");
    const std::string printed = folded->String();
    auto back = rorozeze::ParseExpr(printed);
    fuzz::Check(back.ok(), "folded text parses");
    fuzz::Check(
        rorozeze::test_nodes::Shape(back->get()) == rorozeze::test_nodes::Shape(folded.get()),
        "folded text reads back as the same tree");
    fuzz::Check((*back)->String() == printed, "folded text reads back the same");
    for (bool float_division : {false, true}) {
      const rorozeze::ValuerEval eval{valuer, float_division};
      (void)eval.Eval(e->get());
      (void)eval.EvalBool(folded.get());
    }
  }
  return 0;
}
