/*
 * Encodes a catalogue in two passes over the same Encode templates. The Sizer adds up the total
 * and records each nested message's body size; the Writer then emits the bytes, taking those sizes
 * in the same order. Both passes must therefore visit the same fields and messages in the same
 * sequence, and the data must not change between them.
 */
#include "services/meta/writer.h"

#include <cstdint>
#include <string_view>
#include <vector>

#include "services/meta/data.h"

namespace rivezara::services::meta {

namespace {

// Wire types, held in the low three bits of a key below the field number.
constexpr uint32_t kVarint = 0, kBytes = 2;

// Seven bits go into each byte, and zero still takes one: 300 needs two bytes.
size_t VarintSize(uint64_t v) {
  size_t n = 1;
  for (; v >= 0x80; v >>= 7) ++n;
  return n;
}

// The wire type is left out because it fills only the three low bits and cannot lengthen the
// varint.
size_t KeySize(uint32_t field) { return VarintSize(uint64_t{field} << 3); }

// First pass: adds up the bytes, and keeps the body size of every nested message in the
// order the second pass writes them (a message before the messages inside it).
class Sizer {
 public:
  void Uint(uint32_t field, uint64_t v) { total += KeySize(field) + VarintSize(v); }
  void Str(uint32_t field, std::string_view s) {
    total += KeySize(field) + VarintSize(s.size()) + s.size();
  }
  template <class F>
  void Message(uint32_t field, F&& body) {
    // The slot is taken before body() so that a parent's size precedes its children's. It is an
    // index, not a reference, because nested calls may reallocate the vector.
    const size_t slot = sizes.size();
    sizes.push_back(0);
    const size_t before = total;
    body();
    sizes[slot] = total - before;
    // The key and length prefix are added after the body is measured. An owner with NodeID 3 has a
    // 2-byte body, 08 03, and adds 4 bytes to its shard: 1A 02 08 03.
    total += KeySize(field) + VarintSize(sizes[slot]);
  }

  size_t total = 0;
  std::vector<size_t> sizes;
};

// Second pass: writes into a buffer of exactly the size the first pass found.
class Writer {
 public:
  Writer(std::string& out, const std::vector<size_t>& sizes) : out_(out), sizes_(sizes) {}

  void Uint(uint32_t field, uint64_t v) {
    Varint(uint64_t{field} << 3 | kVarint);
    Varint(v);
  }
  void Str(uint32_t field, std::string_view s) {
    Varint(uint64_t{field} << 3 | kBytes);
    Varint(s.size());
    out_.append(s);
  }
  template <class F>
  void Message(uint32_t field, F&& body) {
    Varint(uint64_t{field} << 3 | kBytes);
    // The index advances before body() runs, so nested messages take the slots that follow this
    // one.
    Varint(sizes_[next_++]);
    body();
  }

 private:
  void Varint(uint64_t v) {
    // The high bit marks that more bytes follow: 300 is written as AC 02.
    for (; v >= 0x80; v >>= 7) out_.push_back(static_cast<char>(v | 0x80));
    out_.push_back(static_cast<char>(v));
  }

  std::string& out_;
  const std::vector<size_t>& sizes_;
  size_t next_ = 0;
};

// Signed numbers travel as their 64-bit two's complement.
uint64_t Signed(int64_t v) { return static_cast<uint64_t>(v); }

template <class S>
void Encode(S& s, const ShardGroupInfo& g) {
  s.Uint(1, g.ID);
  s.Uint(2, Signed(MarshalTime(g.StartTime)));
  s.Uint(3, Signed(MarshalTime(g.EndTime)));
  s.Uint(4, Signed(MarshalTime(g.DeletedAt)));
  for (const ShardInfo& sh : g.Shards) {
    s.Message(5, [&] {
      s.Uint(1, sh.ID);
      for (const ShardOwner& o : sh.Owners) s.Message(3, [&] { s.Uint(1, o.NodeID); });
    });
  }
  // An untruncated group omits this field, while the other times are written even when unset, as
  // 0.
  if (g.Truncated()) s.Uint(6, Signed(MarshalTime(g.TruncatedAt)));
}

template <class S>
void Encode(S& s, const RetentionPolicyInfo& rp) {
  s.Str(1, rp.Name);
  s.Uint(2, Signed(rp.Duration));
  s.Uint(3, Signed(rp.ShardGroupDuration));
  s.Uint(4, static_cast<uint32_t>(rp.ReplicaN));  // the low 32 bits
  for (const ShardGroupInfo& g : rp.ShardGroups) s.Message(5, [&] { Encode(s, g); });
  for (const SubscriptionInfo& sub : rp.Subscriptions) {
    s.Message(6, [&] {
      s.Str(1, sub.Name);
      s.Str(2, sub.Mode);
      for (const std::string& d : sub.Destinations) s.Str(3, d);
    });
  }
}

template <class S>
void Encode(S& s, const DatabaseInfo& db) {
  s.Str(1, db.Name);
  s.Str(2, db.DefaultRetentionPolicy);
  for (const RetentionPolicyInfo& rp : db.RetentionPolicies) s.Message(3, [&] { Encode(s, rp); });
  for (const ContinuousQueryInfo& cq : db.ContinuousQueries) {
    s.Message(4, [&] {
      s.Str(1, cq.Name);
      s.Str(2, cq.Query);
    });
  }
}

template <class S>
void Encode(S& s, const UserInfo& u) {
  s.Str(1, u.Name);
  s.Str(2, u.Hash);
  s.Uint(3, u.Admin ? 1 : 0);
  for (const auto& privilege : u.Privileges) {
    s.Message(4, [&] {
      s.Str(1, privilege.first);
      // Going through int32_t sign-extends a negative value to 64 bits.
      s.Uint(2, Signed(static_cast<int32_t>(privilege.second)));
    });
  }
}

template <class S>
void Encode(S& s, const Data& d) {
  s.Uint(1, d.Term);
  s.Uint(2, d.Index);
  s.Uint(3, d.ClusterID);
  for (const DatabaseInfo& db : d.Databases) s.Message(5, [&] { Encode(s, db); });
  for (const UserInfo& u : d.Users) s.Message(6, [&] { Encode(s, u); });
  s.Uint(7, 0);  // node ids are the cluster document's
  s.Uint(8, d.MaxShardGroupID);
  s.Uint(9, d.MaxShardID);
}

}  // namespace

std::string WriteCatalogue(const Data& data) {
  Sizer sizer;
  Encode(sizer, data);
  std::string out;
  out.reserve(sizer.total);
  // The writer keeps references to out and sizer.sizes, so both must outlive it.
  Writer writer(out, sizer.sizes);
  Encode(writer, data);
  return out;
}

}  // namespace rivezara::services::meta
