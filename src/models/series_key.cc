/*
 * Encodes measurement names and tags into length-prefixed binary keys, and reads, checks and
 * compares such keys. Encoding takes two passes: BodySize computes the exact size, then
 * PutSeriesKey fills a buffer of that size without bounds checks. Decoding consumes a string_view
 * from the front, so the readers must run in key order: size, name, tag count, then key and value
 * per tag. WalkBody combines these for parsing and validation, while PrefixReader follows the same
 * layout but tells cut data from broken data.
 */
#include "models/series_key.h"

#include <algorithm>
#include <cstring>

#include "pkg/binaryutil/binaryutil.h"

namespace rivezara::models {

namespace bu = pkg::binaryutil;

namespace {

// S: the bytes after the size varint.
size_t BodySize(std::string_view name, const Tags& tags) {
  // The 2 is the name's length field, and the 4 below is the key's and the value's. For
  // cpu,host=a: 2 + 3 + 1, then 4 + 4 + 1, giving 15. This must match what PutSeriesKey writes,
  // byte for byte.
  size_t n = 2 + name.size() + bu::UvarintSize(tags.Len());
  for (const Tag& t : tags) n += 4 + t.Key.size() + t.Value.size();
  return n;
}

char* PutBytes16(char* p, std::string_view s) {
  bu::PutBigEndian16(p, static_cast<uint16_t>(s.size()));
  // An empty view may hold a null pointer, which memcpy does not accept even for zero bytes.
  if (!s.empty()) std::memcpy(p + 2, s.data(), s.size());
  return p + 2 + s.size();
}

// Writes the whole key at `p`, which has room for it.
void PutSeriesKey(char* p, size_t body, std::string_view name, const Tags& tags) {
  p += bu::PutUvarint(p, body);
  p = PutBytes16(p, name);
  p += bu::PutUvarint(p, tags.Len());
  for (const Tag& t : tags) {
    p = PutBytes16(p, t.Key);
    p = PutBytes16(p, t.Value);
  }
}

bool ReadBytes16(std::string_view& data, std::string_view& out) {
  if (data.size() < 2) return false;
  const size_t n = bu::BigEndian16(data.data());
  // The check above leaves at least 2 bytes, so this subtraction cannot wrap.
  if (data.size() - 2 < n) return false;
  out = data.substr(2, n);
  data.remove_prefix(2 + n);
  return true;
}

// A key's varints are in their shortest form: a longer one would make a second key for
// the same series.
bu::Uvarint ReadKeyVarint(std::string_view data) {
  bu::Uvarint r = bu::ReadUvarint(data);
  // For example, 3 written as 83 00 has length 2 where the shortest form has 1, and is refused. A
  // failed read has length 0, which matches no size either.
  if (r.length != static_cast<size_t>(bu::UvarintSize(r.value))) return {};
  return r;
}

bool ReadVarint(std::string_view& data, uint64_t& v) {
  bu::Uvarint r = ReadKeyVarint(data);
  if (r.length == 0) return false;
  v = r.value;
  data.remove_prefix(r.length);
  return true;
}

// Decodes a key's body (after its size varint) tag by tag through `tag`; false when the
// body is malformed or has bytes left over.
template <class OnTag>
bool WalkBody(std::string_view body, std::string_view& name, uint64_t& n, OnTag&& tag) {
  if (!ReadSeriesKeyMeasurement(body, name) || !ReadSeriesKeyTagN(body, n)) return false;
  // Each tag takes at least 4 bytes: a larger count cannot be real.
  if (n > body.size() / 4) return false;
  for (uint64_t i = 0; i < n; ++i) {
    std::string_view k, v;
    if (!ReadSeriesKeyTag(body, k, v)) return false;
    tag(i, k, v);
  }
  // Leftover bytes mean that the size varint covers more than the name and tags.
  return body.empty();
}

// The body of the one whole key that `key` is, or false.
bool Body(std::string_view key, std::string_view& body) {
  uint64_t size;
  // ReadSeriesKeyLen has already removed the varint, so what remains must equal the size exactly;
  // a key followed by other data fails.
  if (!ReadSeriesKeyLen(key, size) || size != key.size()) return false;
  body = key;
  return true;
}

}  // namespace

bool SeriesKeyPartsFit(std::string_view name, const Tags& tags) {
  if (name.size() > MaxSeriesKeyPartSize) return false;
  return std::all_of(tags.begin(), tags.end(), [](const Tag& t) {
    return t.Key.size() <= MaxSeriesKeyPartSize && t.Value.size() <= MaxSeriesKeyPartSize;
  });
}

size_t SeriesKeySize(std::string_view name, const Tags& tags) {
  const size_t body = BodySize(name, tags);
  return body + bu::UvarintSize(body);
}

size_t SeriesKeysSize(std::span<const std::string_view> names, std::span<const Tags> tagsSlice) {
  size_t n = 0;
  for (size_t i = 0; i < std::min(names.size(), tagsSlice.size()); ++i) {
    n += SeriesKeySize(names[i], tagsSlice[i]);
  }
  return n;
}

void AppendSeriesKey(std::string& dst, std::string_view name, const Tags& tags) {
  const size_t body = BodySize(name, tags);
  const size_t old = dst.size();
  dst.resize(old + body + bu::UvarintSize(body));
  PutSeriesKey(dst.data() + old, body, name, tags);
}

std::string AppendSeriesKey(std::string_view name, const Tags& tags) {
  const size_t body = BodySize(name, tags);
  std::string key(body + bu::UvarintSize(body), '\0');  // allocates exactly this much
  PutSeriesKey(key.data(), body, name, tags);
  return key;
}

SeriesKeyBatch GenerateSeriesKeys(std::span<const std::string_view> names,
                                  std::span<const Tags> tagsSlice) {
  SeriesKeyBatch batch;
  // The total must come from the same pairs the loop writes, since PutSeriesKey does not check for
  // room.
  batch.buffer.reset(new char[SeriesKeysSize(names, tagsSlice)]);
  const size_t pairs = std::min(names.size(), tagsSlice.size());
  batch.keys.reserve(pairs);
  char* p = batch.buffer.get();
  for (size_t i = 0; i < pairs; ++i) {
    const size_t body = BodySize(names[i], tagsSlice[i]);
    const size_t size = body + bu::UvarintSize(body);
    PutSeriesKey(p, body, names[i], tagsSlice[i]);
    // The view points into the heap buffer, whose address stays the same when the batch is moved.
    batch.keys.emplace_back(p, size);
    p += size;
  }
  return batch;
}

SeriesKeyCut ReadSeriesKey(std::string_view data) {
  bu::Uvarint r = ReadKeyVarint(data);
  // Comparing with the remaining length, instead of adding, keeps a huge size from wrapping around
  // and passing.
  if (r.length == 0 || r.value > data.size() - r.length) return {};
  const size_t n = r.length + r.value;
  return {data.substr(0, n), data.substr(n)};
}

bool ReadSeriesKeyLen(std::string_view& data, uint64_t& size) { return ReadVarint(data, size); }

bool ReadSeriesKeyMeasurement(std::string_view& data, std::string_view& name) {
  return ReadBytes16(data, name);
}

bool ReadSeriesKeyTagN(std::string_view& data, uint64_t& n) { return ReadVarint(data, n); }

bool ReadSeriesKeyTag(std::string_view& data, std::string_view& key, std::string_view& value) {
  return ReadBytes16(data, key) && ReadBytes16(data, value);
}

std::string_view ParseSeriesKey(std::string_view data, Tags& dst) {
  std::vector<Tag>& tags = dst.List();
  std::string_view body = ReadSeriesKey(data).key, name;
  uint64_t size, n = 0;
  // Bytes after the first key are ignored, because ReadSeriesKey has already cut them off.
  const bool ok = !body.empty() && ReadSeriesKeyLen(body, size) &&
                  WalkBody(body, name, n, [&](uint64_t i, std::string_view k, std::string_view v) {
                    // Sizing waits for the first tag, when WalkBody has checked n against the
                    // body's length; a corrupt count cannot cause a huge allocation.
                    if (i == 0) tags.resize(n);
                    tags[i] = Tag(k, v);
                  });
  if (!ok) {
    // Tags decoded before the malformed part was met are dropped too.
    tags.clear();
    return {};
  }
  // With no tags the callback never runs, so this is what clears the previous contents of dst.
  tags.resize(n);
  return name;
}

ParsedSeriesKey ParseSeriesKey(std::string_view data) {
  ParsedSeriesKey parsed;
  parsed.name = ParseSeriesKey(data, parsed.tags);
  return parsed;
}

bool IsValidSeriesKey(std::string_view key) {
  std::string_view body, name;
  uint64_t n;
  return Body(key, body) && WalkBody(body, name, n, [](uint64_t, auto, auto) {});
}

namespace {

// Reads a key cut short part by part: each read answers whether the part is whole, was cut
// (the data ends first: the rest is a valid prefix) or breaks the key's size.
class PrefixReader {
 public:
  enum Status { kWhole, kCut, kBroken };
  PrefixReader(std::string_view body, uint64_t size) : body_(body), left_(size) {}

