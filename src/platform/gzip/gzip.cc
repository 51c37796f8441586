/*
 * Defines the error values for a bad header, a wrong checksum and damaged data.
 */
#include "platform/gzip/gzip.h"

namespace rivezara::gzip {

const Error ErrHeader = Error::New("gzip: invalid header");
const Error ErrChecksum = Error::New("gzip: invalid checksum");
const Error ErrCorrupt = Error::New("flate: corrupt input");

}  // namespace rivezara::gzip
