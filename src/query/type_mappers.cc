/*
 * Works out the type a function call returns from the function's name and its argument types.
 * Constant tables map names to rules, Find looks a name up and Resolve turns the rule into a type.
 * For the basic and math mappers Unknown also means that the name is not theirs, and
 * FunctionTypeMapper relies on this when it tries the basic calls before its own table. Only the
 * math mapper refuses argument types. DefaultTypeMapper combines the function and math mappers
 * into one shared instance.
 */
#include "query/type_mappers.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace rivezara::query {

namespace {

using rorozeze::DataType;

// What a call answers.
enum class Answer { FirstArg, Float, Integer };

struct CallRule {
  std::string_view name;
  Answer answer;
};

// The type of argument `i`; a missing argument counts as Unknown.
DataType Arg(std::span<const DataType> args, size_t i) {
  return i < args.size() ? args[i] : DataType::Unknown;
}

// FirstArg leaves the switch for the common return, so a call without arguments resolves to
// Unknown.
DataType Resolve(Answer a, std::span<const DataType> args) {
  switch (a) {
    case Answer::Float:
      return DataType::Float;
    case Answer::Integer:
      return DataType::Integer;
    case Answer::FirstArg:
      break;
  }
  return Arg(args, 0);
}

// Returns a pointer into the table, or null for an unlisted name. The tables are constants with
// static lifetime, so the pointer stays valid. The comparison is exact and case-sensitive.
template <class Rule, size_t N>
const Rule* Find(const std::array<Rule, N>& table, std::string_view name) {
  const auto it =
      std::find_if(table.begin(), table.end(), [name](const Rule& r) { return r.name == name; });
  return it == table.end() ? nullptr : &*it;
}

constexpr std::array<CallRule, 7> kBasicCalls = {{
    {"max", Answer::FirstArg},
    {"min", Answer::FirstArg},
    {"sum", Answer::FirstArg},
    {"first", Answer::FirstArg},
    {"last", Answer::FirstArg},
    {"mean", Answer::Float},
    {"count", Answer::Integer},
}};

// Functions of the engine beyond the basic aggregates; any other name passes its first
// argument's type through.
constexpr std::array<CallRule, 17> kEngineCalls = {{
    {"median", Answer::Float},
    {"integral", Answer::Float},
    {"stddev", Answer::Float},
    {"derivative", Answer::Float},
    {"non_negative_derivative", Answer::Float},
    {"moving_average", Answer::Float},
    {"exponential_moving_average", Answer::Float},
    {"double_exponential_moving_average", Answer::Float},
    {"triple_exponential_moving_average", Answer::Float},
    {"relative_strength_index", Answer::Float},
    {"triple_exponential_derivative", Answer::Float},
    {"kaufmans_efficiency_ratio", Answer::Float},
    {"kaufmans_adaptive_moving_average", Answer::Float},
    {"chande_momentum_oscillator", Answer::Float},
    {"holt_winters", Answer::Float},
    {"holt_winters_with_fit", Answer::Float},
    {"elapsed", Answer::Integer},
}};

// Which argument types a math function takes in one position.
enum class Accepts { Anything, Numeric, FloatOrUnknown };

struct MathRule {
  std::string_view name;
  Accepts first;
  Accepts second;
  Answer answer;
};

// One-argument functions accept anything in second place, because that argument is normally
// missing. Extra arguments are not refused here.
constexpr std::array<MathRule, 18> kMathCalls = {{
    {"sin", Accepts::Numeric, Accepts::Anything, Answer::Float},
    {"cos", Accepts::Numeric, Accepts::Anything, Answer::Float},
    {"tan", Accepts::Numeric, Accepts::Anything, Answer::Float},
    {"atan", Accepts::Numeric, Accepts::Anything, Answer::Float},
    {"exp", Accepts::Numeric, Accepts::Anything, Answer::Float},
    {"log", Accepts::Numeric, Accepts::Anything, Answer::Float},
    {"ln", Accepts::Numeric, Accepts::Anything, Answer::Float},
    {"log2", Accepts::Numeric, Accepts::Anything, Answer::Float},
    {"log10", Accepts::Numeric, Accepts::Anything, Answer::Float},
    {"sqrt", Accepts::Numeric, Accepts::Anything, Answer::Float},
    {"asin", Accepts::FloatOrUnknown, Accepts::Anything, Answer::Float},
    {"acos", Accepts::FloatOrUnknown, Accepts::Anything, Answer::Float},
    {"abs", Accepts::Numeric, Accepts::Anything, Answer::FirstArg},
    {"ceil", Accepts::Numeric, Accepts::Anything, Answer::FirstArg},
    {"floor", Accepts::Numeric, Accepts::Anything, Answer::FirstArg},
    {"round", Accepts::Numeric, Accepts::Anything, Answer::FirstArg},
    {"pow", Accepts::Numeric, Accepts::Numeric, Answer::Float},
    {"atan2", Accepts::Numeric, Accepts::Numeric, Answer::Float},
}};

// Unknown passes every rule, so a call whose argument types are not resolved yet, or whose
// argument is missing, is not an error at this point.
bool Accepted(Accepts a, DataType t) {
  switch (a) {
    case Accepts::Anything:
      return true;
    case Accepts::Numeric:
      return t == DataType::Unknown || t == DataType::Float || t == DataType::Integer ||
             t == DataType::Unsigned;
    case Accepts::FloatOrUnknown:
      return t == DataType::Unknown || t == DataType::Float;
  }
  // Reached only by a value outside the enumerators, which is refused.
  return false;
}

}  // namespace

