// Keys made to share one hash, for tests and benchmarks of tables whose keys come from
// outside: keys of one std::hash, and keys of one abseil hash whatever its seed.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/time/test_cpu_time.h"

namespace rivezara::hash {

namespace colliding_internal {

inline constexpr uint64_t kMul = 0xc6a4a7935bd1e995;  // libstdc++'s 64-bit multiplier
inline constexpr uint64_t kSeed = 0xc70f6907;         // std::hash's seed

constexpr uint64_t Inverse(uint64_t odd) {  // Newton's iteration modulo 2^64
  uint64_t inv = odd;
  for (int i = 0; i < 5; ++i) inv *= 2 - odd * inv;
  return inv;
}
inline constexpr uint64_t kInverse = Inverse(kMul);
static_assert(kMul * kInverse == 1);

constexpr uint64_t ShiftMix(uint64_t v) { return v ^ (v >> 47); }  // its own inverse

// The hash's state after one more block.
constexpr uint64_t Step(uint64_t state, uint64_t block) {
  return (state ^ (ShiftMix(block * kMul) * kMul)) * kMul;
}

inline uint64_t Load(const char* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

inline constexpr uint64_t kOnes = 0x0101010101010101, kHigh = 0x80 * kOnes;

constexpr bool AllHigh(uint64_t v) { return (v & kHigh) == kHigh; }

// Whether all 8 bytes stand as they are in a JSON string and in a quoted identifier:
// printable ASCII other than '"' and '\'. Once no byte has its high bit, no sum below
// carries out of its byte. The first test fails for all but one block in 256, and is
// predicted to.
constexpr bool Plain(uint64_t v) {
  return (v & kHigh) == 0 && AllHigh(v + 0x60 * kOnes) && ((v + kOnes) & kHigh) == 0 &&
         AllHigh((v ^ ('"' * kOnes)) + 0x7f * kOnes) &&
         AllHigh((v ^ ('\\' * kOnes)) + 0x7f * kOnes);
}

// The 8 bytes ']' + 5 bits of `count` each, ']' to '|': all of them plain.
constexpr uint64_t Counted(uint64_t count) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= (0x5d + ((count >> (5 * i)) & 31)) << (8 * i);
  return v;
}

}  // namespace colliding_internal

// `n` distinct keys of `prefix` and 16 more bytes, all of one std::hash<std::string>
// (libstdc++, 64-bit); `prefix` is a whole number of 8-byte blocks. libstdc++ hashes a text
// with a fixed seed in 8-byte blocks, through steps that can each be undone: whatever comes
// before a key's last block, that block can be solved to give the key a chosen hash. The 16
// bytes are printable ASCII other than '"' and '\': 8 count up, 8 are solved, and about one
// try in 3,300 solves to such bytes (about 30 ms a thousand keys, optimised).
inline std::vector<std::string> CollidingKeys(size_t n, std::string_view prefix = {}) {
  using namespace colliding_internal;
  assert(prefix.size() % 8 == 0);
  // The state after the last block, times the inverse: any value serves, and fixes the hash.
  constexpr uint64_t kWant = 0x5eed;
  const size_t free = prefix.size(), last = free + 8;
  std::string key(prefix);
  key.resize(last + 8);
  uint64_t start = kSeed ^ (key.size() * kMul);
  for (size_t at = 0; at < free; at += 8) start = Step(start, Load(key.data() + at));

  std::vector<std::string> keys;
  keys.reserve(n);
  for (uint64_t count = 0; keys.size() < n; ++count) {
    const uint64_t counted = Counted(count);
    const uint64_t solved = ShiftMix((kWant ^ Step(start, counted)) * kInverse) * kInverse;
    if (!Plain(solved)) continue;
    std::memcpy(key.data() + free, &counted, 8);
    std::memcpy(key.data() + last, &solved, 8);
    keys.push_back(key);
  }
  return keys;
}

// `n` distinct keys of `prefix` and 16 more bytes, all of one absl::Hash whatever its seed
// and whatever a caller hashes before them. Abseil (20220623) hashes a text of 17 to 1,024
// bytes by its LowLevelHash, which mixes each 16-byte block (a, b) as the folded product
// (a ^ salt) * (b ^ state), the salt a public constant: a last block that starts with the salt
// multiplies by zero, and only the text's length is left. The 16 bytes are that salt, then 8
// that count up (printable ASCII); `prefix` is a whole number of 16-byte blocks, 16 to 1,008
// bytes.
inline std::vector<std::string> AbseilCollidingKeys(size_t n, std::string_view prefix) {
  using namespace colliding_internal;
  constexpr uint64_t kSalt = 0x13198A2E03707344;  // abseil's kHashSalt[1]
  assert(prefix.size() % 16 == 0 && prefix.size() >= 16 && prefix.size() <= 1008);
  std::string key(prefix);
  key.resize(prefix.size() + 16);
  std::memcpy(key.data() + prefix.size(), &kSalt, 8);
  std::vector<std::string> keys;
  keys.reserve(n);
  for (uint64_t count = 0; count < n; ++count) {
    const uint64_t counted = Counted(count);
    std::memcpy(key.data() + prefix.size() + 8, &counted, 8);
    keys.push_back(key);
  }
  return keys;
}

// Keys made to share one hash, and the hash they defeat.
struct MadeKeys {
  const char* of;  // "std::hash" or "absl::Hash"
  std::vector<std::string> keys;
};

// `n` keys of `prefix` and 16 more bytes for each hash: of one std::hash, and of one abseil
// hash. `prefix` is a whole number of 16-byte blocks, 16 to 1,008 bytes.
inline std::vector<MadeKeys> KeysOfOneHash(size_t n, std::string_view prefix) {
  return {{"std::hash", CollidingKeys(n, prefix)}, {"absl::Hash", AbseilCollidingKeys(n, prefix)}};
}

// Each of `keys` after `prefix`: plain keys as long as colliding ones made with that prefix.
inline std::vector<std::string> Prefixed(std::string_view prefix, std::vector<std::string> keys) {
  for (std::string& k : keys) k.insert(0, prefix);
  return keys;
}

// `n` keys of 16 bytes that std::hash spreads, to compare with: "k000000000000000",
// "k000000000000001", ...
inline std::vector<std::string> PlainKeys(size_t n) {
  std::vector<std::string> keys;
  keys.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    // Appended, not "k" + ...: g++ 12 optimising warns falsely on that operator (-Wrestrict).
    const std::string digits = std::to_string(i);
    std::string& key = keys.emplace_back("k");
    key.append(15 - digits.size(), '0').append(digits);
  }
  return keys;
}

// What one operation costs over plain keys and over colliding ones: the fastest of three
// runs each, in nanoseconds of this thread's CPU time.
struct Costs {
  int64_t plain = 0, colliding = 0;
};

template <class Input, class Run>
Costs CostsOf(const Input& plain, const Input& colliding, Run&& run) {
  auto cost = [&](const Input& in) {
    return std::max<int64_t>(time::FastestRun(3, [&] { run(in); }).count(), 1);
  };
  return {cost(plain), cost(colliding)};
}

inline std::ostream& operator<<(std::ostream& out, const Costs& c) {
  return out << "plain keys: " << c.plain << " ns, colliding keys: " << c.colliding << " ns";
}

}  // namespace rivezara::hash
