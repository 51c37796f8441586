#include "rpc/internal/registry.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/message.h>
#include <zlib.h>

#include <array>
#include <string_view>

#include "platform/errors/errors.h"
#include "rpc/internal/messages.h"

namespace rivezara::rpc::internal {
namespace {

namespace pb = google::protobuf;

// Resolved once: the pool is only read after start.
const std::array<const pb::Descriptor*, 256>& Descriptors() {
  static const std::array<const pb::Descriptor*, 256> table = [] {
    std::array<const pb::Descriptor*, 256> t{};
    const pb::FileDescriptor* file =
        pb::DescriptorPool::generated_pool()->FindFileByName(kSchemaFile);
    if (file == nullptr) errors::Panic("data.proto is not registered");
    for (int code = 0; code < 256; ++code) {
      std::string_view name = MessageName(static_cast<uint8_t>(code));
      if (name.empty()) continue;
      t[code] = file->FindMessageTypeByName(std::string(name));
      if (t[code] == nullptr) errors::Panic("no message type rpc." + std::string(name));
    }
    return t;
  }();
  return table;
}

std::string Gzip(const std::string& data) {
  z_stream zs{};
  // windowBits 15 + 16: a gzip wrapper rather than zlib's own.
  if (deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    errors::Panic("deflateInit2 failed");
  }
  std::string out(deflateBound(&zs, data.size()), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  if (rc != Z_STREAM_END) errors::Panic("deflate of the file descriptor failed");
  return out;
}

}  // namespace

const pb::Descriptor* MessageDescriptor(uint8_t code) { return Descriptors()[code]; }

std::unique_ptr<pb::Message> NewMessage(uint8_t code) {
  const pb::Descriptor* d = MessageDescriptor(code);
  if (d == nullptr) return nullptr;
  return std::unique_ptr<pb::Message>(
      pb::MessageFactory::generated_factory()->GetPrototype(d)->New());
}

const std::string& CompressedFileDescriptor() {
  static const std::string bytes = [] {
    pb::FileDescriptorProto proto;
    pb::DescriptorPool::generated_pool()->FindFileByName(kSchemaFile)->CopyTo(&proto);
    return Gzip(proto.SerializeAsString());
  }();
  return bytes;
}

}  // namespace rivezara::rpc::internal
