// Arbitrary bytes as a cluster metadata snapshot (bit 0 of the first input byte clear) or
// as the base catalogue alone (set). A refused snapshot leaves the document as it was; an
// accepted one encodes again and decodes to an equal document, and the lookups a restore
// runs on it work.
#include "fuzz/fuzz.h"
#include "meta/data.h"

using namespace rivezara;
namespace cluster = rivezara::meta;

namespace {

template <class Doc>
void RoundTrip(const Doc& doc) {
  auto bytes = doc.MarshalBinary();
  fuzz::Check(bytes.ok(), "a decoded document encodes");
  Doc again;
  fuzz::Check(!again.UnmarshalBinary(*bytes), "its encoding decodes");
  fuzz::Check(again == doc, "its encoding decodes to an equal document");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view in = fuzz::Bytes(data + 1, size - 1);
  if (data[0] & 1) {
    services::meta::Data catalogue;
    if (catalogue.UnmarshalBinary(in)) {
      fuzz::Check(catalogue == services::meta::Data(), "a refused catalogue changes nothing");
      return 0;
    }
    RoundTrip(catalogue);
    return 0;
  }
  cluster::Data doc;
  if (doc.UnmarshalBinary(in)) {
    fuzz::Check(doc == cluster::Data(), "a refused snapshot changes nothing");
    return 0;
  }
  RoundTrip(doc);
  (void)doc.ShardLocation(data[0] >> 1);
  for (const auto& db : doc.Databases) {
    const std::string policy = db.RetentionPolicies.empty() ? "" : db.RetentionPolicies[0].Name;
    (void)cluster::Restrict(&doc, db.Name, policy, 0);
  }
  return 0;
}
