// Binary series keys: the byte form of a measurement name and its tags, which segments
// store and the series index compares byte for byte. Two series are the same exactly when
// their keys are equal.
//
//   uvarint S        the number of bytes that follow
//   u16be nameLen, name
//   uvarint N        the number of tags
//   N times: u16be keyLen, key, u16be valueLen, value
//
// S = 2 + nameLen + size of the N varint + the sum over the tags of (4 + keyLen +
// valueLen). Integers are big-endian, varints unsigned LEB128. Tags are written in the
// order of the list (Tags keeps it sorted), with no escaping; names, keys and values are
// at most 65535 bytes, which callers check with SeriesKeyPartsFit: the encoder writes
// only the low 16 bits of a longer length, and the key would read back as another series.
// Example: cpu,host=a is
// 0f 00 03 63 70 75 01 00 04 68 6f 73 74 00 01 61.
//
// The decoders never read outside the bytes they are given, and give views into them: a
// decoded name or tag is valid while those bytes are (for a key read out of a segment,
// while the segment's mapping lives).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "models/tags.h"

namespace rivezara::models {

// The longest name, tag key or tag value a key holds: its length field has 16 bits.
inline constexpr size_t MaxSeriesKeyPartSize = 65535;
// True when the name and every tag key and value are at most MaxSeriesKeyPartSize bytes.
bool SeriesKeyPartsFit(std::string_view name, const Tags& tags);

// The key's total size, its own size varint included.
size_t SeriesKeySize(std::string_view name, const Tags& tags);
// The sum of SeriesKeySize over the pairs (names[i], tagsSlice[i]). The lists have the
// same length; the pairs of a longer list's tail are left out, here and in
// GenerateSeriesKeys.
size_t SeriesKeysSize(std::span<const std::string_view> names, std::span<const Tags> tagsSlice);

// Appends the key to `dst`, growing it at most once; nothing is allocated when `dst` has
// room.
void AppendSeriesKey(std::string& dst, std::string_view name, const Tags& tags);
// The key in a new buffer of exactly its size.
std::string AppendSeriesKey(std::string_view name, const Tags& tags);

// Keys of a batch, back to back in one buffer of exactly their total size. The views stay
// valid while the batch lives, also after it is moved.
struct SeriesKeyBatch {
  std::unique_ptr<char[]> buffer;
  std::vector<std::string_view> keys;  // key i is pair i's
};
SeriesKeyBatch GenerateSeriesKeys(std::span<const std::string_view> names,
                                  std::span<const Tags> tagsSlice);

// Cuts the key at the front of `data`: the key's bytes and what follows it. A key whose
// size varint does not end, or whose size runs past the data, gives an empty key and an
// empty remainder.
struct SeriesKeyCut {
  std::string_view key;
  std::string_view remainder;
};
SeriesKeyCut ReadSeriesKey(std::string_view data);

// The readers of a key's parts, in key order. Each consumes what it reads from the front of
// `data` and returns false, leaving its outputs unspecified, when the data ends first.
bool ReadSeriesKeyLen(std::string_view& data, uint64_t& size);
bool ReadSeriesKeyMeasurement(std::string_view& data, std::string_view& name);
bool ReadSeriesKeyTagN(std::string_view& data, uint64_t& n);
bool ReadSeriesKeyTag(std::string_view& data, std::string_view& key, std::string_view& value);

// Decodes a key into its name and into `dst`, whose storage is reused: `dst` gets exactly
// the key's tags, views into `data`. A malformed key gives an empty name and no tags.
std::string_view ParseSeriesKey(std::string_view data, Tags& dst);

struct ParsedSeriesKey {
  std::string_view name;
  Tags tags;
};
ParsedSeriesKey ParseSeriesKey(std::string_view data);

// True when `key` is one whole well-formed key: its size covers exactly its name and tags.
bool IsValidSeriesKey(std::string_view key);

// True when `data` can be the front of a key that a write cut short: it ends before the
// size the key's varint names (or within that varint), and what it holds breaks none of
// the key's rules: no part runs past that size, and the tags do not end before it. Tells
// a torn entry in a log from a damaged one.
bool IsSeriesKeyPrefix(std::string_view data);

// Orders keys by name, then tag by tag by key and value, a key with fewer tags first when
// one's tags begin the other's; all comparisons are byte-wise. Malformed keys compare by
// their bytes. Negative, zero or positive like memcmp.
int CompareSeriesKeys(std::string_view a, std::string_view b);

}  // namespace rivezara::models
