/*
 * Defines the one instance of each stream error that io.h declares extern.
 */
#include "platform/io/io.h"

namespace rivezara::io {

const Error ErrEOF = Error::New("EOF");
const Error ErrUnexpectedEOF = Error::New("unexpected EOF");
const Error ErrClosedPipe = Error::New("io: read/write on closed pipe");

}  // namespace rivezara::io
