// The round trip of a hand-written message codec: what decodes, and encodes, encodes to as
// many bytes as Size() says, and those bytes decode to a message that encodes the same; the
// text form is always available.
#pragma once

#include <string_view>

#include "fuzz/fuzz.h"
#include "fuzz/picks.h"

namespace rivezara::fuzz {

template <class M>
void MessageRoundTrip(std::string_view data) {
  M first;
  if (first.Unmarshal(data)) return;
  (void)first.String();
  auto bytes = first.Marshal();
  if (!bytes.ok()) return;  // values the encoder refuses, such as times out of its range
  Check(bytes->size() == first.Size(), "Size() counts the encoding");
  M second;
  Check(!second.Unmarshal(*bytes), "an encoded message decodes");
  auto again = second.Marshal();
  Check(again.ok() && *again == *bytes, "an encoded message decodes to the same message");
}

// Decodes the input after its first byte as the message type of the list that byte picks.
template <class... M>
void PickAndRoundTrip(Types<M...>, const uint8_t* data, size_t size) {
  if (size == 0) return;
  using RoundTrip = void (*)(std::string_view);
  static constexpr RoundTrip kTypes[] = {MessageRoundTrip<M>...};
  kTypes[data[0] % sizeof...(M)](Bytes(data + 1, size - 1));
}

}  // namespace rivezara::fuzz
