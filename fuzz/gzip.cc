// Arbitrary bytes through both gzip readers, against zlib's own gzip decoding as the
// reference: the readers accept exactly what zlib accepts (every member in turn, nothing
// after the last) and give the same bytes; the read-ahead reader gives what the plain one
// gives, failure included, and so does one read-ahead reader kept from input to input,
// whatever the inputs before left in it.
#include <zlib.h>

#include <memory>
#include <string>

#include "fuzz/fuzz.h"
#include "platform/gzip/read_ahead.h"
#include "platform/gzip/reader.h"

using namespace rivezara;

namespace {

struct Outcome {
  bool ok = false;
  std::string error;
  uint64_t length = 0;
  uLong crc = crc32(0, nullptr, 0);

  void Add(const char* p, size_t n) {
    length += n;
    crc = crc32(crc, reinterpret_cast<const Bytef*>(p), static_cast<uInt>(n));
  }
};

Outcome Drain(io::Reader& r) {
  Outcome out;
  char buf[1000];
  for (;;) {
    auto n = r.Read(buf);
    if (!n.ok()) {
      out.error = n.error().Text();
      return out;
    }
    if (*n == 0) break;
    out.Add(buf, *n);
  }
  out.ok = true;
  return out;
}

// zlib's gzip decoding, one member after another until the input is used up.
Outcome Reference(std::string_view in) {
  Outcome out;
  if (in.empty()) return out;
  z_stream zs{};
  if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) std::abort();
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  zs.avail_in = static_cast<uInt>(in.size());
  char buf[4096];
  for (;;) {
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof buf;
    const int rc = inflate(&zs, Z_NO_FLUSH);
    out.Add(buf, sizeof buf - zs.avail_out);
    if (rc == Z_STREAM_END) {
      if (zs.avail_in == 0) {
        out.ok = true;
        break;
      }
      inflateReset(&zs);
    } else if (rc != Z_OK) {
      break;
    }
  }
  inflateEnd(&zs);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view in = fuzz::Bytes(data + 1, size - 1);

  fuzz::PieceReader plain_in(in, data[0]);
  gzip::Reader plain(plain_in);
  const Outcome got = Drain(plain);
  fuzz::Check(!plain.Close(), "reader closes");

  const Outcome want = Reference(in);
  fuzz::Check(got.ok == want.ok, "accepted exactly when zlib accepts");
  if (got.ok) {
    fuzz::Check(got.length == want.length && got.crc == want.crc, "the bytes zlib gives");
  }

  fuzz::PieceReader ahead_in(in, data[0]);
  // Chunks of 1 byte to 32 KiB: tiny ones cost a hand-over per byte, so they are rare.
  auto made = gzip::ReadAheadReader::New(ahead_in, size_t{1} << (data[0] % 16), 2);
  fuzz::Check(made.ok(), "read-ahead reader starts");
  gzip::ReadAheadReader& ahead = **made;
  const Outcome ahead_got = Drain(ahead);
  fuzz::Check(!ahead.Close(), "read-ahead reader closes");
  fuzz::Check(ahead_got.ok == got.ok && ahead_got.error == got.error &&
                  ahead_got.length == got.length && ahead_got.crc == got.crc,
              "read-ahead reader gives what the plain reader gives");

  static const std::unique_ptr<gzip::ReadAheadReader> reused_owned = [] {
    auto r = gzip::ReadAheadReader::New(4096, 2);
    fuzz::Check(r.ok(), "reused read-ahead reader starts");
    return std::move(r).value();
  }();
  gzip::ReadAheadReader& reused = *reused_owned;
  fuzz::PieceReader reused_in(in, data[0]);
  reused.Start(reused_in);
  const Outcome reused_got = Drain(reused);
  reused.End();
  fuzz::Check(reused_got.ok == got.ok && reused_got.error == got.error &&
                  reused_got.length == got.length && reused_got.crc == got.crc,
              "a reused read-ahead reader gives what the plain reader gives");
  return 0;
}
