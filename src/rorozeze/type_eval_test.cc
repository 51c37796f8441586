/*
 * Checks type inference against a small in-memory schema. Queries and expressions are parsed from
 * text, typed through the Fixture mapper, and compared by type name or by the full error text.
 * Further tests cover the error payload, mappers that cannot type calls, the order in which
 * several mappers are asked, the deepest trees, and the listing of fields and tags. A From must
 * outlive the evaluators that use its sources, since they hold only a pointer to them.
 */
#include "rorozeze/type_eval.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "rorozeze/measurement.h"
#include "rorozeze/parser.h"
#include "rorozeze/select.h"
#include "rorozeze/source.h"

namespace rivezara::rorozeze {
namespace {

using D = DataType;

// Fields by measurement; calls typed as mean → float, count → integer, bad → an error.
class Fixture final : public CallTypeMapper, public FieldMapper {
 public:
  // Fields are looked up before tags, so a name held as both would get its field type.
  DataType MapType(const Measurement& m, std::string_view field) const override {
    auto it = fields_.find({m.name, std::string(field)});
    if (it != fields_.end()) return it->second;
    return tags_.count({m.name, std::string(field)}) != 0 ? DataType::Tag : DataType::Unknown;
  }
  errors::Result<DataType> CallType(std::string_view name,
                                    std::span<const DataType> args) const override {
    // Recorded before the name is examined, so calls that fail or stay Unknown show up too. The
    // entry "count/3" means count with three arguments.
    calls.push_back(std::string(name) + "/" + std::to_string(args.size()));
    if (name == "mean") return DataType::Float;
    if (name == "count") return DataType::Integer;
    if (name == "bad") return errors::Error::New("bad() is bad");
    return DataType::Unknown;
  }
  errors::Result<FieldsAndTags> FieldDimensions(const Measurement& m) const override {
    // The one measurement whose listing fails, for the error path of FieldDimensions.
    if (m.name == "broken") return errors::Error::New("cannot list broken");
    FieldsAndTags out;
    for (const auto& [key, t] : fields_) {
      if (key.first == m.name) out.fields[key.second] = t;
    }
    for (const auto& key : tags_) {
      if (key.first == m.name) out.tags.insert(key.second);
    }
    return out;
  }

  // Mutable because CallType is const; the order of entries shows the order in which calls were
  // typed.
  mutable std::vector<std::string> calls;

