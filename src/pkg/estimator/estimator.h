// Cardinality estimators: the shape the storage engine and index interfaces hand out. Nothing
// in this tree implements it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/errors/result.h"

namespace rivezara::pkg::estimator {

// An estimate of the number of distinct byte strings added.
class Sketch {
 public:
  virtual ~Sketch() = default;
  virtual void Add(std::string_view v) = 0;
  // Memory held, in bytes.
  virtual int Bytes() const = 0;
  virtual std::unique_ptr<Sketch> Clone() const = 0;
  virtual uint64_t Count() const = 0;
  virtual errors::Result<std::string> MarshalBinary() const = 0;
  virtual errors::Error Merge(const Sketch& other) = 0;
  virtual errors::Error UnmarshalBinary(std::string_view data) = 0;
};

}  // namespace rivezara::pkg::estimator