  Status Varint(uint64_t& v) {
    const bu::Uvarint r = bu::ReadUvarint(body_);
    // An unfinished varint counts as cut only while fewer than the maximum number of bytes are
    // present; with that many, more data could not complete it.
    if (r.length == 0) return body_.size() < bu::kMaxVarintLen64 ? Fits(body_.size()) : kBroken;
    if (r.length != static_cast<size_t>(bu::UvarintSize(r.value))) return kBroken;
    v = r.value;
    return Take(r.length);
  }
  Status Bytes16() {
    // Even the length field must fit in what is left of the size: with 1 byte left, no further
    // data could make the key valid.
    if (body_.size() < 2) return Fits(2) == kBroken ? kBroken : kCut;
    const size_t n = bu::BigEndian16(body_.data());
    const Status s = Take(2);
    return s == kWhole ? Take(n) : s;
  }
  uint64_t Left() const { return left_; }

 private:
  Status Fits(size_t n) const { return n > left_ ? kBroken : kCut; }
  Status Take(size_t n) {
    // The size is tested before the data, so a part that overruns the key is broken even when the
    // data has also ended.
    if (n > left_) return kBroken;
    if (n > body_.size()) return kCut;
    body_.remove_prefix(n);
    left_ -= n;
    return kWhole;
  }

