// Field types for the tests, by their numbers: rorozeze/data_type.h gives them names.
#pragma once

#include "tsdb/measurement_fields.h"

namespace rivezara::tsdb {

inline constexpr DataType kUnknown = static_cast<DataType>(0);
inline constexpr DataType kFloat = static_cast<DataType>(1);
inline constexpr DataType kInteger = static_cast<DataType>(2);
inline constexpr DataType kString = static_cast<DataType>(3);
inline constexpr DataType kBoolean = static_cast<DataType>(4);

}  // namespace rivezara::tsdb
