// A data node's replies and requests from arbitrary bytes: a stream of frames whose type
// byte is the message code. Every frame is decoded as the generated message of its code and,
// for the messages of backup and restore, as the tool's own record; whatever decodes encodes
// again to bytes that decode to the same encoding, and a refused record is left as it was.
#include <google/protobuf/message.h>

#include <functional>
#include <map>
#include <memory>

#include "fuzz/fuzz.h"
#include "platform/io/adapters.h"
#include "rpc/internal/codec.h"
#include "rpc/internal/registry.h"
#include "rpc/wrappers.h"

using namespace rivezara;

namespace {

template <class Record>
void RecordRoundTrip(std::string_view value) {
  const std::string fresh = *Record().MarshalBinary();
  Record first;
  if (first.UnmarshalBinary(value)) {
    auto kept = first.MarshalBinary();
    fuzz::Check(kept.ok() && *kept == fresh, "a refused record is left as it was");
    return;
  }
  auto bytes = first.MarshalBinary();
  fuzz::Check(bytes.ok(), "a decoded record encodes");
  Record second;
  fuzz::Check(!second.UnmarshalBinary(*bytes), "an encoded record decodes");
  auto again = second.MarshalBinary();
  fuzz::Check(again.ok() && *again == *bytes, "an encoded record decodes to the same record");
}

void MessageRoundTrip(uint8_t code, std::string_view value) {
  std::unique_ptr<google::protobuf::Message> first = rpc::internal::NewMessage(code);
  if (!first || rpc::internal::Unmarshal(value, *first)) return;
  (void)rpc::internal::Text(*first);
  auto bytes = rpc::internal::Marshal(*first);
  fuzz::Check(bytes.ok(), "a decoded message encodes");
  std::unique_ptr<google::protobuf::Message> second = rpc::internal::NewMessage(code);
  fuzz::Check(!rpc::internal::Unmarshal(*bytes, *second), "an encoded message decodes");
  auto again = rpc::internal::Marshal(*second);
  fuzz::Check(again.ok() && *again == *bytes, "an encoded message decodes to the same message");
}

const std::function<void(std::string_view)>* RecordFor(uint8_t code) {
  static const std::map<uint8_t, std::function<void(std::string_view)>> records = {
      {rpc::ShardStatusRequestMessage, RecordRoundTrip<rpc::ShardStatusRequest>},
      {rpc::ShardStatusResponseMessage, RecordRoundTrip<rpc::ShardStatusResponse>},
      {rpc::CreateShardSnapshotRequestMessage, RecordRoundTrip<rpc::CreateShardSnapshotRequest>},
      {rpc::CreateShardSnapshotResponseMessage, RecordRoundTrip<rpc::CreateShardSnapshotResponse>},
      {rpc::DownloadShardSnapshotRequestMessage,
       RecordRoundTrip<rpc::DownloadShardSnapshotRequest>},
      {rpc::RestoreShardRequestMessage, RecordRoundTrip<rpc::RestoreShardRequest>},
      {rpc::RestoreShardResponseMessage, RecordRoundTrip<rpc::RestoreShardResponse>},
  };
  auto it = records.find(code);
  return it == records.end() ? nullptr : &it->second;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  io::StringReader in(fuzz::Bytes(data, size));
  for (;;) {
    auto frame = tlv::ReadTLV(in);
    if (!frame.ok()) break;
    MessageRoundTrip(frame->type, frame->value);
    if (auto* record = RecordFor(frame->type)) (*record)(frame->value);
  }
  return 0;
}
