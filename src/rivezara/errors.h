// The error values of the database module's root package.
#pragma once

#include "platform/errors/errors.h"

namespace rivezara {

// "field type conflict": the same text as tsdb::ErrFieldTypeConflict, but a value of its own
// that never compares equal to it.
extern const errors::Error ErrFieldTypeConflict;

}  // namespace rivezara
