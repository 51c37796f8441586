// Hashes for tables whose keys come from outside the process: a peer's frames, a query's
// text, a meta node's answer, a file. std::hash cannot serve there: libstdc++ hashes an
// integer to itself and a text with a fixed seed, so an input can be made of keys that all
// share one bucket, and every look-up then walks past every key before it. Nor can abseil's
// hash, seeded or not: a 16-byte block that starts with its public salt erases all the text
// before it. These hashes are SipHash-2-4 (libsodium's crypto_shorthash), a keyed
// pseudo-random function, under a 128-bit key drawn from the kernel once per process:
// without the key no input can choose keys that collide, and a table of them costs the same
// whatever keys it holds.
//
// The first call draws the key. It waits for the kernel's random pool where that is not
// filled yet, and aborts the process if the kernel gives no random bytes at all: there is no
// fixed key to fall back to. A hash costs about 20 ns, and 0.4 ns a byte past the first 16
// (x86-64): several times abseil's.
//
// A value hashes alike within one process only: never store, send or print a hash, and
// never let an output depend on the order of a table over these hashes. Nor use them for
// what a file or a peer fixes (an index file's placement, a partition number). The hashes
// hold no state but the key, and any thread may call them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace rivezara::hash {

// Of a text. Transparent: a table of std::string keys is searched by std::string_view.
// Not noexcept, so that the standard tables keep each key's hash beside it rather than
// hashing the text again on every step through a bucket.
struct String {
  using is_transparent = void;
  size_t operator()(std::string_view s) const;
};

// Of an id or another integer.
struct Integer {
  size_t operator()(uint64_t v) const noexcept;
};

template <class V>
using StringMap = std::unordered_map<std::string, V, String, std::equal_to<>>;
using StringSet = std::unordered_set<std::string, String, std::equal_to<>>;
template <class K, class V>
using IntegerMap = std::unordered_map<K, V, Integer>;
template <class K>
using IntegerSet = std::unordered_set<K, Integer>;

}  // namespace rivezara::hash
