/*
 * Fills generated messages with seeded random content through reflection, and turns messages and
 * hex text into bytes for codec tests. The filler walks a message's fields, picks at most one
 * member per one-of, and calls itself for submessages with a growing depth. Randomness comes from
 * the caller's generator alone, so the same seed and schema give the same message. Adding or
 * reordering a draw therefore changes the content that existing seeds produce.
 */
#include "storage/reads/datatypes/protowire/testing.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <limits>

namespace rivezara::storage::reads::datatypes::protowire::testing {

namespace {

namespace pb = google::protobuf;
using FD = pb::FieldDescriptor;

// From this depth on, repeated messages stay empty and optional submessages unset; one-of members
// and the fields named in AlwaysSet are still filled.
constexpr int kMaxDepth = 4;

template <class T>
T Pick(std::mt19937_64& rng, std::initializer_list<T> edges) {
  // Half of the draws are edge values. The others are shifted right by 0 to 63 bits so that small
  // and large numbers both turn up: a shift of 57 leaves at most 7 bits, which fit in a one-byte
  // varint.
  if (rng() % 2 == 0) return *(edges.begin() + rng() % edges.size());
  return static_cast<T>(rng() >> (rng() % 64));
}

std::string Text(std::mt19937_64& rng, bool ascii) {
  std::string s(rng() % 6, '\0');
  for (char& c : s) c = static_cast<char>(ascii ? 'a' + rng() % 26 : rng() % 256);
  return s;
}

bool AlwaysSet(const FD* f) {
  return f->name() == "range" || f->name() == "context" || f->name() == "start_time";
}

void FillTimestamp(pb::Message* m, std::mt19937_64& rng) {
  const pb::Reflection* r = m->GetReflection();
  const pb::Descriptor* d = m->GetDescriptor();
  // The 1 makes both ends reachable: a remainder of 0 gives -62135596800 and a remainder of span -
  // 1 gives 253402300799.
  const int64_t span = int64_t{253402300799} + 62135596800 + 1;
  const int64_t seconds =
      rng() % 4 == 0 ? 0 : static_cast<int64_t>(rng() % static_cast<uint64_t>(span)) - 62135596800;
  r->SetInt64(m, d->FindFieldByName("seconds"), seconds);
  r->SetInt32(m, d->FindFieldByName("nanos"),
              rng() % 2 == 0 ? 0 : static_cast<int32_t>(rng() % 1'000'000'000));
}

// Sets or adds one value of a non-message field.
void SetScalar(pb::Message* m, const FD* f, std::mt19937_64& rng) {
  const pb::Reflection* r = m->GetReflection();
  const bool rep = f->is_repeated();
  switch (f->cpp_type()) {
    case FD::CPPTYPE_INT32: {
      // 127 and 128 lie on either side of the one-byte varint limit, and a negative int32 takes
      // ten bytes.
      const auto v = Pick<int32_t>(rng, {0, 1, -1, 127, 128, std::numeric_limits<int32_t>::min()});
      rep ? r->AddInt32(m, f, v) : r->SetInt32(m, f, v);
      break;
    }
    case FD::CPPTYPE_INT64: {
      const auto v = Pick<int64_t>(rng, {0, 1, -1, 300, std::numeric_limits<int64_t>::min()});
      rep ? r->AddInt64(m, f, v) : r->SetInt64(m, f, v);
      break;
    }
    case FD::CPPTYPE_UINT32: {
      const auto v = Pick<uint32_t>(rng, {0, 1, 5, 0xFFFFFFFF});
      rep ? r->AddUInt32(m, f, v) : r->SetUInt32(m, f, v);
      break;
    }
    case FD::CPPTYPE_UINT64: {
      const auto v = Pick<uint64_t>(rng, {0, 1, 300, std::numeric_limits<uint64_t>::max()});
      rep ? r->AddUInt64(m, f, v) : r->SetUInt64(m, f, v);
      break;
    }
    case FD::CPPTYPE_DOUBLE: {
      const double v = rng() % 2 == 0 ? 0.0 : static_cast<double>(static_cast<int64_t>(rng())) / 7;
      rep ? r->AddDouble(m, f, v) : r->SetDouble(m, f, v);
      break;
    }
    case FD::CPPTYPE_BOOL: {
      const bool v = rng() % 2 == 0;
      rep ? r->AddBool(m, f, v) : r->SetBool(m, f, v);
      break;
    }
    case FD::CPPTYPE_ENUM: {
      // Set by number, not by descriptor, because a drawn number may have no name in the enum.
      const auto v = Pick<int32_t>(rng, {0, 1, 2, 7, -1});
      rep ? r->AddEnumValue(m, f, v) : r->SetEnumValue(m, f, v);
      break;
    }
    case FD::CPPTYPE_STRING: {
      // Only bytes fields get arbitrary byte values; string fields get lowercase letters.
      const std::string v = Text(rng, f->type() == FD::TYPE_STRING);
      rep ? r->AddString(m, f, v) : r->SetString(m, f, v);
      break;
    }
    default:
      FAIL() << "unexpected field type of " << f->full_name();
  }
}

}  // namespace

void FillRandom(pb::Message* m, std::mt19937_64& rng, int depth) {
  const pb::Descriptor* d = m->GetDescriptor();
  // Timestamps take their own path because independent random fields would leave the valid range.
  if (d->full_name() == "google.protobuf.Timestamp") return FillTimestamp(m, rng);
  const pb::Reflection* r = m->GetReflection();
  // The one member of each one-of that is set, or none.
  std::vector<const FD*> chosen;
  for (int i = 0; i < d->oneof_decl_count(); ++i) {
    const pb::OneofDescriptor* o = d->oneof_decl(i);
    // One draw more than there are members: with two members, 0 and 1 choose a member and 2 leaves
    // the one-of unset.
    const int pick = static_cast<int>(rng() % (o->field_count() + 1));
    if (pick < o->field_count()) chosen.push_back(o->field(pick));
  }
  for (int i = 0; i < d->field_count(); ++i) {
    const FD* f = d->field(i);
    if (f->containing_oneof() != nullptr &&
        std::find(chosen.begin(), chosen.end(), f) == chosen.end()) {
      continue;
    }
    const bool nested = f->cpp_type() == FD::CPPTYPE_MESSAGE;
    if (f->is_map()) {
      const int n = static_cast<int>(rng() % 4);
      for (int k = 0; k < n; ++k) {
        pb::Message* entry = r->AddMessage(m, f);
        const pb::Descriptor* e = entry->GetDescriptor();
        // The index at the end keeps keys distinct, as in "ab0" and "ab1"; equal keys would
        // collapse into one entry when decoded. Both setters require a map from string to string.
        entry->GetReflection()->SetString(entry, e->map_key(), Text(rng, true) + std::to_string(k));
        entry->GetReflection()->SetString(entry, e->map_value(), Text(rng, true));
      }
    } else if (f->is_repeated()) {
      const int n = nested && depth >= kMaxDepth ? 0 : static_cast<int>(rng() % 4);
      for (int k = 0; k < n; ++k) {
        if (nested) {
          FillRandom(r->AddMessage(m, f), rng, depth + 1);
        } else {
          SetScalar(m, f, rng);
        }
      }
    } else if (nested) {
      // Fields that must be present ignore the depth limit, so a schema that nested them in
      // themselves without a choice would recurse forever.
      if (AlwaysSet(f) || f->containing_oneof() != nullptr ||
          (depth < kMaxDepth && rng() % 2 == 0)) {
        FillRandom(r->MutableMessage(m, f), rng, depth + 1);
      }
    } else if (f->containing_oneof() != nullptr || rng() % 4 != 0) {
      // A chosen one-of member is set even when the value drawn is zero, because its presence is
      // encoded too. Other scalars are left out a quarter of the time.
      SetScalar(m, f, rng);
    }
  }
}

std::string Hex(std::string_view hex) {
  std::string out;
  int high = -1;
  for (char c : hex) {
    if (c == ' ') continue;
    const int v =
        std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::toupper(c) - 'A' + 10;
    // The first digit of a pair waits in high until the second arrives: "0A" stores 0, then pushes
    // 0 * 16 + 10 = 10. Spaces may fall anywhere, and a lone last digit is dropped.
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<char>(high * 16 + v));
      high = -1;
    }
  }
  return out;
}

std::string Deterministic(const pb::Message& m) {
  std::string out;
  {
    // The streams end with this scope, before the return, so that the string is already trimmed to
    // the bytes written.
    pb::io::StringOutputStream stream(&out);
    pb::io::CodedOutputStream coded(&stream);
    coded.SetSerializationDeterministic(true);
    m.SerializeToCodedStream(&coded);
  }
  return out;
}

}  // namespace rivezara::storage::reads::datatypes::protowire::testing
