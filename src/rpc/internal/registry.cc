/*
 * Ties message codes to generated protocol-buffers types. The first lookup takes all 256 codes
 * through MessageName and finds each name in the schema file; later ones, NewMessage's included,
 * index the finished table. An assigned name with no type in the file goes to errors::Panic, while
 * an unassigned code keeps its null entry.
 */
#include "rpc/internal/registry.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <array>
#include <string_view>

#include "platform/errors/errors.h"
#include "platform/protodesc/descriptor.h"
#include "rpc/internal/messages.h"

namespace rivezara::rpc::internal {
namespace {

namespace pb = google::protobuf;

// Resolved once: the pool is only read after start.
const std::array<const pb::Descriptor*, 256>& Descriptors() {
  // A local static is initialised once even when several threads make the first call together.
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

}  // namespace

const pb::Descriptor* MessageDescriptor(uint8_t code) { return Descriptors()[code]; }

std::unique_ptr<pb::Message> NewMessage(uint8_t code) {
  const pb::Descriptor* d = MessageDescriptor(code);
  if (d == nullptr) return nullptr;
  // The prototype stays with the factory; New makes a separate object, which the caller owns.
  return std::unique_ptr<pb::Message>(
      pb::MessageFactory::generated_factory()->GetPrototype(d)->New());
}

const std::string& CompressedFileDescriptor() {
  return protodesc::CompressedFile(
      *pb::DescriptorPool::generated_pool()->FindFileByName(kSchemaFile));
}

}  // namespace rivezara::rpc::internal
