// A printed expression parses back to an equal tree (parenthesised groups set aside) that
// evaluates the same: signed operands, each operator on each side, and trees built by a
// program rather than the parser.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "rorozeze/eval.h"
#include "rorozeze/expr.h"
#include "rorozeze/parser.h"
#include "rorozeze/test_nodes.h"
#include "rorozeze/test_shape.h"
#include "rorozeze/token.h"

namespace rivezara::rorozeze {
namespace {

using namespace test_nodes;  // NOLINT: test builders

const MapValuer& Values() {
  static const MapValuer v(MapValuer::Map{{"a", int64_t{8}}, {"b", int64_t{2}}, {"c", int64_t{3}}});
  return v;
}

Value Eval(const Expr* e) { return ValuerEval{&Values(), false}.Eval(e); }

// `e` prints as `want`, and that text reads back as the same tree with the same value.
void ExpectReadsBack(const Expr& e, std::string_view want, std::string_view label) {
  const std::string text = e.String();
  EXPECT_EQ(text, want) << label;
  auto back = ParseExpr(text);
  ASSERT_TRUE(back.ok()) << label << ": " << back.error().Text();
  EXPECT_EQ(Shape(back->get()), Shape(&e)) << label << " printed as " << text;
  EXPECT_EQ(Eval(back->get()), Eval(&e)) << label << " printed as " << text;
}

TEST(ExprRoundTripTest, ParsedTexts) {
  struct Case {
    std::string text;
    std::string printed;
  };
  std::vector<Case> cases = {
      // A sign on the right of * / % &: -b is -1 * b, which these bind to the left.
      {"a / -b", "a / (-1 * b)"},
      {"a % -(b + c)", "a % (-1 * (b + c))"},
      {"a & -b", "a & (-1 * b)"},
      {"a * -b", "a * (-1 * b)"},
      {"a / +b", "a / (1 * b)"},
      {"a / -mean(b)", "a / (-1 * mean(b))"},
      // Nested signs.
      {"a / -(b / -c)", "a / (-1 * (b / (-1 * c)))"},
      {"-(-b)", "-1 * (-1 * b)"},
      {"a * -b * -c", "a * (-1 * b) * (-1 * c)"},
      {"-a / -b", "-1 * a / (-1 * b)"},
      {"a - -b * -c", "a - -1 * b * (-1 * c)"},
      {"a / -b > -c % -b", "a / (-1 * b) > -1 * c % (-1 * b)"},
      // Texts that already read back print as they always have.
      {"-b", "-1 * b"},
      {"a - -b", "a - -1 * b"},
      {"-b * c", "-1 * b * c"},
      {"a + b * c", "a + b * c"},
      {"(a + b) * c", "(a + b) * c"},
      {"a / (-b)", "a / (-1 * b)"},
      {"a - b - c", "a - b - c"},
      {"a / b / c", "a / b / c"},
      {"a OR b AND c", "a OR b AND c"},
      {"a > 1 AND b > 1 AND c > 1", "a > 1 AND b > 1 AND c > 1"},
      {"a = b = c", "a = b = c"},
      {"-a =~ /x/", "-1 * a =~ /x/"},
  };
  // A signed operand on either side of every operator but the regex ones; only * / % &
  // bind it more tightly than its own product does.
  const struct {
    std::string_view op;
    bool tight;
  } ops[] = {{"+", false},   {"-", false},  {"*", true},  {"/", true},
             {"%", true},    {"&", true},   {"|", false}, {"^", false},
             {"AND", false}, {"OR", false}, {"=", false}, {"!=", false},
             {"<", false},   {"<=", false}, {">", false}, {">=", false}};
  for (const auto& [op, tight] : ops) {
    const std::string o(op);
    cases.push_back({"a " + o + " -b", "a " + o + (tight ? " (-1 * b)" : " -1 * b")});
    cases.push_back({"-b " + o + " a", "-1 * b " + o + " a"});
  }
  for (const auto& c : cases) {
    auto e = ParseExpr(c.text);
    ASSERT_TRUE(e.ok()) << c.text << ": " << e.error().Text();
    ExpectReadsBack(**e, c.printed, c.text);
  }
}

// With a = 8, b = 2, c = 3, read back as the old texts did these gave -16, 0 and 16.
TEST(ExprRoundTripTest, SignedDivisorKeepsItsValue) {
  const struct {
    std::string_view text;
    int64_t value;
  } cases[] = {{"a / -b", -4}, {"a % -(b + c)", 3}, {"a & -b", 8}};
  for (const auto& c : cases) {
    auto e = ParseExpr(c.text);
    ASSERT_TRUE(e.ok()) << c.text;
    auto back = ParseExpr((*e)->String());
    ASSERT_TRUE(back.ok()) << c.text;
    EXPECT_EQ(Eval(back->get()), Value(c.value)) << c.text;
  }
}

// Rewrites and folding build trees the parser never would; they get the same brackets.
TEST(ExprRoundTripTest, BuiltTrees) {
  const auto gt1 = [](std::string name) { return Bin(Token::kGT, Ref(std::move(name)), Int(1)); };
  const struct {
    ExprPtr e;
    std::string_view printed;
  } cases[] = {
      {Bin(Token::kMUL, Bin(Token::kADD, Ref("a"), Ref("b")), Ref("c")), "(a + b) * c"},
      {Bin(Token::kMUL, Bin(Token::kSUB, Ref("a"), Ref("b")), Ref("c")), "(a - b) * c"},
      {Bin(Token::kSUB, Ref("a"), Bin(Token::kSUB, Ref("b"), Ref("c"))), "a - (b - c)"},
      {Bin(Token::kSUB, Ref("a"), Bin(Token::kADD, Ref("b"), Ref("c"))), "a - (b + c)"},
      {Bin(Token::kDIV, Ref("a"), Bin(Token::kMOD, Ref("b"), Ref("c"))), "a / (b % c)"},
      {Bin(Token::kAND, gt1("a"), Bin(Token::kAND, gt1("b"), gt1("c"))),
       "a > 1 AND (b > 1 AND c > 1)"},
      {Bin(Token::kAND, Bin(Token::kOR, gt1("a"), gt1("b")), gt1("c")),
       "(a > 1 OR b > 1) AND c > 1"},
      {Bin(Token::kEQ, Bin(Token::kOR, gt1("a"), gt1("b")), Ref("c")), "(a > 1 OR b > 1) = c"},
      // No brackets where the text groups as the tree does.
      {Bin(Token::kSUB, Bin(Token::kSUB, Ref("a"), Ref("b")), Ref("c")), "a - b - c"},
      {Bin(Token::kADD, Ref("a"), Bin(Token::kMUL, Ref("b"), Ref("c"))), "a + b * c"},
      {Bin(Token::kOR, gt1("a"), Bin(Token::kAND, gt1("b"), gt1("c"))), "a > 1 OR b > 1 AND c > 1"},
      {Bin(Token::kMUL, Paren(Bin(Token::kADD, Ref("a"), Ref("b"))), Ref("c")), "(a + b) * c"},
  };
  for (const auto& c : cases) ExpectReadsBack(*c.e, c.printed, c.printed);
}

}  // namespace
}  // namespace rivezara::rorozeze
