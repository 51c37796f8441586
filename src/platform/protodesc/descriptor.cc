/*
 * Serves the gzip-compressed, serialized descriptor of a generated proto file, along with the
 * index path that leads to a message or enum within it. The Descriptor and EnumDescriptor
 * functions work out the path and get the bytes from CompressedFile, which checks the pool and
 * asks the process-wide Cache. The cache builds an entry on first request, one for each pair of
 * file and edit function, and hands out references to it.
 */
#include "platform/protodesc/descriptor.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/message.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <mutex>
#include <utility>

#include "platform/errors/errors.h"

namespace rivezara::protodesc {

namespace {

namespace pb = google::protobuf;

std::string Gzip(const std::string& in) {
  z_stream z{};
  // windowBits 15 + 16: a gzip wrapper rather than zlib's own.
  if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    errors::Panic("proto: cannot start gzip compression of a descriptor");
  }
  // deflateBound gives room for the worst case, so a single deflate call with Z_FINISH can
  // complete the stream; the string is cut to the real length afterwards.
  std::string out(deflateBound(&z, in.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  if (rc != Z_STREAM_END) errors::Panic("proto: gzip compression of a descriptor failed");
  return out;
}

std::string Build(const pb::FileDescriptor& file, Edit edit) {
  pb::FileDescriptorProto proto;
  file.CopyTo(&proto);
  // CopyTo leaves out the JSON names, so they are copied in a second step. The edit runs last and
  // sees the full proto.
  file.CopyJsonNameTo(&proto);
  if (edit != nullptr) edit(proto);
  return Gzip(proto.SerializeAsString());
}

// Entries are never removed, and a map's elements never move: a returned reference stays
// valid. Leaked, so that it outlives every static that may still ask at exit.
class Cache {
 public:
  static Cache& Get() {
    static Cache* cache = new Cache();
    return *cache;
  }

  const std::string& Of(const pb::FileDescriptor& file, Edit edit) {
    // Held while Build runs, so two threads never build the same entry. An edit must not ask the
    // cache itself: the mutex is not recursive.
    const std::lock_guard lock(mu_);
    // The language gives no order for function pointers under <, so the map compares the address
    // as an integer.
    const Key key{&file, reinterpret_cast<std::uintptr_t>(edit)};
    auto it = files_.find(key);
    if (it == files_.end()) it = files_.emplace(key, Build(file, edit)).first;
    return it->second;
  }

 private:
  using Key = std::pair<const pb::FileDescriptor*, std::uintptr_t>;
  std::mutex mu_;
  std::map<Key, std::string> files_;
};

// The path of `type` below the file's top level, outermost index first.
std::vector<int> PathOf(const pb::Descriptor* type) {
  std::vector<int> path;
  for (; type != nullptr; type = type->containing_type()) path.push_back(type->index());
  std::reverse(path.begin(), path.end());
  return path;
}

}  // namespace

const std::string& CompressedFile(const pb::FileDescriptor& file, Edit edit) {
  // The cache is keyed by the file's address. Files of a pool that can be destroyed might leave an
  // address to be reused, and a later file would then get the wrong bytes.
  if (file.pool() != pb::DescriptorPool::generated_pool()) {
    errors::Panic("proto: descriptor of " + file.name() + " asked outside the generated pool");
  }
  return Cache::Get().Of(file, edit);
}

DescriptorRef Descriptor(const pb::Descriptor& type) {
  return {CompressedFile(*type.file()), PathOf(&type)};
}

DescriptorRef Descriptor(const pb::Message& message) {
  return Descriptor(*message.GetDescriptor());
}

DescriptorRef EnumDescriptor(const pb::EnumDescriptor& type) {
  // A top-level enum has no containing type, so its path is just its own index.
  std::vector<int> path = PathOf(type.containing_type());
  path.push_back(type.index());
  return {CompressedFile(*type.file()), std::move(path)};
}

}  // namespace rivezara::protodesc
