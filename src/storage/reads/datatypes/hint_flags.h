// Hint flags of a grouped read: a 32-bit set whose named bits are the values of
// ReadGroupRequest_HintFlags; the other bits are carried unchanged.
#pragma once

#include <cstdint>
#include <string>

#include "storage/reads/datatypes/protowire/registry.h"

namespace rivezara::storage::reads::datatypes {

enum ReadGroupRequest_HintFlags : int32_t {
  HintNone = 0,
  HintNoPoints = 1,
  HintNoSeries = 2,
  HintSchemaAllTime = 4,
};
extern const protowire::EnumNames ReadGroupRequest_HintFlags_name;
extern const protowire::EnumValues ReadGroupRequest_HintFlags_value;

struct HintFlags {
  uint32_t bits = 0;

  bool NoPoints() const { return (bits & HintNoPoints) != 0; }
  bool NoSeries() const { return (bits & HintNoSeries) != 0; }
  bool HintSchemaAllTime() const { return (bits & datatypes::HintSchemaAllTime) != 0; }
  void SetNoPoints() { bits |= HintNoPoints; }
  void SetNoSeries() { bits |= HintNoSeries; }
  void SetHintSchemaAllTime() { bits |= datatypes::HintSchemaAllTime; }

  // "HINT_NONE" for no bits; otherwise the registered names of the set named bits, in
  // ascending order of their values, joined with ",".
  std::string String() const;

  bool operator==(const HintFlags&) const = default;
};

}  // namespace rivezara::storage::reads::datatypes
