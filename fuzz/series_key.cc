// Arbitrary bytes as a binary series key. Every reader stays within the bytes (ASan sees
// the input's exact extent); a key the parser accepts must encode back to the same bytes
// and compare equal to itself, and its proper prefixes, not itself, are keys cut short.
#include "models/series_key.h"

#include "fuzz/fuzz.h"

using namespace rivezara;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in = fuzz::Bytes(data, size);
  const models::SeriesKeyCut cut = models::ReadSeriesKey(in);
  fuzz::Check(cut.key.size() + cut.remainder.size() <= in.size(), "a cut stays in the input");

  models::Tags tags = models::Tags(std::vector<models::Tag>(3));  // a list to reuse
  const std::string_view name = models::ParseSeriesKey(in, tags);
  const bool valid = models::IsValidSeriesKey(cut.key) && !cut.key.empty();
  fuzz::Check(models::CompareSeriesKeys(in, in) == 0, "a key equals itself");
  if (models::IsSeriesKeyPrefix(in)) {
    fuzz::Check(!models::IsValidSeriesKey(in), "a key cut short is no whole key");
  }
  if (!valid) {
    fuzz::Check(name.empty() && tags.empty(), "a malformed key parses to nothing");
    return 0;
  }
  const std::string again = models::AppendSeriesKey(name, tags);
  fuzz::Check(again == cut.key, "a parsed key encodes back to its bytes");
  fuzz::Check(models::SeriesKeySize(name, tags) == again.size(), "the size is the key's");
  fuzz::Check(!models::IsSeriesKeyPrefix(cut.key), "a whole key is not cut short");
  const size_t step = cut.key.size() / 64 + 1;  // a few dozen cuts of a long key
  for (size_t n = 0; n < cut.key.size(); n += step) {
    fuzz::Check(models::IsSeriesKeyPrefix(cut.key.substr(0, n)), "a key cut short is a prefix");
  }
  return 0;
}
