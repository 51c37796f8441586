// Arbitrary bytes as the binary form of a series-id set, read both by copy and in place.
// A set that loads must count what it lists, write itself back to an equal set, and stay
// correct when changed while its containers view the input.
#include "tsdb/series_id_set.h"

#include <memory>
#include <string>

#include "fuzz/fuzz.h"
#include "platform/io/adapters.h"

using namespace rivezara;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in = fuzz::Bytes(data, size);
  tsdb::SeriesIDSet copied;
  const bool copyOK = !copied.UnmarshalBinary(in);
  tsdb::SeriesIDSet viewed;
  const bool viewOK = !viewed.UnmarshalBinaryUnsafe(std::make_shared<const std::string>(in));
  if (!copyOK || !viewOK) return 0;
  fuzz::Check(copied.Equals(viewed), "both readers agree");
  fuzz::Check(copied.Cardinality() == copied.Slice().size(), "the count is what is listed");

  io::StringWriter w;
  fuzz::Check(!viewed.WriteTo(w).err, "the set writes");
  tsdb::SeriesIDSet back;
  fuzz::Check(!back.UnmarshalBinary(w.str()) && back.Equals(copied), "it reads back");

  tsdb::SeriesIDSet clone = viewed.Clone();
  const std::vector<uint64_t> ids = viewed.Slice();
  const uint64_t probe = ids.empty() ? 7 : ids.front();
  viewed.Remove(probe);
  viewed.Add(probe + 1 > UINT32_MAX ? 0 : probe + 1);
  fuzz::Check(!viewed.Contains(probe) || probe + 1 > UINT32_MAX, "a removed id is gone");
  fuzz::Check(clone.Equals(copied), "a clone keeps its ids");
  return 0;
}
