// Arbitrary bytes as the body of a meta node's answer. The first input byte picks the record
// the body is decoded into, as the control client decodes it; an error answer's record is
// read from every body. A decoded record encodes, and its encoding decodes to a record that
// encodes the same.
#include <array>
#include <string>

#include "fuzz/fuzz.h"
#include "fuzz/picks.h"
#include "meta/control/errors.h"

using namespace rivezara;
namespace control = rivezara::meta::control;

namespace {

template <class T>
void RoundTrip(std::string_view body) {
  T first;
  if (json::DecodeFirst(body, first)) return;
  auto text = json::Marshal(first);
  if (!text.ok()) return;
  T second;
  fuzz::Check(!json::Unmarshal(*text, second), "an encoded record decodes");
  auto again = json::Marshal(second);
  fuzz::Check(again.ok() && *again == *text, "an encoded record decodes to the same record");
}

using Decoder = void (*)(std::string_view);
template <class... T>
constexpr auto Decoders(fuzz::Types<T...>) {
  return std::array<Decoder, sizeof...(T)>{RoundTrip<T>...};
}
constexpr auto kRecords = Decoders(fuzz::ControlAnswers());

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view body = fuzz::Bytes(data + 1, size - 1);
  kRecords[data[0] % kRecords.size()](body);
  (void)control::ResponseError(body, 500);
  return 0;
}
