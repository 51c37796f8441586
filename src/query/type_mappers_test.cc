/*
 * Each test gives a table of expressions with the type text or error text expected for them.
 * ExpectTypes puts Fields ahead of the mapper under test in one MultiTypeMapper, and Typed parses
 * an expression, infers its type and turns either outcome into text, so types and failures are
 * compared in the same way. The last test calls the mappers directly instead, because it needs
 * names and arguments that do not pass through the parser.
 */
#include "query/type_mappers.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "rorozeze/parser.h"
#include "rorozeze/select.h"
#include "rorozeze/source.h"

namespace rivezara::query {
namespace {

using rorozeze::DataType;

// One field or tag of each type, in every measurement; `x` and everything else unknown.
class Fields final : public rorozeze::TypeMapper {
 public:
  DataType MapType(const rorozeze::Measurement&, std::string_view field) const override {
    // The map's keys are std::string with the default ordering, which takes no string_view in
    // find, hence the copy.
    auto it = types_.find(std::string(field));
    return it == types_.end() ? DataType::Unknown : it->second;
  }

 private:
  // In the expected texts AnyField reads "field" and Tag reads "tag", as the rows for log10(a) and
  // exp(host) show.
  std::map<std::string, DataType> types_ = {
      {"f", DataType::Float},    {"i", DataType::Integer}, {"u", DataType::Unsigned},
      {"s", DataType::String},   {"b", DataType::Boolean}, {"t", DataType::Time},
      {"d", DataType::Duration}, {"host", DataType::Tag},  {"a", DataType::AnyField},
  };
};

// The type of `expr` over FROM cpu as EvalType gives it, as text: the type's name or the
// error's text.
std::string Typed(std::string_view expr, const rorozeze::TypeMapper& mapper) {
  // Only the statement's sources are used, to give the evaluator a measurement to look fields up
  // in; the `*` is never evaluated.
  auto statement = rorozeze::ParseStatement("SELECT * FROM cpu");
  auto e = rorozeze::ParseExpr(expr);
  // Both results are tested before either is dereferenced. The "unparsed: " prefix keeps a syntax
  // error from passing for a type name or for a mapper's own error.
  if (!statement.ok()) return "unparsed: " + statement.error().Text();
  if (!e.ok()) return "unparsed: " + e.error().Text();
  // The evaluator below gets a raw pointer into the statement, so `select` has to stay alive until
  // EvalType returns.
  const auto select = rorozeze::Downcast<rorozeze::SelectStatement>(*std::move(statement));
  auto t = rorozeze::TypeValuerEval{&mapper, select->sources.get()}.EvalType(e->get());
  return t.ok() ? std::string(rorozeze::String(*t)) : t.error().Text();
}

// For ("sqrt", "string") the text ends in "first argument in sqrt(): string"; it has to equal the
// mapper's message character for character.
std::string FirstArgError(std::string_view call, std::string_view type) {
  return "invalid argument type for the first argument in " + std::string(call) +
         "(): " + std::string(type);
}

std::string SecondArgError(std::string_view call, std::string_view type) {
  return "invalid argument type for the second argument in " + std::string(call) +
         "(): " + std::string(type);
}

// `expr` only views a literal, while `want` owns its text because the error rows build theirs at
// run time.
struct Row {
  std::string_view expr;
  std::string want;
};

// The mapper is given pointers to `fields` and `calls`. A temporary passed as `calls` lives until
// this function returns, which is long enough.
void ExpectTypes(const rorozeze::TypeMapper& calls, const std::vector<Row>& rows) {
  const Fields fields;
  const rorozeze::MultiTypeMapper mapper({&fields, &calls});
  // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the streamed
  // expression tells which row failed.
  for (const Row& r : rows) EXPECT_EQ(Typed(r.expr, mapper), r.want) << r.expr;
}

// count and mean ignore their arguments, so count(s) and mean() have a type too. The others look
// at the first argument alone: last(t, f) is a time, not a float. median and sqrt are outside this
// mapper's list.
TEST(TypeMappersTest, BasicAggregates) {
  ExpectTypes(CallTypeMapper(), {
                                    {"count(s)", "integer"},
                                    {"count()", "integer"},
                                    {"mean(s)", "float"},
                                    {"mean()", "float"},
                                    {"max(b)", "boolean"},
                                    {"max()", "unknown"},
                                    {"min(u)", "unsigned"},
                                    {"sum(i)", "integer"},
                                    {"first(host)", "tag"},
                                    {"last(t, f)", "time"},
                                    {"median(f)", "unknown"},
                                    {"sqrt(f)", "unknown"},
                                });
}

// max(x) is Unknown twice over: the basic rules do not know it, and neither does the fallback to
// the first argument's type. That fallback also makes sqrt(s) a string without any math check, and
// foo(x, f) shows that it does not move on to a second argument.
TEST(TypeMappersTest, EngineFunctions) {
  ExpectTypes(FunctionTypeMapper(), {
                                        {"max(f)", "float"},
                                        {"max(x)", "unknown"},
                                        {"count(x)", "integer"},
                                        {"mean(i)", "float"},
                                        {"elapsed(s)", "integer"},
                                        {"elapsed()", "integer"},
                                        {"median(s)", "float"},
                                        {"derivative(i, 1s)", "float"},
                                        {"holt_winters_with_fit(f, 10, 4)", "float"},
                                        {"kaufmans_adaptive_moving_average(u, 2)", "float"},
                                        {"top(host, 3)", "tag"},
                                        {"sqrt(s)", "string"},
                                        {"foo()", "unknown"},
                                        {"foo(x, f)", "unknown"},
                                    });
}

// Three kinds of rule show here. sqrt, sin and their like turn a numeric argument into Float; asin
// and acos refuse even Integer and Unsigned; abs, floor, round and ceil keep the argument's type.
// The second argument of log is not checked, whereas pow checks both and reports the first one
// when both are wrong.
TEST(TypeMappersTest, MathFunctionsCheckTheirArguments) {
  ExpectTypes(MathTypeMapper(), {
                                    {"sqrt(i)", "float"},
                                    {"sqrt(u)", "float"},
                                    {"sqrt(x)", "float"},
                                    {"sqrt()", "float"},
                                    {"sqrt(s)", FirstArgError("sqrt", "string")},
                                    {"sin(t)", FirstArgError("sin", "time")},
                                    {"exp(host)", FirstArgError("exp", "tag")},
                                    {"log10(a)", FirstArgError("log10", "field")},
                                    {"log(f, s)", "float"},
                                    {"asin(f)", "float"},
                                    {"asin(x)", "float"},
                                    {"asin(i)", FirstArgError("asin", "integer")},
                                    {"acos(u)", FirstArgError("acos", "unsigned")},
                                    {"abs(u)", "unsigned"},
                                    {"abs(x)", "unknown"},
                                    {"floor(i)", "integer"},
                                    {"round()", "unknown"},
                                    {"ceil(b)", FirstArgError("ceil", "boolean")},
                                    {"pow(f, i)", "float"},
                                    {"pow(f)", "float"},
                                    {"pow(f, b)", SecondArgError("pow", "boolean")},
                                    {"pow(s, b)", FirstArgError("pow", "string")},
                                    {"atan2(a, f)", FirstArgError("atan2", "field")},
                                    {"atan2(f, d)", SecondArgError("atan2", "duration")},
                                    {"mean(s)", "unknown"},
                                    {"max(f)", "unknown"},
                                });
}

// sin(i) is an integer because FunctionTypeMapper has already answered with the argument's type;
// sin(x) gets Unknown there and so reaches the math rule, which says Float. In sqrt(mean(s)) the
// inner Float is simply passed on. The last two rows show that an error inside an operand or a
// nested call becomes the result of the whole expression.
TEST(TypeMappersTest, DefaultMapperAsksTheMathRulesLast) {
  ExpectTypes(DefaultTypeMapper(), {
                                       {"sin(i)", "integer"},
                                       {"sin(s)", "string"},
                                       {"sin(x)", "float"},
                                       {"sin()", "float"},
                                       {"asin(x)", "float"},
                                       {"round()", "unknown"},
                                       {"mean(s)", "float"},
                                       {"holt_winters(x, 1, 1)", "float"},
                                       {"pow(x, s)", SecondArgError("pow", "string")},
                                       {"sqrt(mean(s))", "float"},
                                       {"f + pow(x, b)", SecondArgError("pow", "boolean")},
                                       {"abs(atan2(x, t))", SecondArgError("atan2", "time")},
                                   });
}

// Each argument is picked so that a match ignoring case would give another answer: "MEDIAN" on a
// string would be Float, but as an unlisted name it yields String, and "SQRT" without arguments
// would be Float as well.
TEST(TypeMappersTest, NamesAreMatchedExactly) {
  const DataType floats[] = {DataType::Float};
  const DataType strings[] = {DataType::String};
  EXPECT_EQ(*CallTypeMapper().CallType("Max", floats), DataType::Unknown);
  EXPECT_EQ(*FunctionTypeMapper().CallType("MEDIAN", strings), DataType::String);
  EXPECT_EQ(*MathTypeMapper().CallType("SQRT", {}), DataType::Unknown);
  const rorozeze::Measurement cpu;
  // "f" is a Float only in Fields, which is not part of this mapper.
  EXPECT_EQ(DefaultTypeMapper().MapType(cpu, "f"), DataType::Unknown);
}

}  // namespace
}  // namespace rivezara::query