DataType CallOnlyTypeMapper::MapType(const rorozeze::Measurement&, std::string_view) const {
  return DataType::Unknown;
}

// Unknown has two meanings here: the name is not a basic call, or it is one like max() whose first
// argument is itself Unknown.
errors::Result<DataType> CallTypeMapper::CallType(std::string_view name,
                                                  std::span<const DataType> args) const {
  const CallRule* rule = Find(kBasicCalls, name);
  return rule == nullptr ? DataType::Unknown : Resolve(rule->answer, args);
}

errors::Result<DataType> FunctionTypeMapper::CallType(std::string_view name,
                                                      std::span<const DataType> args) const {
  // An Unknown from max() of an unresolved field also falls through. That does no harm: max is not
  // in the engine table, so the first argument's type, again Unknown, is returned.
  if (auto basic = basic_.CallType(name, args); !basic.ok() || *basic != DataType::Unknown) {
    return basic;
  }
  const CallRule* rule = Find(kEngineCalls, name);
  return Resolve(rule == nullptr ? Answer::FirstArg : rule->answer, args);
}

// Arguments are checked in order, so when both are wrong the first is reported. asin() of an
// Integer is refused while sin() of one is accepted and answers Float.
errors::Result<DataType> MathTypeMapper::CallType(std::string_view name,
                                                  std::span<const DataType> args) const {
  const MathRule* rule = Find(kMathCalls, name);
  if (rule == nullptr) return DataType::Unknown;
  if (const DataType t = Arg(args, 0); !Accepted(rule->first, t)) {
    return errors::Errorf("invalid argument type for the first argument in {}(): {}", name,
                          rorozeze::String(t));
  }
  // pow() with a single argument gets past this check, since the missing second one counts as
  // Unknown.
  if (const DataType t = Arg(args, 1); !Accepted(rule->second, t)) {
    return errors::Errorf("invalid argument type for the second argument in {}(): {}", name,
                          rorozeze::String(t));
  }
  return Resolve(rule->answer, args);
}

// The combined mapper is given the addresses of the other two, so they are declared before it and,
// being static, are destroyed after it. Initialization of local statics is thread-safe, so the
// first call may come from any thread.
const rorozeze::MultiTypeMapper& DefaultTypeMapper() {
  static const FunctionTypeMapper functions;
  static const MathTypeMapper math;
  static const rorozeze::MultiTypeMapper mapper({&functions, &math});
  return mapper;
}

}  // namespace rivezara::query