  std::string_view body_;
  uint64_t left_;
};

}  // namespace

bool IsSeriesKeyPrefix(std::string_view data) {
  const bu::Uvarint size = bu::ReadUvarint(data);
  if (size.length == 0) return data.size() < bu::kMaxVarintLen64;  // cut within the size
  if (size.length != static_cast<size_t>(bu::UvarintSize(size.value))) return false;
  if (data.size() - size.length >= size.value) return false;  // whole, yet not a key
  // For 0f 00 03 63 the size is 15 and 3 body bytes are present. The name's length takes 2,
  // leaving 13; its 3 bytes fit in 13 but only 1 is there, so the answer is cut, and true.
  PrefixReader r(data.substr(size.length), size.value);
  uint64_t n = 0;
  PrefixReader::Status s = r.Bytes16();
  if (s == PrefixReader::kWhole) s = r.Varint(n);
  if (s == PrefixReader::kWhole && n > r.Left() / 4) return false;
  // Each tag is two length-prefixed parts, hence 2 * n. The bound on n above also keeps that
  // product from overflowing.
  for (uint64_t i = 0; s == PrefixReader::kWhole && i < 2 * n; ++i) s = r.Bytes16();
  // Tags that end before the size are not a prefix either.
  return s == PrefixReader::kCut;
}

namespace {

int CompareBytes(std::string_view a, std::string_view b) {
  const int c = a.compare(b);
  return c < 0 ? -1 : c > 0;
}

}  // namespace

int CompareSeriesKeys(std::string_view a, std::string_view b) {
  std::string_view ab, bb, an, bn;
  uint64_t at, bt;
  if (!Body(a, ab) || !Body(b, bb) || !ReadSeriesKeyMeasurement(ab, an) ||
      !ReadSeriesKeyMeasurement(bb, bn) || !ReadSeriesKeyTagN(ab, at) ||
      !ReadSeriesKeyTagN(bb, bt)) {
    return CompareBytes(a, b);
  }
  // Names are compared without their length fields. Raw bytes would put "b" before "aa", because
  // the shorter key has the smaller size varint; here "aa" comes first.
  if (int c = CompareBytes(an, bn)) return c;
  for (uint64_t i = 0; i < at && i < bt; ++i) {
    std::string_view ak, av, bk, bv;
    // A malformed tag switches to raw bytes only if no earlier name or tag has already decided the
    // order.
    if (!ReadSeriesKeyTag(ab, ak, av) || !ReadSeriesKeyTag(bb, bk, bv)) return CompareBytes(a, b);
    if (int c = CompareBytes(ak, bk)) return c;
    if (int c = CompareBytes(av, bv)) return c;
  }
  return at < bt ? -1 : at > bt;
}

}  // namespace rivezara::models
