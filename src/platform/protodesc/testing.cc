/*
 * Decodes compressed descriptors with zlib and the protobuf parser, then resolves index paths in
 * the result, so that the expected names do not come from the code that made the paths. The check
 * of a whole file unpacks its description once and walks the live descriptors beside it. At each
 * type it compares the bytes with the cached ones and the name found at the path with the
 * descriptor's own.
 */
#include "platform/protodesc/testing.h"

#include <google/protobuf/descriptor.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include "platform/protodesc/descriptor.h"

namespace rivezara::protodesc::testing {

namespace pb = google::protobuf;

namespace {

// The gunzipped bytes; a test failure and no bytes when they are not one whole gzip stream.
std::string Gunzip(std::string_view compressed) {
  z_stream z{};
  // 15 is the largest window and the added 16 makes zlib expect a gzip wrapper instead of its own.
  if (inflateInit2(&z, 15 + 16) != Z_OK) {
    ADD_FAILURE() << "inflateInit2";
    return "";
  }
  // zlib's input pointer is not const by default, but inflate only reads through it.
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  z.avail_in = static_cast<uInt>(compressed.size());
  std::string out;
  int rc = Z_OK;
  // Truncated input ends the loop too: once inflate can make no progress it returns an error code
  // instead of Z_OK.
  while (rc == Z_OK) {
    char chunk[16384];
    z.next_out = reinterpret_cast<Bytef*>(chunk);
    z.avail_out = sizeof chunk;
    rc = inflate(&z, Z_NO_FLUSH);
    // Only the part of the chunk that inflate filled is kept.
    out.append(chunk, sizeof chunk - z.avail_out);
  }
  // Input left over after the end of the stream counts as a failure, so trailing bytes are caught.
  const bool whole = rc == Z_STREAM_END && z.avail_in == 0;
  inflateEnd(&z);
  if (!whole) {
    ADD_FAILURE() << "not one whole gzip stream (zlib " << rc << ")";
    return "";
  }
  return out;
}

template <class Visit>
void ForEachMessage(const pb::Descriptor& m, const Visit& visit) {
  visit(m);
  for (int i = 0; i < m.nested_type_count(); ++i) ForEachMessage(*m.nested_type(i), visit);
}

void ExpectAt(const pb::FileDescriptor& file, const pb::FileDescriptorProto& unpacked,
              const DescriptorRef& ref, const std::string& full_name, bool is_enum) {
  EXPECT_EQ(ref.compressed, CompressedFile(file)) << full_name;
  EXPECT_EQ(FullNameAt(unpacked, ref.path, is_enum), full_name);
}

}  // namespace

pb::FileDescriptorProto Unpack(std::string_view compressed) {
  pb::FileDescriptorProto file;
  EXPECT_TRUE(file.ParseFromString(Gunzip(compressed))) << "not a FileDescriptorProto";
  return file;
}

std::string FullNameAt(const pb::FileDescriptorProto& file, const std::vector<int>& path,
                       bool is_enum) {
  if (path.empty()) return "";
  // An enum's last index is not a message index: for 4, 1 the loop enters message 4 only, and 1
  // then picks among its enums.
  const size_t messages = is_enum ? path.size() - 1 : path.size();
  // Null means the walk is still at file level, where the lists of the file apply and not those of
  // a message.
  const pb::DescriptorProto* m = nullptr;
  std::string name = file.package();
  for (size_t i = 0; i < messages; ++i) {
    const int n = m == nullptr ? file.message_type_size() : m->nested_type_size();
    if (path[i] < 0 || path[i] >= n) return "";
    m = m == nullptr ? &file.message_type(path[i]) : &m->nested_type(path[i]);
    name += "." + m->name();
  }
  if (!is_enum) return name;
  const int last = path.back();
  const int n = m == nullptr ? file.enum_type_size() : m->enum_type_size();
  if (last < 0 || last >= n) return "";
  return name + "." + (m == nullptr ? file.enum_type(last) : m->enum_type(last)).name();
}

void ExpectEveryTypeAtItsPath(const pb::FileDescriptor& file) {
  const pb::FileDescriptorProto unpacked = Unpack(CompressedFile(file));
  EXPECT_EQ(unpacked.name(), file.name());
  // The walk below relies on the live descriptors, so a differing message count stops the check
  // first.
  ASSERT_EQ(unpacked.message_type_size(), file.message_type_count());
  for (int i = 0; i < file.enum_type_count(); ++i) {
    const pb::EnumDescriptor& e = *file.enum_type(i);
    ExpectAt(file, unpacked, EnumDescriptor(e), e.full_name(), true);
  }
  for (int i = 0; i < file.message_type_count(); ++i) {
    ForEachMessage(*file.message_type(i), [&](const pb::Descriptor& m) {
      ExpectAt(file, unpacked, Descriptor(m), m.full_name(), false);
      for (int j = 0; j < m.enum_type_count(); ++j) {
        const pb::EnumDescriptor& e = *m.enum_type(j);
        ExpectAt(file, unpacked, EnumDescriptor(e), e.full_name(), true);
      }
    });
  }
}

}  // namespace rivezara::protodesc::testing
