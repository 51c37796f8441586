// Time-ordered 64-bit identifiers, written as 11 characters.
//
// Layout, most significant bit first: 42 bits of milliseconds since 2017-04-09 00:00:00
// UTC (Unix milliseconds 1491696000000), 10 bits of machine number, 12 bits of sequence
// within the millisecond. The text takes six bits per character from the alphabet
// "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz~", lowest bits last;
// the first character holds the top four bits only.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace rivezara::pkg::snowflake {

inline constexpr int64_t kEpochMillis = 1491696000000;
inline constexpr size_t kTextLength = 11;

class Generator {
 public:
  // Milliseconds since the Unix epoch.
  using Clock = std::function<int64_t()>;

  // A machine number outside 0 to 1023 stops the process.
  explicit Generator(uint64_t machine, Clock clock = nullptr);

  uint64_t MachineID() const { return machine_ >> 12; }

  // Never repeats and never decreases while the clock does not go back: a clock that goes
  // back keeps counting in the last millisecond handed out, and a 4097th identifier in
  // one millisecond moves on to the next. Lock-free.
  uint64_t Next();
  std::string NextString();
  void AppendNext(std::span<char, kTextLength> dst);

 private:
  std::atomic<uint64_t> state_{0};
  const uint64_t machine_;
  const Clock clock_;
};

// Writes the 11-character text of `id`.
void Encode(uint64_t id, std::span<char, kTextLength> dst);

// The generator of the process (machine 0) that log and trace identifiers are drawn from.
Generator& Default();

}  // namespace rivezara::pkg::snowflake
