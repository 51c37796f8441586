#include "pkg/snowflake/snowflake.h"

#include <chrono>
#include <string>

#include "platform/errors/errors.h"

namespace rivezara::pkg::snowflake {

namespace {

constexpr char kAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz~";
constexpr int kTimeShift = 22;
constexpr uint64_t kSequenceMask = 0xFFF;

int64_t SystemMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

Generator::Generator(uint64_t machine, Clock clock)
    : machine_(machine << 12), clock_(clock ? std::move(clock) : Clock(SystemMillis)) {
  if (machine > 1023) errors::Panic("invalid machine id; must be 0 ≤ id < 1024");
}

uint64_t Generator::Next() {
  // A failed exchange means another caller took an identifier, so the loop is lock-free.
  // It has no bound: an atomic add after a bounded loop would carry a full sequence into
  // the machine bits and hand out the millisecond's identifiers again.
  uint64_t state = state_.load();
  uint64_t candidate = 0;
  do {
    const uint64_t now = static_cast<uint64_t>(clock_() - kEpochMillis) << kTimeShift;
    if ((state >> kTimeShift) >= (now >> kTimeShift)) {
      candidate = (state & kSequenceMask) == kSequenceMask
                      ? ((state >> kTimeShift) + 1) << kTimeShift
                      : state + 1;
    } else {
      candidate = now;
    }
  } while (!state_.compare_exchange_weak(state, candidate));
  // The time part wrapped: count on from zero.
  if (candidate == 0) candidate = state_.fetch_add(1) + 1;
  return candidate | machine_;
}

void Encode(uint64_t id, std::span<char, kTextLength> dst) {
  for (size_t i = kTextLength; i-- > 0;) {
    dst[i] = kAlphabet[id & 63];
    id >>= 6;
  }
}

void Generator::AppendNext(std::span<char, kTextLength> dst) { Encode(Next(), dst); }

std::string Generator::NextString() {
  std::string out(kTextLength, '0');
  AppendNext(std::span<char, kTextLength>(out.data(), kTextLength));
  return out;
}

Generator& Default() {
  static Generator generator(0);
  return generator;
}

}  // namespace rivezara::pkg::snowflake
