// Arbitrary bytes as the fields index file. The first input byte picks the mode: even, the
// rest is decoded as the file's message (a MeasurementFieldSet) and round-tripped; odd, the
// rest is written as the file and loaded. A file that loads holds every measurement and field
// its message names, and saving and loading it again gives the same set.
#include "tsdb/field_set.h"

#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>

#include "fuzz/fuzz.h"
#include "fuzz/protowire_check.h"
#include "platform/os/file.h"
#include "tsdb/internal/meta.h"

using namespace rivezara;

namespace {

std::string TempPath(std::string_view name) {
  const char* tmp = std::getenv("TMPDIR");
  return std::string(tmp != nullptr ? tmp : "/tmp") + "/rz-fuzz-fields-" +
         std::to_string(::getpid()) + "-" + std::string(name);
}

using Content = std::map<std::string, std::map<std::string, tsdb::DataType>>;

// The set's content for the measurements the message names.
Content ContentOf(const tsdb::MeasurementFieldSet& set,
                  const tsdb::internal::MeasurementFieldSet& pb) {
  Content out;
  for (const auto& m : pb.Measurements) {
    auto mf = set.Fields(m.Name);
    fuzz::Check(mf != nullptr, "every measurement of the file is loaded");
    out[m.Name] = mf->FieldSet();
  }
  return out;
}

void ThroughAFile(std::string_view in) {
  const std::string path = TempPath("a.idx");
  const std::string again = TempPath("b.idx");
  struct Remove {
    const std::string& a;
    const std::string& b;
    ~Remove() {
      ::unlink(a.c_str());
      ::unlink(b.c_str());
    }
  } remove{path, again};
  fuzz::Check(os::WriteFile(path, in, 0600).ok(), "the file is written");
  auto set = tsdb::NewMeasurementFieldSet(path);
  if (!set.ok()) return;

  tsdb::internal::MeasurementFieldSet pb;
  fuzz::Check(in.size() >= 4 && !pb.Unmarshal(in.substr(4)), "a loaded file decodes");
  const Content loaded = ContentOf(**set, pb);
  for (const auto& m : pb.Measurements) {
    for (const auto& f : m.Fields) {
      fuzz::Check(loaded.at(m.Name).at(f.Name) == static_cast<tsdb::DataType>(f.Type),
                  "every field keeps its type");
    }
  }

  tsdb::MeasurementFieldSet copy(again);
  for (const auto& [name, fields] : loaded) {
    auto mf = copy.CreateFieldsIfNotExists(name);
    for (const auto& [field, type] : fields) {
      fuzz::Check(!mf->CreateFieldIfNotExists(field, type), "fields copy");
    }
  }
  fuzz::Check(!copy.Save(), "a loaded set saves");
  auto reloaded = tsdb::NewMeasurementFieldSet(again);
  fuzz::Check(reloaded.ok(), "a saved set loads");
  fuzz::Check(ContentOf(**reloaded, pb) == loaded, "a saved set loads the same");
}

void DecodeMessage(std::string_view in) {
  fuzz::MessageRoundTrip<tsdb::internal::MeasurementFieldSet>(in);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using Mode = void (*)(std::string_view);
  static constexpr Mode kModes[] = {DecodeMessage, ThroughAFile};
  if (size > 0) kModes[data[0] & 1](fuzz::Bytes(data + 1, size - 1));
  return 0;
}