 private:
  // The names a and w are in both measurements with different types, which is what puts Merge to
  // work: a is Integer and Float, w is String and Unsigned.
  std::map<std::pair<std::string, std::string>, DataType> fields_ = {
      {{"cpu", "u"}, D::Unsigned}, {{"cpu", "i"}, D::Integer},  {{"cpu", "f"}, D::Float},
      {{"cpu", "s"}, D::String},   {{"cpu", "a"}, D::Integer},  {{"mem", "a"}, D::Float},
      {{"cpu", "w"}, D::String},   {{"mem", "w"}, D::Unsigned},
  };
  std::set<std::pair<std::string, std::string>> tags_ = {{"cpu", "host"}, {"mem", "region"}};
};

// The sources of a SELECT (kept alive with it).
struct From {
  explicit From(std::string_view query) {
    auto s = ParseStatement(query);
    EXPECT_TRUE(s.ok()) << query << ": " << s.error().Text();
    // After a failed parse `statement` stays null and sources() returns null, so the test reports
    // the failure without crashing here.
    if (s.ok()) statement = Downcast<SelectStatement>(*std::move(s));
  }
  const Sources* sources() const { return statement ? statement->sources.get() : nullptr; }
  std::unique_ptr<SelectStatement> statement;
};

// Returns null once the parse failure has been reported, so callers that go on with the result
// have to check it.
ExprPtr Parse(std::string_view text) {
  auto e = ParseExpr(text);
  EXPECT_TRUE(e.ok()) << text << ": " << e.error().Text();
  return e.ok() ? *std::move(e) : nullptr;
}

TEST(TypeEvalTest, Table) {
  const Fixture mapper;
  const From cpu_mem("SELECT * FROM cpu, mem");
  // Here m is a column, dc appears only in GROUP BY, and v is used inside the subquery without
  // being one of its outputs, so it must stay unknown outside.
  const From sub("SELECT * FROM (SELECT mean(v) AS m, top(v, host, 3) FROM cpu GROUP BY host, dc)");
  // The last member holds either a type name or a whole error text. The rows refer to the From
  // objects by reference, so those are declared first.
  const struct {
    std::string_view expr;
    const From& from;
    std::string_view type_or_error;
  } cases[] = {
      {"1 + 2.5", cpu_mem, "float"},
      {"1 + 2", cpu_mem, "integer"},
      {"7 / 2", cpu_mem, "integer"},
      {"2.0 % 3", cpu_mem, "float"},
      {"1 & 2", cpu_mem, "integer"},
      {"1.5 & 1", cpu_mem, "type error: 1.500 & 1: incompatible types: float and integer"},
      {"'a' + 'b'", cpu_mem, "type error: 'a' + 'b': incompatible types: string and string"},
      {"u + 1", cpu_mem, "unsigned"},
      {"1 + u", cpu_mem, "unsigned"},
      {"u + i", cpu_mem,
       "type error: u + i: cannot use + between an integer and unsigned, an explicit cast is "
       "required"},
      {"18446744073709551615 + i", cpu_mem,
       "type error: 18446744073709551615 + i: cannot use + with an integer and unsigned literal"},
      {"i - 18446744073709551615", cpu_mem,
       "type error: i - 18446744073709551615: cannot use - with an integer and unsigned "
       "literal"},
      {"u & u", cpu_mem, "unsigned"},
      {"x + 1", cpu_mem, "integer"},
      {"x::integer", cpu_mem, "integer"},
      {"u::field", cpu_mem, "unsigned"},
      {"a", cpu_mem, "float"},
      {"w", cpu_mem, "unsigned"},
      {"host =~ /a/", cpu_mem, "tag"},
      {"host = 'a'", cpu_mem, "boolean"},
      {"true AND 1", cpu_mem, "boolean"},
      {"1 AND true", cpu_mem, "type error: 1 AND true: incompatible types: integer and boolean"},
      // A regex match takes its text's type, so it does not combine with AND.
      {"s =~ /x/ AND f > 1", cpu_mem,
       "type error: s =~ /x/ AND f > 1: incompatible types: string and boolean"},
      {"f > 1 AND s = 'x'", cpu_mem, "boolean"},
      {"f > 's'", cpu_mem, "boolean"},
      {"s - 1", cpu_mem, "type error: s - 1: incompatible types: string and integer"},
      {"mean(f) * 2", cpu_mem, "float"},
      {"count(f) + 1", cpu_mem, "integer"},
      {"other(f)", cpu_mem, "unknown"},
      {"bad(f) + 1", cpu_mem, "bad() is bad"},
      {"(f)", cpu_mem, "float"},
      {"10s", cpu_mem, "unknown"},
      {"m", sub, "float"},
      {"host", sub, "tag"},
      {"dc", sub, "tag"},
      {"v", sub, "unknown"},
  };
  for (const auto& c : cases) {
    auto e = Parse(c.expr);
    if (e == nullptr) continue;
    auto t = TypeValuerEval{&mapper, c.from.sources()}.EvalType(e.get());
    // Success and failure are reduced to one string, so a row expecting a type also fails with the
    // readable error text if inference fails.
    EXPECT_EQ(t.ok() ? std::string(String(*t)) : t.error().Text(), c.type_or_error) << c.expr;
  }
}

TEST(TypeEvalTest, ErrorsCarryTheExpression) {
  const Fixture mapper;
  const From cpu("SELECT * FROM cpu");
  // The parenthesised sum types as Float, then Float times String has no result. The payload must
  // therefore hold the whole product and not just its left side.
  auto e = Parse("(f + 1) * 's'");
  auto t = TypeValuerEval{&mapper, cpu.sources()}.EvalType(e.get());
  ASSERT_FALSE(t.ok());
  const auto* te = t.error().As<TypeError>();
  // Stops the test here, because the next lines dereference `te`.
  ASSERT_NE(te, nullptr);
  EXPECT_EQ(te->expr->String(), "(f + 1) * 's'");
  EXPECT_EQ(te->message, "incompatible types: float and string");
}

TEST(TypeEvalTest, PackageEvalType) {
  const From cpu("SELECT * FROM cpu");
  const Fixture mapper;
  // Without a mapper neither calls nor names have a type, while the literal 'x' below still does.
  EXPECT_EQ(EvalType(Parse("mean(f)").get(), cpu.sources(), nullptr), DataType::Unknown);
  EXPECT_EQ(EvalType(Parse("f").get(), cpu.sources(), nullptr), DataType::Unknown);
  EXPECT_EQ(EvalType(Parse("'x'").get(), cpu.sources(), nullptr), DataType::String);
  // The member EvalType reports an error for this expression; the free function returns Unknown
  // instead.
  EXPECT_EQ(EvalType(Parse("1.5 & 1").get(), cpu.sources(), &mapper), DataType::Unknown);
  EXPECT_EQ(EvalType(Parse("f").get(), cpu.sources(), &mapper), DataType::Float);
}

TEST(TypeEvalTest, CallsNeedACallTypeMapper) {
  // Knows names but inherits the AsCallTypeMapper that returns null, so mean(f) is Unknown even
  // though f would be Float.
  struct Plain final : TypeMapper {
    DataType MapType(const Measurement&, std::string_view) const override {
      return DataType::Float;
    }
  } plain;
  const From cpu("SELECT * FROM cpu");
  EXPECT_EQ(EvalType(Parse("mean(f)").get(), cpu.sources(), &plain), DataType::Unknown);

  Fixture mapper;
  (void)TypeValuerEval{&mapper, cpu.sources()}.EvalType(Parse("count(mean(f), 1, 'a')").get());
  // Arguments are typed before the call that contains them, so the inner mean comes first; count
  // gets one type for each of its three arguments.
  EXPECT_THAT(mapper.calls, ::testing::ElementsAre("mean/1", "count/3"));
}

TEST(TypeEvalTest, MultiTypeMapper) {
  // Gives the same type to every name. `fails` affects calls only, so `failing` still answers
  // Integer for names.
  struct Answer final : CallTypeMapper {
    Answer(DataType t, bool fails) : t(t), fails(fails) {}
    DataType MapType(const Measurement&, std::string_view) const override { return t; }
    errors::Result<DataType> CallType(std::string_view, std::span<const DataType>) const override {
      if (fails) return errors::Error::New("first fails");
      return t;
    }
    DataType t;
    bool fails;
  };
  const Answer unknown(D::Unknown, false), flt(D::Float, false), failing(D::Integer, true);
  const Measurement m;
  EXPECT_EQ(MultiTypeMapper({&unknown, &flt}).MapType(m, "x"), D::Float);
  // Integer is the weaker type but comes first, which shows that mappers are not merged the way
  // sources are.
  EXPECT_EQ(MultiTypeMapper({&failing, &flt}).MapType(m, "x"), D::Integer);
  EXPECT_EQ(MultiTypeMapper({}).MapType(m, "x"), D::Unknown);
  // The unknown answer is skipped, then the error ends the search before the Float mapper is
  // reached.
  auto c = MultiTypeMapper({&unknown, &failing, &flt}).CallType("f", {});
  ASSERT_FALSE(c.ok());
  EXPECT_EQ(c.error().Text(), "first fails");
  EXPECT_EQ(*MultiTypeMapper({&unknown, &flt}).CallType("f", {}), D::Float);
  EXPECT_EQ(*MultiTypeMapper({&unknown}).CallType("f", {}), D::Unknown);
}

// Typing recurses through operations, calls and subqueries: safe at the depth the
// parser admits.
TEST(TypeEvalTest, DeepestParsedTrees) {
  auto repeat = [](std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  const Fixture mapper;
  const From cpu("SELECT * FROM cpu");
  // Each text drives one kind of recursion: parentheses, the left side of a chain of additions,
  // and call arguments.
  const struct {
    std::string text;
    DataType type;
  } exprs[] = {
      {repeat("(", 999) + "f" + repeat(")", 999), D::Float},
      {"i" + repeat(" + i", 999), D::Integer},
      {repeat("mean(", 999) + "f" + repeat(")", 999), D::Float},
  };
  for (const auto& e : exprs) {
    EXPECT_EQ(EvalType(Parse(e.text).get(), cpu.sources(), &mapper), e.type)
        << e.text.substr(0, 20);
  }

  std::string nested = "SELECT f FROM cpu";
  // Starts at 1 because the innermost SELECT already exists: 998 rounds make 999 nested SELECTs.
  // The type of f has to come up through all of them from cpu.
  for (int i = 1; i < 999; ++i) nested = "SELECT f FROM (" + nested + ")";
  const From deep(nested);
  EXPECT_EQ(EvalType(Parse("f").get(), deep.sources(), &mapper), D::Float);
  auto fields = FieldDimensions(*deep.sources(), mapper);
  ASSERT_TRUE(fields.ok()) << fields.error().Text();
  EXPECT_EQ(fields->fields.at("f"), D::Float);
}

TEST(TypeEvalTest, FieldDimensions) {
  const Fixture mapper;
  // The subquery repeats the field s and the tag host of cpu, so duplicates across sources are
  // covered, and it adds m and dc as new names.
  const From both("SELECT * FROM cpu, mem, (SELECT mean(f) AS m, s FROM cpu GROUP BY host, dc)");
  auto got = FieldDimensions(*both.sources(), mapper);
  ASSERT_TRUE(got.ok()) << got.error().Text();
  EXPECT_EQ(got->fields.at("a"), D::Float);
  EXPECT_EQ(got->fields.at("w"), D::Unsigned);
  EXPECT_EQ(got->fields.at("m"), D::Float);
  EXPECT_EQ(got->fields.at("s"), D::String);
  // Six names come from cpu, mem repeats two of them, and the subquery adds only m.
  EXPECT_EQ(got->fields.size(), 7u);  // u i f s a w m
  EXPECT_THAT(got->tags, ::testing::UnorderedElementsAre("host", "region", "dc"));

  // The sources are read in order, so cpu has already been listed when the second one fails; the
  // result is still just the error.
  const From broken("SELECT * FROM cpu, broken");
  auto failed = FieldDimensions(*broken.sources(), mapper);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().Text(), "cannot list broken");
}

}  // namespace
}  // namespace rivezara::rorozeze
