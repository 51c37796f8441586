// Type inference: the DataType of an expression over a statement's sources, without
// touching data. References are typed by a caller's TypeMapper through the measurements
// (and through the columns and GROUP BY tags of subqueries), calls by a CallTypeMapper, and
// operations by evaluating them on the zero values of their operand types.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors/result.h"
#include "platform/hash/hash.h"
#include "rorozeze/data_type.h"
#include "rorozeze/node.h"

namespace rivezara::rorozeze {

class BinaryExpr;  // expr.h
class Call;        // expr.h
class CallTypeMapper;
class Measurement;  // measurement.h
class VarRef;       // expr.h
class Sources;      // source.h

// The types of the names of measurements.
class TypeMapper {
 public:
  virtual ~TypeMapper() = default;
  // The type of `field` in `m`, Unknown when the mapper does not know it.
  virtual DataType MapType(const Measurement& m, std::string_view field) const = 0;
  // The same mapper as a CallTypeMapper, when it also types calls.
  virtual const CallTypeMapper* AsCallTypeMapper() const { return nullptr; }
};

// A mapper that also types function calls.
class CallTypeMapper : public virtual TypeMapper {
 public:
  // The type `name(args)` returns, or an error (a wrong argument type, ...).
  virtual errors::Result<DataType> CallType(std::string_view name,
                                            std::span<const DataType> args) const = 0;
  const CallTypeMapper* AsCallTypeMapper() const override { return this; }
};

// The fields and tag keys of a measurement, as wildcard expansion needs them. The names come
// from the data and from queries, so the tables hash them with a key no input can steer;
// they stand in no fixed order, which differs from one process to the next.
struct FieldsAndTags {
  hash::StringMap<DataType> fields;
  hash::StringSet tags;
};

// A mapper that also lists the fields and tag keys of a measurement.
class FieldMapper : public virtual TypeMapper {
 public:
  virtual errors::Result<FieldsAndTags> FieldDimensions(const Measurement& m) const = 0;
};

// Several mappers asked in order: a name's type is the first answer other than Unknown; a
// call's type the first error or the first answer other than Unknown of those that type
// calls. The mappers are not owned and must outlive this one.
class MultiTypeMapper final : public CallTypeMapper {
 public:
  explicit MultiTypeMapper(std::vector<const TypeMapper*> mappers) : mappers_(std::move(mappers)) {}
  DataType MapType(const Measurement& m, std::string_view field) const override;
  errors::Result<DataType> CallType(std::string_view name,
                                    std::span<const DataType> args) const override;

 private:
  std::vector<const TypeMapper*> mappers_;
};

// The payload of a type error (err.As<TypeError>()); the error's text is
// "type error: <expression>: <message>".
struct TypeError {
  std::shared_ptr<const Expr> expr;  // a copy of the expression that failed
  std::string message;
};

struct TypeValuerEval {
  const TypeMapper* type_mapper = nullptr;  // null: no name is known; not owned
  const Sources* sources = nullptr;         // where references are resolved; not owned

  // The type of `e`: Unknown for an absent expression and the literals without a type;
  // errors are TypeErrors ("incompatible types: %s and %s", the integer and unsigned
  // mixes) or a mapper's own.
  errors::Result<DataType> EvalType(const Expr* e) const;

 private:
  errors::Result<DataType> EvalRef(const VarRef& ref) const;
  errors::Result<DataType> EvalCall(const Call& call) const;
  errors::Result<DataType> EvalBinary(const BinaryExpr& b) const;
};

// The type of `e` over `sources` with `mapper` (may be null), Unknown on any error.
DataType EvalType(const Expr* e, const Sources* sources, const TypeMapper* mapper);

// The fields (the strongest type of each name) and tag keys of every measurement of the
// list, and of the columns and GROUP BY tags of its subqueries. A mapper's error is
// returned as it is.
errors::Result<FieldsAndTags> FieldDimensions(const Sources& sources, const FieldMapper& mapper);

}  // namespace rivezara::rorozeze
