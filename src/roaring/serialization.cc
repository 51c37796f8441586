// The portable serialization format. All integers little-endian; n containers in
// ascending key order.
//
// With run containers (cookie 12347, used when any container is a run container):
//   u16 cookie 12347, u16 n-1, (n+7)/8 bytes of is-run flags (bit i%8 of byte i/8 for
//   container i), n x (u16 key, u16 count-1), only when n >= 4: n x u32 payload offsets
//   from the start of the stream, then the payloads.
// Without (cookie 12346): u32 cookie, u32 n, n x (u16 key, u16 count-1), n x u32 offsets
//   (always), then the payloads.
// Payloads: run container u16 r, then r x (u16 start, u16 length = last - start);
//   array container (count <= 4096, not flagged) count x u16, ascending; bitmap container
//   (count > 4096) 1024 x u64, value v at bit v%64 of word v/64.
//
// Both readers check what they load in one pass (keys strictly ascending, array values
// strictly ascending, a bitmap's set bits equal to its count, runs inside the chunk,
// ascending and disjoint, counts matching payloads) and leave the bitmap empty on failure.
// Touching runs are joined.
#include <fmt/format.h>

#include <bit>
#include <cstring>

#include "roaring/base64.h"
#include "roaring/bitmap.h"
#include "roaring/byteio.h"
#include "roaring/kinds.h"
#include "roaring/words.h"

