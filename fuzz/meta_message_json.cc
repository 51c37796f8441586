// Arbitrary bytes as the JSON form of a message of the metadata schemas; the first input
// byte picks the message, counting through the base schema's messages in file order and
// then the cluster schema's. An accepted text encodes to a text that reads back to an equal
// message and encodes to the same text again, and the message encodes as protocol buffers.
#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <google/protobuf/util/message_differencer.h>

#include <memory>

#include "fuzz/fuzz.h"
#include "meta/internal/meta.pb.h"
#include "services/meta/internal/meta.pb.h"
#include "services/meta/message_json.h"
#include "services/meta/wire.h"

using namespace rivezara;
namespace pb = google::protobuf;

namespace {

const pb::Descriptor* Pick(uint8_t n) {
  const pb::FileDescriptor* base = ::meta::Data::descriptor()->file();
  const pb::FileDescriptor* cluster = ::zorevovedi::Command::descriptor()->file();
  const int i = n % (base->message_type_count() + cluster->message_type_count());
  return i < base->message_type_count() ? base->message_type(i)
                                        : cluster->message_type(i - base->message_type_count());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const pb::Message* prototype =
      pb::MessageFactory::generated_factory()->GetPrototype(Pick(data[0]));
  std::unique_ptr<pb::Message> msg(prototype->New());
  if (services::meta::UnmarshalMessageJSON(fuzz::Bytes(data + 1, size - 1), msg.get())) return 0;
  fuzz::Check(services::meta::SerializeMessage(*msg).ok(), "a message read from JSON encodes");
  const std::string text = services::meta::MarshalMessageJSON(*msg);
  std::unique_ptr<pb::Message> again(prototype->New());
  fuzz::Check(!services::meta::UnmarshalMessageJSON(text, again.get()), "its JSON form reads back");
  fuzz::Check(pb::util::MessageDifferencer::Equals(*msg, *again), "to an equal message");
  fuzz::Check(services::meta::MarshalMessageJSON(*again) == text, "that writes the same text");
  return 0;
}
