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
// Both readers check what they load in one pass (keys strictly ascending, and each payload
// as roaring/loader.h describes) and leave the bitmap empty on failure. The containers of
// one stream live in one arena. The writer gathers its writes into large blocks.
#include <fmt/format.h>

#include <bit>
#include <cstring>
#include <span>

#include "roaring/arena.h"
#include "roaring/base64.h"
#include "roaring/bitmap.h"
#include "roaring/byteio.h"
#include "roaring/kinds.h"
#include "roaring/loader.h"

namespace rivezara::roaring {

static_assert(std::endian::native == std::endian::little,
              "payloads are used in place and need a little-endian host");

namespace {

constexpr uint32_t serialCookieNoRunContainer = 12346;
constexpr uint32_t serialCookie = 12347;
constexpr int64_t noOffsetThreshold = 4;
constexpr size_t bitmapBytes = 8 * bitmapWords;
// The writer gathers small writes into blocks of this size; the stream reader reads up to
// this much at a time, and checks it while it is still in cache.
constexpr size_t batchBytes = size_t{32} << 10;
// Payloads this large are written straight from the container, not copied first.
constexpr size_t directBytes = 512;
// Estimated arena bytes of one container's record (count block and container object).
constexpr size_t recordBytes = 112;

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
char* put16(char* p, uint16_t v) {
  std::memcpy(p, &v, 2);
  return p + 2;
}
char* put32(char* p, uint32_t v) {
  std::memcpy(p, &v, 4);
  return p + 4;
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
  // Payload bytes of a container that is not a run container.
  size_t fixedSize(int64_t i) const {
    return counts[i] <= arrayDefaultMaxSize ? 2 * counts[i] : bitmapBytes;
  }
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

errors::Error checkContainerCount(int64_t n) {
  if (n > 65536) {
    return errors::Error::New("It is logically impossible to have more than (1<<16) containers.");
  }
  return {};
}

// Container i from its payload at p, aligned for its elements.
errors::Error loadStored(arena* a, const header& h, int64_t i, const char* p, size_t runs,
                         payloadHome home, containerPtr* out) {
  int64_t count = h.counts[i];
  if (h.isRun(i)) {
    return loadRuns(a, reinterpret_cast<const interval16*>(p), runs, count, home, out);
  }
  if (count <= arrayDefaultMaxSize) {
    return loadArray(a, reinterpret_cast<const uint16_t*>(p), count, home, out);
  }
  return loadBitmap(a, reinterpret_cast<const uint64_t*>(p), count, home, out);
}

// Replaces the bitmap's content by what was loaded, keeping its copy-on-write switch.
void install(roaringArray& ra, header& h, std::vector<containerPtr> containers, bool views) {
  ra.keys = std::move(h.keys);
  ra.containers = std::move(containers);
  ra.needCopyOnWrite.assign(h.n, views);
}

// Gathers a stream into few large writes. Bytes count as written once their write has
// succeeded.
class stagedWriter {
 public:
  explicit stagedWriter(io::Writer& w) : w_(w) { buf_.reserve(batchBytes); }
  errors::Error put(std::string_view p) {
    if (buf_.size() + p.size() > batchBytes || p.size() >= directBytes) {
      RZ_RETURN_IF_ERROR(flush());
    }
    if (p.size() >= directBytes) return write(p);
    buf_.append(p);
    return {};
  }
  errors::Error flush() {
    errors::Error err = write(buf_);
    buf_.clear();
    return err;
  }
  int64_t written() const { return written_; }

 private:
  errors::Error write(std::string_view p) {
    if (p.empty()) return {};
    RZ_RETURN_IF_ERROR(w_.Write(p));
    written_ += static_cast<int64_t>(p.size());
    return {};
  }
  io::Writer& w_;
  std::string buf_;
  int64_t written_ = 0;
};

// The error a read of its own would have met for a part of a larger read that began
// `partStart` bytes into it, `got` bytes having arrived: the end of the stream is io::ErrEOF
// right at the part's start and io::ErrUnexpectedEOF inside it; other errors pass unchanged.
errors::Error partError(const errors::Error& err, size_t got, size_t partStart) {
  if (!err.Is(io::ErrEOF) && !err.Is(io::ErrUnexpectedEOF)) return err;
  return got == partStart ? io::ErrEOF : io::ErrUnexpectedEOF;
}

// The stream reader's payload section: payloads go straight into the arena, as many
// containers per read as fit in a batch, and each container is checked and made right
// after its read, while its payload is still in cache.
class payloadReader {
 public:
  payloadReader(io::Reader& r, const header& h, arena* a)
      : r_(r), h_(h), a_(a), at_(h.n), runs_(h.n), containers_(h.n) {}

  // Reads every payload; *bytes is their size.
  errors::Error run(int64_t* bytes) {
    for (int64_t i = 0; i < h_.n; ++i) {
      if (h_.isRun(i)) {
        // The run count decides the payload's size: read up to it.
        RZ_ASSIGN_OR_RETURN(char* p, place(i, 2, 2));
        RZ_RETURN_IF_ERROR(read(i));
        size_t r = get16(p);
        RZ_RETURN_IF_ERROR(checkRunCount(r, h_.counts[i]));
        RZ_ASSIGN_OR_RETURN(at_[i], place(i, 4 * r, alignof(interval16)));
        runs_[i] = r;
        *bytes += static_cast<int64_t>(2 + 4 * r);
      } else {
        size_t len = h_.fixedSize(i);
        RZ_ASSIGN_OR_RETURN(at_[i], place(i, len, len == bitmapBytes ? 8 : 2));
        *bytes += static_cast<int64_t>(len);
      }
      if (static_cast<size_t>(end_ - start_) >= batchBytes) RZ_RETURN_IF_ERROR(read(i + 1));
    }
    return read(h_.n);
  }

  std::vector<containerPtr>& containers() { return containers_; }

 private:
  // Room for len bytes of container i, read together with the pending bytes when it lies
  // right after them.
  errors::Result<char*> place(int64_t i, size_t len, size_t align) {
    char* p = a_->payload(len, align);
    if (p != end_) {
      RZ_RETURN_IF_ERROR(read(i));
      start_ = p;
    }
    parts_.push_back(static_cast<size_t>(p - start_));
    end_ = p + len;
    return p;
  }

  // Reads the pending bytes, then makes the containers before `complete`.
  errors::Error read(int64_t complete) {
    size_t got = 0;
    std::span<char> pending(start_, end_);
    if (errors::Error err = readFull(r_, pending, &got)) {
      size_t part = 0;
      for (size_t s : parts_) {
        if (s <= got) part = s;
      }
      return partError(err, got, part);
    }
    parts_.clear();
    start_ = end_;
    for (; made_ < complete; ++made_) {
      RZ_RETURN_IF_ERROR(loadStored(a_, h_, made_, at_[made_], runs_[made_], payloadHome::placed,
                                    &containers_[made_]));
    }
    return {};
  }

  io::Reader& r_;
  const header& h_;
  arena* a_;
  std::vector<const char*> at_;
  std::vector<size_t> runs_;
  std::vector<containerPtr> containers_;
  char* start_ = nullptr;
  char* end_ = nullptr;
  std::vector<size_t> parts_;  // where the pending parts begin, from start_
  int64_t made_ = 0;
};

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
  std::string hdr(headerSizeFor(n, runs), '\0');
  char* flags = hdr.data() + 4;
  char* pairs = hdr.data() + (runs ? 4 + (n + 7) / 8 : 8);
  char* offsets = !runs || n >= noOffsetThreshold ? pairs + 4 * n : nullptr;
  if (runs) {
    put16(put16(hdr.data(), static_cast<uint16_t>(serialCookie)), static_cast<uint16_t>(n - 1));
  } else {
    put32(put32(hdr.data(), serialCookieNoRunContainer), static_cast<uint32_t>(n));
  }
  // Flags, pairs and offsets in one pass over the containers.
  auto offset = static_cast<uint32_t>(hdr.size());
  for (int64_t i = 0; i < n; ++i) {
    const container& c = *ra.containers[i];
    if (runs && c.containerType() == run16Contype) flags[i / 8] |= char(1 << (i % 8));
    pairs = put16(put16(pairs, ra.keys[i]), static_cast<uint16_t>(c.getCardinality() - 1));
    if (offsets != nullptr) {
      offsets = put32(offsets, offset);
      offset += static_cast<uint32_t>(c.serializedSizeInBytes());
    }
  }
  stagedWriter out(w);
  if (errors::Error err = out.put(hdr)) return {0, err};
  std::string scratch;
  for (const containerPtr& c : ra.containers) {
    if (c->containerType() == bitmapContype && c->getCardinality() <= arrayDefaultMaxSize) {
      errors::Error err = out.flush();
      return {out.written(),
              err ? err
                  : errors::Error::New(
                        "refusing to write bitmap container with cardinality of array container")};
    }
    if (errors::Error err = out.put(c->payload(scratch))) return {out.written(), err};
  }
  errors::Error err = out.flush();
  return {out.written(), err};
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
  // The pairs and the offsets in one read. A short read of the offsets leaves the stream at
  // its end, and the first payload read reports it.
  std::string buf((h.hasOffsets() ? 8 : 4) * h.n, '\0');
  size_t got = 0;
  errors::Error err = readFull(r, buf, &got);
  if (got < 4 * static_cast<size_t>(h.n)) return {0, partError(err, got, 0)};
  if (errors::Error bad = parsePairs(h, buf.data())) return {0, bad};
  pos += static_cast<int64_t>(buf.size());

  // The arena expects the fixed payloads with the padding that aligns bitmap words, and
  // one short run per run container.
  size_t expected = 0;
  for (int64_t i = 0; i < h.n; ++i) {
    size_t len = h.isRun(i) ? 6 : h.fixedSize(i);
    expected += len == bitmapBytes ? len + 6 : len;
  }
  arenaRef a(recordBytes * h.n, expected);
  payloadReader payloads(r, h, a.get());
  if (errors::Error bad = payloads.run(&pos)) return {0, bad};
  install(ra, h, std::move(payloads.containers()), false);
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
  arenaRef a(recordBytes * h.n, 0);
  std::vector<containerPtr> containers(h.n);
  for (int64_t i = 0; i < h.n; ++i) {
    size_t len, runs = 0, skip = 0, align;
    if (h.isRun(i)) {
      if (pos + 2 > L) {
        return {0, errors::Errorf("malformed bitmap, a run count overruns buffer at {}", pos)};
      }
      runs = get16(b + pos);
      skip = 2;
      len = 4 * runs;
      align = alignof(interval16);
      if (pos + 2 + len > L) {
        return {0, errors::Errorf("malformed bitmap, a run container overruns buffer at {}:{}",
                                  pos + 2, pos + 2 + len)};
      }
      if (errors::Error err = checkRunCount(runs, h.counts[i])) return {0, err};
    } else {
      len = h.fixedSize(i);
      align = len == bitmapBytes ? 8 : 2;
      if (pos + len > L) {
        return {0, errors::Errorf("malformed bitmap, {} container overruns buffer at {}",
                                  len == bitmapBytes ? "a bitmap" : "an array", pos + len)};
      }
    }
    // A payload misaligned for its elements is copied into the arena.
    const char* p = b + pos + skip;
    payloadHome home = payloadHome::borrowed;
    if ((reinterpret_cast<uintptr_t>(p) & (align - 1)) != 0) {
      char* copy = a->payload(len, align);
      std::memcpy(copy, p, len);
      p = copy;
      home = payloadHome::placed;
    }
    if (errors::Error err = loadStored(a.get(), h, i, p, runs, home, &containers[i])) {
      return {0, err};
    }
    pos += skip + len;
  }
  install(ra, h, std::move(containers), true);
  return {static_cast<int64_t>(pos), {}};
}

}  // namespace rivezara::roaring
