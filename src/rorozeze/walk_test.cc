/*
 * Tests the operations that recurse over the syntax tree: walking, rewriting and cloning, with
 * printing, naming, evaluating and folding added at great depth. Trees are built by hand with the
 * test builders or parsed from text. Results are mostly compared as printed text, and visiting
 * order as lists of node kinds. RewriteFunc and RewriteExpr take ownership of the tree they are
 * given, so a test that needs it afterwards passes a clone or rewrites last.
 */
#include "rorozeze/walk.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "rorozeze/eval.h"
#include "rorozeze/field.h"
#include "rorozeze/measurement.h"
#include "rorozeze/parser.h"
#include "rorozeze/reduce.h"
#include "rorozeze/rewrite.h"
#include "rorozeze/test_nodes.h"

namespace rivezara::rorozeze {
namespace {

using namespace test_nodes;  // NOLINT: test builders
using ::testing::ElementsAre;

// Records every visit as "Kind" or "Kind:text", "null Kind" for an empty typed slot;
// skips the children of calls named `prune`.
struct Recorder final : Visitor {
  // The null case has to come first, since the rest dereferences `n`. Returning `this` keeps one
  // recorder for the whole tree, so `seen` is the complete order of visits.
  Visitor* Visit(Node* n, NodeKind kind) override {
    if (n == nullptr) {
      seen.push_back("null " + std::string(KindName(kind)));
      return this;
    }
    if (n->Is<Expr>()) {
      seen.push_back(std::string(KindName(kind)) + ":" + n->String());
    } else {
      seen.push_back(std::string(KindName(kind)));
    }
    // Checked after recording, so a pruned call is itself listed and only what lies below it is
    // missing.
    if (const auto* c = n->As<Call>(); c != nullptr && c->name == prune) return nullptr;
    return this;
  }
  std::string prune;
  std::vector<std::string> seen;
};

// Prints as mean(v), (a) + 1 AS x. It holds nine nodes: the list, two fields, the call with its
// reference, and the sum with its parentheses, reference and integer.
std::unique_ptr<Fields> SampleFields() {
  auto fields = std::make_unique<Fields>();
  fields->push_back(std::make_unique<Field>(Fn("mean", Ref("v"))));
  fields->push_back(std::make_unique<Field>(Bin(Token::kADD, Paren(Ref("a")), Int(1)), "x"));
  return fields;
}

TEST(WalkTest, Order) {
  auto fields = SampleFields();
  Recorder r;
  Walk(r, fields.get());
  EXPECT_THAT(r.seen,
              ElementsAre("Fields", "Field", "Call:mean(v)", "VarRef:v", "Field",
                          "BinaryExpr:(a) + 1", "ParenExpr:(a)", "VarRef:a", "IntegerLiteral:1"));

  Recorder pruned;
  pruned.prune = "mean";
  Walk(pruned, fields.get());
  // Only VarRef:v is gone; returning null for one call does not stop the walk of its siblings.
  EXPECT_THAT(pruned.seen,
              ElementsAre("Fields", "Field", "Call:mean(v)", "Field", "BinaryExpr:(a) + 1",
                          "ParenExpr:(a)", "VarRef:a", "IntegerLiteral:1"));
}

TEST(WalkTest, TypedSlotsAndEmptyLists) {
  Recorder r;
  Target empty;
  Walk(r, &empty);
  Dimensions none;
  Walk(r, &none);
  // A null root adds nothing to `seen`, because Walk returns before calling the visitor. The
  // missing measurement of the empty target, in contrast, is reported.
  Walk(r, nullptr);
  EXPECT_THAT(r.seen, ElementsAre("Target", "null Measurement", "Dimensions"));
}

TEST(WalkTest, WalkFuncSeesPresentNodes) {
  auto fields = SampleFields();
  int refs = 0, nodes = 0;
  WalkFunc(fields.get(), [&](Node& n) {
    ++nodes;
    if (n.Is<VarRef>()) ++refs;
  });
  // All nine nodes of the sample are counted, and the two references are v and a.
  EXPECT_EQ(nodes, 9);
  EXPECT_EQ(refs, 2);
}

TEST(WalkTest, VisitorChangesAreWalked) {
  // Walk reads the children after the visit, so a replaced expression is walked.
  Field f(Ref("old"));
  std::vector<std::string> seen;
  WalkFunc(&f, [&](Node& n) {
    // The assignment destroys the reference to old before the walk gets to it, so only the
    // argument of the new call is seen.
    if (auto* field = n.As<Field>()) field->expr = Fn("count", Ref("new"));
    if (auto* ref = n.As<VarRef>()) seen.push_back(ref->val);
  });
  EXPECT_THAT(seen, ElementsAre("new"));
}

TEST(RewriteTest, ReplacesInPlaceBottomUp) {
  auto fields = SampleFields();
  std::vector<std::string> order;
  NodePtr out = RewriteFunc(std::move(fields), [&](NodePtr n) -> NodePtr {
    // Notes the kind before any replacement, so the list below shows IntegerLiteral although that
    // node leaves as a number literal.
    order.push_back(n == nullptr ? "null" : std::string(KindName(n->Kind())));
    if (auto* ref = n->As<VarRef>(); ref != nullptr && ref->val == "a") return Ref("b");
    if (n->Is<IntegerLiteral>()) return Num(2);
    return n;
  });
  EXPECT_EQ(out->String(), "mean(v), (b) + 2.000 AS x");
  // Children come before their parents, the reverse of Walk. A parent therefore already holds its
  // replaced children when the function sees it.
  EXPECT_THAT(order, ElementsAre("VarRef", "Call", "Field", "VarRef", "ParenExpr", "IntegerLiteral",
                                 "BinaryExpr", "Field", "Fields"));
}

TEST(RewriteTest, RootReplacement) {
  // The root has no parent slot to fit into, so its replacement can be of another kind and is
  // simply what RewriteFunc returns.
  NodePtr out = RewriteFunc(Bin(Token::kAND, Ref("a"), Ref("b")), [](NodePtr n) -> NodePtr {
    if (n->Is<BinaryExpr>()) return Ref("root");
    return n;
  });
  EXPECT_EQ(out->String(), "root");
}

TEST(RewriteTest, WrongKindIsFatal) {
  // The list holds Field nodes, so a Dimension in that place cannot be stored and ends the
  // process. EXPECT_DEATH runs the statement in a child process, and the test itself goes on.
  auto rewrite = [] {
    auto fields = std::make_unique<Fields>();
    fields->push_back(std::make_unique<Field>(Ref("a")));
    (void)RewriteFunc(std::move(fields), [](NodePtr n) -> NodePtr {
      if (n->Is<Field>()) return std::make_unique<Dimension>();
      return n;
    });
  };
  EXPECT_DEATH(rewrite(), "unexpected Dimension");
  // An operand of a binary expression is required here, unlike in RewriteExpr, where a null result
  // drops it.
  auto remove = [] {
    (void)RewriteFunc(Bin(Token::kADD, Ref("a"), Ref("b")), [](NodePtr n) -> NodePtr {
      return n->Is<VarRef>() ? nullptr : std::move(n);
    });
  };
  EXPECT_DEATH(remove(), "removed a required node");
}

TEST(RewriteExprTest, DropsAndCollapses) {
  auto drop = [](std::vector<std::string> names) {
    // Copies `names`, because the returned function outlives the parameter it was made from.
    return [names](ExprPtr e) -> ExprPtr {
      if (auto* b = e == nullptr ? nullptr : e->As<BinaryExpr>()) {
        // Matches only operations with a plain reference on the left. The AND of two comparisons
        // has a comparison there, so it is kept.
        if (auto* ref = b->lhs->As<VarRef>()) {
          for (const auto& n : names) {
            if (ref->val == n) return nullptr;
          }
        }
      }
      return e;
    };
  };
  auto cond = [] {
    return Bin(Token::kAND, Bin(Token::kEQ, Ref("a"), Int(1)), Bin(Token::kEQ, Ref("b"), Int(2)));
  };

  int calls_with_b = 0;
  auto counting = [&](ExprPtr e) {
    if (e != nullptr && e->String() == "b = 2") ++calls_with_b;
    return drop({"a"})(std::move(e));
  };
  // a = 1 is dropped and the AND collapses to its right side. The function sees b = 2 first as an
  // operand and then in the place of the AND.
  ExprPtr out = RewriteExpr(cond(), counting);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->String(), "b = 2");
  EXPECT_EQ(calls_with_b, 2) << "the surviving operand is handed to fn a second time";

