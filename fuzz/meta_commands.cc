// Arbitrary bytes as a command log record of the base catalogue (bit 0 of the first input
// byte clear) or of the cluster document (set), and as the JSON form of a command kind. An
// accepted record encodes again to bytes that decode to an equal record; a kind read from
// JSON prints as its name or its digits.
#include <google/protobuf/util/message_differencer.h>

#include "fuzz/fuzz.h"
#include "meta/command.h"
#include "meta/internal/meta.pb.h"
#include "services/meta/command.h"
#include "services/meta/internal/meta.pb.h"
#include "services/meta/wire.h"

using namespace rivezara;

namespace {

template <class Command>
void RoundTrip(std::string_view in) {
  Command cmd;
  if (services::meta::ParseMessage(in, &cmd)) return;
  auto bytes = services::meta::SerializeMessage(cmd);
  fuzz::Check(bytes.ok(), "a decoded record encodes");
  Command again;
  fuzz::Check(!services::meta::ParseMessage(*bytes, &again), "its encoding decodes");
  fuzz::Check(google::protobuf::util::MessageDifferencer::Equals(cmd, again),
              "its encoding decodes to an equal record");
}

void Kind(const services::meta::CommandTypes& types, std::string_view json) {
  int32_t type = 0;
  if (types.UnmarshalJSON(json, &type)) {
    fuzz::Check(type == 0, "a refused kind changes nothing");
    return;
  }
  fuzz::Check(!types.String(type).empty(), "a kind prints");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view in = fuzz::Bytes(data + 1, size - 1);
  if (data[0] & 1) {
    RoundTrip<::zorevovedi::Command>(in);
    Kind(rivezara::meta::CommandType(), in);
  } else {
    RoundTrip<::meta::Command>(in);
    Kind(services::meta::CommandType(), in);
  }
  return 0;
}