namespace rivezara::roaring {

static_assert(std::endian::native == std::endian::little,
              "payloads are used in place and need a little-endian host");

namespace {

constexpr uint32_t serialCookieNoRunContainer = 12346;
constexpr uint32_t serialCookie = 12347;
constexpr int64_t noOffsetThreshold = 4;

const errors::Error errNoSerialCookie = errors::Error::New(
    "error in roaringArray.readFrom: did not find expected serialCookie in header");

uint16_t get16(const char* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
uint32_t get32(const char* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
void put16(std::string& s, uint16_t v) { s.append(reinterpret_cast<const char*>(&v), 2); }
void put32(std::string& s, uint32_t v) { s.append(reinterpret_cast<const char*>(&v), 4); }

errors::Error malformed(std::string_view what) {
  return errors::Error::New(fmt::format("malformed bitmap: {}", what));
}

int64_t headerSizeFor(int64_t n, bool runs) {
  if (!runs) return 8 + 8 * n;
  return 4 + (n + 7) / 8 + (n >= noOffsetThreshold ? 8 * n : 4 * n);
}

// The header as parsed: keys, counts and run flags, validated.
struct header {
  int64_t n = 0;
  bool runForm = false;
  std::vector<uint8_t> flags;
  std::vector<uint16_t> keys;
  std::vector<int64_t> counts;
  bool isRun(int64_t i) const { return runForm && ((flags[i / 8] >> (i % 8)) & 1); }
  bool hasOffsets() const { return !runForm || n >= noOffsetThreshold; }
};

errors::Error parsePairs(header& h, const char* p) {
  h.keys.resize(h.n);
  h.counts.resize(h.n);
  for (int64_t i = 0; i < h.n; ++i) {
    h.keys[i] = get16(p + 4 * i);
    h.counts[i] = int64_t{get16(p + 4 * i + 2)} + 1;
    if (i > 0 && h.keys[i] <= h.keys[i - 1]) {
      return malformed(fmt::format("keys not strictly ascending at container {}", i));
    }
  }
  return {};
}

// Every run holds a value, so more runs than values is corrupt; checked before the runs
// are read or copied.
errors::Error checkRunCount(size_t runs, int64_t count) {
  if (runs == 0 || static_cast<int64_t>(runs) > count) {
    return malformed(fmt::format("run container of {} runs for {} values", runs, count));
  }
  return {};
}

errors::Error checkContainerCount(int64_t n) {
  if (n > 65536) {
    return errors::Error::New("It is logically impossible to have more than (1<<16) containers.");
  }
  return {};
}

errors::Error checkArray(std::span<const uint16_t> v) {
  for (size_t i = 1; i < v.size(); ++i) {
    if (v[i] <= v[i - 1]) return malformed("array container values not strictly ascending");
  }
  return {};
}

errors::Error checkBitmap(const uint64_t* w, int64_t count) {
  auto bits = static_cast<int64_t>(popcntSlice(w, bitmapWords));
  if (bits != count) {
    return malformed(fmt::format("bitmap container count {} but {} bits set", count, bits));
  }
  return {};
}

// Checks stored runs; *touching tells whether some run starts right after the previous
// one, so that the list must be joined.
errors::Error checkRuns(std::span<const interval16> iv, int64_t count, bool* touching) {
  int64_t sum = 0;
  *touching = false;
  for (size_t i = 0; i < iv.size(); ++i) {
    if (iv[i].last() > 65535) return malformed("run container run beyond its chunk");
    if (i > 0 && iv[i - 1].last() >= iv[i].start) {
      return errors::Errorf(
          "error: stored runContainer had runs that were not in sorted order!! "
          "(b.iv[i-1={}].last = {} >= encRun[i={}] = {})",
          i - 1, iv[i - 1].last(), i, iv[i].start);
    }
    if (i > 0 && iv[i - 1].last() + 1 == iv[i].start) *touching = true;
    sum += iv[i].runlen();
  }
  if (sum != count) {
    return malformed(fmt::format("run container count {} but its runs hold {}", count, sum));
  }
  return {};
}

std::vector<interval16> joined(std::span<const interval16> iv) {
  std::vector<interval16> out;
  for (const interval16& r : iv) {
    if (!out.empty() && out.back().last() + 1 == r.start) {
      out.back().length = static_cast<uint16_t>(r.last() - out.back().start);
    } else {
      out.push_back(r);
    }
  }
  return out;
}

// A run container from checked runs, joined where they touch.
errors::Result<containerPtr> runsContainer(std::vector<interval16> iv, int64_t count) {
  bool touching = false;
  RZ_RETURN_IF_ERROR(checkRuns(iv, count, &touching));
  return containerPtr(std::make_shared<runContainer16>(touching ? joined(iv) : std::move(iv)));
}

// Container i viewing its payload at p where the payload is aligned for the container's
// elements; an owned copy otherwise (or when runs must be joined).
errors::Error viewContainer(const header& h, int64_t i, const char* p, containerPtr* out) {
  int64_t count = h.counts[i];
  const auto at = reinterpret_cast<uintptr_t>(p);
  if (h.isRun(i)) {
    size_t r = get16(p);
    RZ_RETURN_IF_ERROR(checkRunCount(r, count));
    if ((at + 2) % alignof(interval16) != 0) {
      std::vector<interval16> own(r);
      std::memcpy(own.data(), p + 2, 4 * r);
      RZ_ASSIGN_OR_RETURN(*out, runsContainer(std::move(own), count));
      return {};
    }
    std::span<const interval16> iv(reinterpret_cast<const interval16*>(p + 2), r);
    bool touching = false;
    RZ_RETURN_IF_ERROR(checkRuns(iv, count, &touching));
    auto rc = std::make_shared<runContainer16>();
    if (touching) {
      rc->setRuns(joined(iv));
    } else {
      rc->setView(iv.data(), r, count);
    }
    *out = rc;
    return {};
  }
  if (count <= arrayDefaultMaxSize) {
    auto ac = std::make_shared<arrayContainer>();
    if (at % 2 == 0) {
      ac->setView(reinterpret_cast<const uint16_t*>(p), count);
    } else {
      auto& c = ac->mutableContent();
      c.resize(count);
      std::memcpy(c.data(), p, 2 * count);
    }
    RZ_RETURN_IF_ERROR(checkArray(ac->values()));
    *out = ac;
    return {};
  }
  std::shared_ptr<bitmapContainer> bc;
  if (at % 8 == 0) {
    bc = std::make_shared<bitmapContainer>(reinterpret_cast<const uint64_t*>(p), count);
  } else {
    bc = std::make_shared<bitmapContainer>(bitmapContainer::uninitialized{});
    std::memcpy(bc->mutableWords(), p, 8 * bitmapWords);
    bc->cardinality = count;
  }
  RZ_RETURN_IF_ERROR(checkBitmap(bc->words(), count));
  *out = bc;
  return {};
}

// Container i read from the stream straight into its own memory; *len is its payload size.
errors::Error readContainer(io::Reader& r, const header& h, int64_t i, containerPtr* out,
                            size_t* len) {
  int64_t count = h.counts[i];
  auto bytes = [](auto* p, size_t n) { return std::span<char>(reinterpret_cast<char*>(p), n); };
  if (h.isRun(i)) {
    uint16_t runs;
    RZ_RETURN_IF_ERROR(readFull(r, bytes(&runs, 2)));
    RZ_RETURN_IF_ERROR(checkRunCount(runs, count));
    std::vector<interval16> iv(runs);
    RZ_RETURN_IF_ERROR(readFull(r, bytes(iv.data(), 4 * size_t{runs})));
    *len = 2 + 4 * size_t{runs};
    RZ_ASSIGN_OR_RETURN(*out, runsContainer(std::move(iv), count));
    return {};
  }
  if (count <= arrayDefaultMaxSize) {
    std::vector<uint16_t> v(count);
    RZ_RETURN_IF_ERROR(readFull(r, bytes(v.data(), 2 * v.size())));
    RZ_RETURN_IF_ERROR(checkArray(v));
    *len = 2 * v.size();
    *out = std::make_shared<arrayContainer>(std::move(v));
    return {};
  }
  auto bc = std::make_shared<bitmapContainer>(bitmapContainer::uninitialized{});
  RZ_RETURN_IF_ERROR(readFull(r, bytes(bc->mutableWords(), 8 * bitmapWords)));
  RZ_RETURN_IF_ERROR(checkBitmap(bc->words(), count));
  bc->cardinality = count;
  *len = 8 * bitmapWords;
  *out = bc;
  return {};
}

// Replaces the bitmap's content by what was loaded, keeping its copy-on-write switch.
void install(roaringArray& ra, const header& h, std::vector<containerPtr> containers, bool views) {
  ra.keys = h.keys;
  ra.containers = std::move(containers);
  ra.needCopyOnWrite.assign(h.n, views);
}

}  // namespace

uint64_t Bitmap::GetSerializedSizeInBytes() const {
  const roaringArray& ra = highlowcontainer;
  auto n = static_cast<uint64_t>(headerSizeFor(ra.size(), ra.hasRunCompression()));
  for (const containerPtr& c : ra.containers) n += c->serializedSizeInBytes();
  return n;
}

withError<int64_t> Bitmap::WriteTo(io::Writer& w) const {
  const roaringArray& ra = highlowcontainer;
  const int64_t n = ra.size();
  const bool runs = ra.hasRunCompression();
  std::string hdr;
  hdr.reserve(headerSizeFor(n, runs));
  if (runs) {
    put16(hdr, static_cast<uint16_t>(serialCookie));
    put16(hdr, static_cast<uint16_t>(n - 1));
    std::string flags((n + 7) / 8, '\0');
    for (int64_t i = 0; i < n; ++i) {
      if (ra.containers[i]->containerType() == run16Contype) flags[i / 8] |= char(1 << (i % 8));
    }
    hdr += flags;
  } else {
    put32(hdr, serialCookieNoRunContainer);
    put32(hdr, static_cast<uint32_t>(n));
  }
  for (int64_t i = 0; i < n; ++i) {
    put16(hdr, ra.keys[i]);
    put16(hdr, static_cast<uint16_t>(ra.containers[i]->getCardinality() - 1));
  }
  if (!runs || n >= noOffsetThreshold) {
    auto offset = static_cast<uint32_t>(headerSizeFor(n, runs));
    for (const containerPtr& c : ra.containers) {
      put32(hdr, offset);
      offset += static_cast<uint32_t>(c->serializedSizeInBytes());
    }
  }
  if (errors::Error err = w.Write(hdr)) return {0, err};
  int64_t written = static_cast<int64_t>(hdr.size());
  std::string scratch;
  for (const containerPtr& c : ra.containers) {
    if (c->containerType() == bitmapContype && c->getCardinality() <= arrayDefaultMaxSize) {
      return {written,
              errors::Error::New(
                  "refusing to write bitmap container with cardinality of array container")};
    }
    std::string_view p = c->payload(scratch);
    if (errors::Error err = w.Write(p)) return {written, err};
    written += static_cast<int64_t>(p.size());
  }
  return {written, {}};
}

withError<std::string> Bitmap::ToBytes() const {
  stringWriter w;
  auto r = WriteTo(w);
  return {std::move(w.out), r.err};
}

withError<std::string> Bitmap::MarshalBinary() const {
  auto r = ToBytes();
  if (r.err) return {{}, r.err};
  return r;
}

withError<std::string> Bitmap::ToBase64() const {
  auto r = ToBytes();
  return {base64Encode(r.value), r.err};
}

withError<int64_t> Bitmap::ReadFrom(io::Reader& r) {
  roaringArray& ra = highlowcontainer;
  ra.resize(0);
  header h;
  char word[4];
  if (errors::Error err = readFull(r, word)) {
    return {0, errors::Errorf("error in roaringArray.readFrom: could not read initial cookie: {}",
                              err.Text())};
  }
  int64_t pos = 4;
  uint32_t cookie = get32(word);
  if ((cookie & 0xffff) == serialCookie) {
    h.runForm = true;
    h.n = int64_t{cookie >> 16} + 1;
    h.flags.resize((h.n + 7) / 8);
    size_t got = 0;
    if (errors::Error err =
            readFull(r, {reinterpret_cast<char*>(h.flags.data()), h.flags.size()}, &got)) {
      return {4 + static_cast<int64_t>(got),
              errors::Errorf("error in readFrom: could not read the runContainer bit flags of "
                             "length {} bytes: {}",
                             h.flags.size(), err.Text())};
    }
    pos += static_cast<int64_t>(h.flags.size());
  } else if (cookie == serialCookieNoRunContainer) {
    if (errors::Error err = readFull(r, word)) {
      return {0, errors::Errorf("error in roaringArray.readFrom: when reading size, got: {}",
                                err.Text())};
    }
    h.n = get32(word);
    pos = 8;
  } else {
    return {0, errNoSerialCookie};
  }
  if (errors::Error err = checkContainerCount(h.n)) return {0, err};
  std::string buf(4 * h.n, '\0');
  if (errors::Error err = readFull(r, buf)) return {0, err};
  if (errors::Error err = parsePairs(h, buf.data())) return {0, err};
  pos += 4 * h.n;
  if (h.hasOffsets()) {
    // A short read here leaves the stream at its end; the first payload read reports it.
    (void)readFull(r, buf);
    pos += 4 * h.n;
  }
  std::vector<containerPtr> containers(h.n);
  for (int64_t i = 0; i < h.n; ++i) {
    size_t len = 0;
    if (errors::Error err = readContainer(r, h, i, &containers[i], &len)) return {0, err};
    pos += static_cast<int64_t>(len);
  }
  install(ra, h, std::move(containers), false);
  return {pos, {}};
}

errors::Error Bitmap::UnmarshalBinary(std::string_view data) {
  viewReader r(data);
  return ReadFrom(r).err;
}

withError<int64_t> Bitmap::FromBase64(std::string_view text) {
  auto bytes = base64Decode(text);
  if (!bytes.ok()) return {0, bytes.error()};
  viewReader r(*bytes);
  return ReadFrom(r);
}

withError<int64_t> Bitmap::FromBuffer(std::string_view buf) {
  roaringArray& ra = highlowcontainer;
  ra.resize(0);
  const size_t L = buf.size();
  const char* b = buf.data();
  if (L < 8) return {0, errors::Errorf("buffer too small, expecting at least 8 bytes, was {}", L)};
  header h;
  size_t pos;
  uint32_t cookie = get32(b);
  if ((cookie & 0xffff) == serialCookie) {
    h.runForm = true;
    h.n = int64_t{cookie >> 16} + 1;
    size_t end = 4 + (h.n + 7) / 8;
    if (end > L) {
      return {0, errors::Errorf("malformed bitmap, is-run bitmap overruns buffer at {}", end)};
    }
    h.flags.assign(b + 4, b + end);
    pos = end;
  } else if (cookie == serialCookieNoRunContainer) {
    h.n = get32(b + 4);
    pos = 8;
  } else {
    return {0, errNoSerialCookie};
  }
  if (errors::Error err = checkContainerCount(h.n)) return {0, err};
  if (pos + 4 * h.n > L) {
    return {0, errors::Errorf("malfomred bitmap, key-cardinality slice overruns buffer at {}",
                              pos + 4 * h.n)};
  }
  if (errors::Error err = parsePairs(h, b + pos)) return {0, err};
  pos += 4 * h.n;
  if (h.hasOffsets()) pos += 4 * h.n;
  std::vector<containerPtr> containers(h.n);
  for (int64_t i = 0; i < h.n; ++i) {
    size_t len;
    if (h.isRun(i)) {
      if (pos + 2 > L) {
        return {0, errors::Errorf("malformed bitmap, a run count overruns buffer at {}", pos)};
      }
      len = 2 + 4 * size_t{get16(b + pos)};
      if (pos + len > L) {
        return {0, errors::Errorf("malformed bitmap, a run container overruns buffer at {}:{}",
                                  pos + 2, pos + len)};
      }
    } else {
      len = h.counts[i] <= arrayDefaultMaxSize ? 2 * h.counts[i] : 8 * bitmapWords;
      if (pos + len > L) {
        return {0, errors::Errorf("malformed bitmap, {} container overruns buffer at {}",
                                  len == 8 * bitmapWords ? "a bitmap" : "an array", pos + len)};
      }
    }
    if (errors::Error err = viewContainer(h, i, b + pos, &containers[i])) {
      return {0, err};
    }
    pos += len;
  }
  install(ra, h, std::move(containers), true);
  return {static_cast<int64_t>(pos), {}};
}

}  // namespace rivezara::roaring