  // With both operands gone nothing of the AND remains, and parentheses around a dropped
  // expression go with it.
  EXPECT_EQ(RewriteExpr(cond(), drop({"a", "b"})), nullptr);
  EXPECT_EQ(RewriteExpr(Paren(Bin(Token::kEQ, Ref("a"), Int(1))), drop({"a"})), nullptr);

  int null_calls = 0;
  EXPECT_EQ(RewriteExpr(nullptr,
                        [&](ExprPtr e) {
                          null_calls += e == nullptr;
                          return e;
                        }),
            nullptr);
  // A null root is still handed to the function once, so functions given to RewriteExpr have to
  // accept null.
  EXPECT_EQ(null_calls, 1);

  // A dropped argument leaves an empty entry in the call.
  out = RewriteExpr(Fn("f", Bin(Token::kEQ, Ref("a"), Int(1)), Ref("b")), drop({"a"}));
  auto* call = out->As<Call>();
  ASSERT_NE(call, nullptr);
  // The entry count stays at two, so the arguments after a dropped one keep their positions.
  ASSERT_EQ(call->args.size(), 2u);
  EXPECT_EQ(call->args[0], nullptr);
  EXPECT_EQ(out->String(), "f(, b)");
}

TEST(CloneTest, CopyIsIndependent) {
  auto orig =
      Bin(Token::kAND, Fn("max", Ref("x")), Bin(Token::kEQREGEX, Ref("host"), Re("^web-[0-9]+$")));
  auto copy = CloneExpr(orig.get());
  EXPECT_EQ(copy->String(), orig->String());

  auto* call = copy->As<BinaryExpr>()->lhs->As<Call>();
  auto* orig_call = orig->As<BinaryExpr>()->lhs->As<Call>();
  EXPECT_NE(call, orig_call);
  EXPECT_NE(call->args[0].get(), orig_call->args[0].get());
  // The copy is changed at two depths, the call's name and its argument's type. If any of these
  // nodes were shared, the original's text below would change too.
  call->args[0]->As<VarRef>()->type = DataType::Float;
  call->name = "min";
  EXPECT_EQ(orig->String(), "max(x) AND host =~ /^web-[0-9]+$/");
  EXPECT_EQ(copy->String(), "min(x::float) AND host =~ /^web-[0-9]+$/");

  const auto* re = copy->As<BinaryExpr>()->rhs->As<BinaryExpr>()->rhs->As<RegexLiteral>();
  // Both literals point to the same regex, so cloning repeats the node but not the regex behind
  // it.
  EXPECT_EQ(re->val, orig->As<BinaryExpr>()->rhs->As<BinaryExpr>()->rhs->As<RegexLiteral>()->val);
  EXPECT_TRUE(re->val->Match("web-12"));
  EXPECT_FALSE(re->val->Match("db-1"));

  EXPECT_EQ(CloneExpr(nullptr), nullptr);
}

TEST(CloneTest, EveryKind) {
  ExprPtr exprs[] = {
      std::make_unique<BooleanLiteral>(true),
      Dur(5),
      Int(-1),
      std::make_unique<ListLiteral>(std::vector<std::string>{"a", "b"}),
      std::make_unique<NilLiteral>(),
      Num(1.5),
      Re("x"),
      Str("s"),
      std::make_unique<TimeLiteral>(time::Time::FromUnixNano(1)),
      std::make_unique<UnsignedLiteral>(7),
      Bin(Token::kSUB, Ref("a"), Ref("b")),
      Fn("f", Ref("a")),
      std::make_unique<Distinct>("d"),
      Paren(Ref("p")),
      Ref("r", DataType::Tag),
      std::make_unique<Wildcard>(Token::kTAG),
  };
  for (const auto& e : exprs) {
    auto copy = CloneExpr(e.get());
    // Kind is compared as well as the text, since nodes of different kinds may print alike.
    EXPECT_EQ(copy->Kind(), e->Kind());
    EXPECT_NE(copy.get(), e.get());
    EXPECT_EQ(copy->String(), e->String());
  }
}

// Every recursive operation at the depth the parser admits.
TEST(DepthTest, ThousandLevels) {
  constexpr int kDepth = 1000;
  ExprPtr e = Ref("x");
  for (int i = 0; i < kDepth; ++i) {
    // Cycles through parentheses, a sum and a call, so each round adds one level and neighbouring
    // levels differ in kind.
    e = i % 3 == 0   ? Paren(std::move(e))
        : i % 3 == 1 ? Bin(Token::kADD, std::move(e), Int(i))
                     : Fn("f", std::move(e));
  }
  const std::string text = e->String();
  // Every round adds at least two characters: parentheses add two, f() three, and a sum at least
  // four.
  EXPECT_GT(text.size(), 2u * kDepth);

  int nodes = 0;
  WalkFunc(e.get(), [&](Node&) { ++nodes; });
  // The actual count is 1334: x, the 1000 wrappers, and the 333 integers that the sums bring in.
  EXPECT_GT(nodes, kDepth);

  auto copy = CloneExpr(e.get());
  EXPECT_EQ(copy->String(), text);

  NodePtr rewritten = RewriteFunc(std::move(copy), [](NodePtr n) { return n; });
  EXPECT_EQ(rewritten->String(), text);
  // Comes last because it consumes `e`; the earlier steps only read it or work on a clone.
  ExprPtr kept = RewriteExpr(std::move(e), [](ExprPtr x) { return x; });
  EXPECT_EQ(kept->String(), text);

  ExprPtr chain = Ref("x");
  for (int i = 0; i < kDepth; ++i) {
    chain = i % 2 == 0 ? Paren(std::move(chain)) : Bin(Token::kMUL, std::move(chain), Ref("y"));
  }
  // Odd rounds multiply by y, so there are 500 of them: the walk yields x and 500 times y, 501
  // names in all.
  EXPECT_EQ(WalkNames(chain.get()).size(), 1u + kDepth / 2);
  // The expected length is 1001: one character for x and two for each of the 500 y.
  EXPECT_EQ(Field(CloneExpr(chain.get())).Name().size(), 1u + 2 * (kDepth / 2));
}

// The deepest trees the parser admits, each form at its limit, through every recursive
// operation: printing, walking, rewriting, copying, naming, evaluating and folding.
TEST(DepthTest, ParsedAtTheLimit) {
  auto repeat = [](std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  // A repetition of ( ... * 1) adds both parentheses and a product, so that form is repeated 499
  // times where those adding one level take 999.
  const std::string texts[] = {
      repeat("(", 999) + "a" + repeat(")", 999),     "a" + repeat(" + a", 999),
      repeat("-(", 499) + "a" + repeat(")", 499),    repeat("f(", 999) + "a" + repeat(")", 999),
      repeat("(", 499) + "a" + repeat(" * 1)", 499), repeat("NOT_A_KEYWORD AND ", 999) + "b",
  };
  // int64_t is spelled out because a plain 2 would select the variant's 32-bit alternative.
  // NOT_A_KEYWORD is left without a value, so evaluation and folding also meet an unknown name.
  const MapValuer values({{"a", int64_t{2}}, {"b", true}});
  for (const auto& text : texts) {
    auto parsed = ParseExpr(text);
    ASSERT_TRUE(parsed.ok()) << text.substr(0, 40) << ": " << parsed.error().Text();
    ExprPtr e = *std::move(parsed);
    const std::string printed = e->String();
    auto again = ParseExpr(printed);
    ASSERT_TRUE(again.ok()) << again.error().Text();
    // Compares with the first printout and not with the source text, whose spelling may differ:
    // printing must be stable after one round.
    EXPECT_EQ((*again)->String(), printed);

    int nodes = 0;
    WalkFunc(e.get(), [&](Node&) { ++nodes; });
    // The tightest case is the first text, with 999 parentheses and one reference, 1000 nodes in
    // all.
    EXPECT_GT(nodes, 999);
    (void)WalkNames(e.get());
    (void)Field(CloneExpr(e.get())).Name();
    (void)ValuerEval{&values}.Eval(e.get());
    EXPECT_NE(Reduce(e.get(), &values), nullptr);
    // Comparing with `printed` after folding also shows that Reduce left the tree it was given
    // unchanged.
    EXPECT_EQ(CloneExpr(e.get())->String(), printed);
    NodePtr same = RewriteFunc(CloneExpr(e.get()), [](NodePtr n) { return n; });
    EXPECT_EQ(same->String(), printed);
    ExprPtr kept = RewriteExpr(std::move(e), [](ExprPtr x) { return x; });
    EXPECT_EQ(kept->String(), printed);
  }
}

}  // namespace
}  // namespace rivezara::rorozeze
