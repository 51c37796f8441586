/*
 * Expands the message list into a 256-entry table at compile time, one slot for each value of a
 * byte, so both lookups are a plain index that cannot run past the end.
 */
#include "rpc/internal/messages.h"

#include <array>

namespace rivezara::rpc {
namespace {

struct Entry {
  std::string_view name;
  bool has_response = false;  // true for a request whose response is the next code
};

constexpr std::array<Entry, 256> BuildTable() {
  std::array<Entry, 256> t{};
#define RZ_RPC_PAIR_ENTRIES_(stem, code) \
  t[code] = {#stem "Request", true};     \
  t[code + 1] = {#stem "Response", false};
#define RZ_RPC_ALONE_ENTRY_(name, code) t[code] = {#name, false};
  RZ_RPC_MESSAGE_CODES(RZ_RPC_PAIR_ENTRIES_, RZ_RPC_ALONE_ENTRY_)
#undef RZ_RPC_PAIR_ENTRIES_
#undef RZ_RPC_ALONE_ENTRY_
  return t;
}

constexpr std::array<Entry, 256> kTable = BuildTable();

}  // namespace

std::string_view MessageName(uint8_t code) { return kTable[code].name; }

uint8_t ResponseCode(uint8_t request) {
  // Request 19 gives 20, while 20 (a response), 71 and unassigned codes give 0.
  return kTable[request].has_response ? static_cast<uint8_t>(request + 1) : 0;
}

}  // namespace rivezara::rpc
