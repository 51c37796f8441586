// The result types of the query engine's functions, for type inference (rorozeze's
// EvalType). None of these mappers knows any field: MapType always answers Unknown, so a
// caller combines them with a mapper of its own fields in a rorozeze::MultiTypeMapper,
// fields first. Function names are matched exactly, in the lower case the parser gives
// them. The mappers hold no state and may be shared between threads.
#pragma once

#include <span>
#include <string_view>

#include "platform/errors/result.h"
#include "rorozeze/data_type.h"
#include "rorozeze/type_eval.h"

namespace rivezara::query {

// A call type mapper that knows no fields: MapType answers Unknown whatever it is given.
class CallOnlyTypeMapper : public rorozeze::CallTypeMapper {
 public:
  rorozeze::DataType MapType(const rorozeze::Measurement& m, std::string_view field) const final;
};

// The basic aggregates: max, min, sum, first and last give their first argument's type
// (Unknown without arguments), mean Float, count Integer; any other name Unknown. Never fails.
class CallTypeMapper final : public CallOnlyTypeMapper {
 public:
  errors::Result<rorozeze::DataType> CallType(
      std::string_view name, std::span<const rorozeze::DataType> args) const override;
};

// The aggregates and transforms of the engine: CallTypeMapper's answer when it knows one;
// else Float for the statistics and technical indicators (median, derivative,
// holt_winters, ...), Integer for elapsed, and the first argument's type for any other
// name. So it never answers Unknown when the first argument's type is known. Never fails.
class FunctionTypeMapper final : public CallOnlyTypeMapper {
 public:
  errors::Result<rorozeze::DataType> CallType(
      std::string_view name, std::span<const rorozeze::DataType> args) const override;

 private:
  query::CallTypeMapper basic_;  // not the base: the basic aggregates
};

// The math functions, with their argument checks. A missing argument counts as Unknown,
// and Unknown, Float, Integer and Unsigned are the numeric types. A rejected first
// argument fails with "invalid argument type for the first argument in <name>(): <type>",
// a rejected second one (pow, atan2) with "... for the second argument ..."; the first is
// checked first. Names that are not math functions give Unknown without an error.
class MathTypeMapper final : public CallOnlyTypeMapper {
 public:
  errors::Result<rorozeze::DataType> CallType(
      std::string_view name, std::span<const rorozeze::DataType> args) const override;
};

// FunctionTypeMapper then MathTypeMapper, in one MultiTypeMapper that lives as long as the
// process. Because FunctionTypeMapper answers the first argument's type for every name it
// does not list, the math rules decide only calls whose first argument is Unknown or absent.
const rorozeze::MultiTypeMapper& DefaultTypeMapper();

}  // namespace rivezara::query
