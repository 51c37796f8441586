/*
 * Converts FROM lists to and from protocol-buffer messages. Encoding stops at the first source
 * that is not a measurement; decoding rebuilds the measurements one by one and compiles their
 * patterns through the shared regex cache. Both are all or nothing: a failure yields an error and
 * no entries.
 */
#include "rorozeze/source_codec.h"

#include <climits>

#include "platform/fmt/fmt.h"
#include "rorozeze/internal/internal.pb.h"
#include "rorozeze/regex.h"
#include "rorozeze/regex_cache.h"

namespace rivezara::rorozeze {

namespace {

errors::Result<std::unique_ptr<Measurement>> DecodeMeasurement(const ::rorozeze::Measurement& pb) {
  auto m = std::make_unique<Measurement>();
  m->database = pb.database();
  m->retention_policy = pb.retentionpolicy();
  m->name = pb.name();
  m->is_target = pb.istarget();
  // Presence, not emptiness, decides: a measurement sent without a pattern keeps a null regex.
  if (pb.has_regex()) {
    RZ_ASSIGN_OR_RETURN(m->regex, DecodeMeasurementRegex(pb.regex()));
  }
  return m;
}

}  // namespace

errors::Result<std::unique_ptr<RegexLiteral>> DecodeMeasurementRegex(std::string_view pattern) {
  // Peers send the same few patterns with every query: share their compiled forms.
  auto re = CompileCached(pattern);
  if (!re.ok()) {
    return errors::Errorf("invalid binary measurement regex: value={}, err={}", fmt::Quote(pattern),
                          re.error().Text());
  }
  return std::make_unique<RegexLiteral>(std::move(*re));
}

errors::Result<std::string> MarshalBinary(const Sources& sources) {
  ::rorozeze::Measurements pb;
  for (const auto& source : sources) {
    const Measurement* m = source ? source->As<Measurement>() : nullptr;
    if (m == nullptr) {
      return errors::Errorf("unable to encode source: {}", source ? source->String() : "<nil>");
    }
    ::rorozeze::Measurement* item = pb.add_items();
    item->set_database(m->database);
    item->set_retentionpolicy(m->retention_policy);
    item->set_name(m->name);
    // Left unset without a pattern, so the decoder's has_regex() can tell a plain name from a
    // regex.
    if (m->regex != nullptr && m->regex->val != nullptr) item->set_regex(m->regex->val->Pattern());
    item->set_istarget(m->is_target);
  }
  std::string out;
  if (!pb.SerializeToString(&out)) return errors::Error::New("unable to encode sources");
  return out;
}

errors::Error UnmarshalBinary(std::string_view data, Sources& sources) {
  // Cleared before parsing, so a malformed message cannot leave the old entries behind.
  sources.clear();
  ::rorozeze::Measurements pb;
  // ParseFromArray takes an int length; the size check must come first, or the cast could change
  // the value.
  if (data.size() > static_cast<size_t>(INT_MAX) ||
      !pb.ParseFromArray(data.data(), static_cast<int>(data.size()))) {
    return errors::Error::New("unable to decode sources: malformed Measurements message");
  }
  sources.reserve(pb.items_size());
  for (const auto& item : pb.items()) {
    auto m = DecodeMeasurement(item);
    if (!m.ok()) {
      // Drops the entries decoded before the bad one.
      sources.clear();
      return m.error();
    }
    sources.push_back(std::move(*m));
  }
  return {};
}

}  // namespace rivezara::rorozeze
