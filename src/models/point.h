// The abstract shapes of a point and of an iterator over its fields. Nothing in this tree
// implements them; they give other packages' signatures their types.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "models/fields.h"
#include "models/tags.h"
#include "platform/errors/result.h"
#include "platform/time/duration.h"
#include "platform/time/time.h"

namespace rivezara::models {

class FieldIterator {
 public:
  // Virtual, so that deleting an implementation through a base pointer runs its own destructor.
  virtual ~FieldIterator() = default;
  // The boolean, float, integer and unsigned getters return a Result and can report failure;
  // StringValue has no such channel.
  virtual errors::Result<bool> BooleanValue() = 0;
  // A view owns nothing: the bytes belong elsewhere, so copy the key if it must outlive them.
  virtual std::string_view FieldKey() = 0;
  virtual errors::Result<double> FloatValue() = 0;
  virtual errors::Result<int64_t> IntegerValue() = 0;
  virtual bool Next() = 0;
  virtual void Reset() = 0;
  virtual std::string StringValue() = 0;
  virtual FieldType Type() = 0;
  virtual errors::Result<uint64_t> UnsignedValue() = 0;
};

class Point {
 public:
  virtual ~Point() = default;
  virtual void AddTag(std::string_view key, std::string_view value) = 0;
  virtual void AppendString(std::string& dst) = 0;
  // Inside this class the method names hide the types of the same name, hence the models::
  // qualifiers here and on Fields and Tags. The reference leaves ownership of the iterator with
  // the implementation.
  virtual models::FieldIterator& FieldIterator() = 0;
  virtual errors::Result<models::Fields> Fields() = 0;
  // Calls fn for each tag until it returns false.
  virtual void ForEachTag(const std::function<bool(std::string_view, std::string_view)>& fn) = 0;
  virtual bool HasTag(std::string_view key) = 0;
  virtual uint64_t HashID() = 0;
  virtual std::string_view Key() = 0;
  virtual errors::Result<std::string> MarshalBinary() = 0;
  virtual std::string_view Name() = 0;
  virtual std::string PrecisionString(std::string_view precision) = 0;
  virtual void Round(time::Duration d) = 0;
  virtual std::string RoundedString(time::Duration d) = 0;
  virtual void SetName(std::string_view name) = 0;
  virtual void SetTags(models::Tags tags) = 0;
  virtual void SetTime(time::Time t) = 0;
  // The caller owns the returned points, and the unique_ptr elements destroy them through the
  // virtual destructor above.
  virtual std::vector<std::unique_ptr<Point>> Split(int size) = 0;
  virtual std::string String() = 0;
  virtual int StringSize() = 0;
  virtual models::Tags Tags() = 0;
  virtual time::Time Time() = 0;
  virtual int64_t UnixNano() = 0;
};

}  // namespace rivezara::models
