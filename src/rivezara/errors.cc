/*
 * Holds the one definition behind the header's extern declaration.
 */
#include "rivezara/errors.h"

namespace rivezara {

const errors::Error ErrFieldTypeConflict = errors::Error::New("field type conflict");

}  // namespace rivezara
