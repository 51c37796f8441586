// The gzip file format: one or more members, each a 10-byte header (magic 1f 8b, method 8,
// flags, modification time, extra flags, operating system) with optional extra field,
// file name, comment and header CRC, a raw deflate stream, and an 8-byte trailer holding
// the CRC-32 and the length modulo 2^32 of the uncompressed data, both little-endian.
#pragma once

#include "platform/io/io.h"

namespace rivezara::gzip {

using errors::Error;
using errors::Result;

// "gzip: invalid header": the input is not a gzip member.
extern const Error ErrHeader;
// "gzip: invalid checksum": the trailer does not match the data.
extern const Error ErrChecksum;
// "flate: corrupt input": the deflate stream is damaged (the text gives the offset).
extern const Error ErrCorrupt;

inline constexpr int kDefaultLevel = 6;

}  // namespace rivezara::gzip
