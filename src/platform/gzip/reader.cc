#include "platform/gzip/reader.h"

#include <zlib.h>

#include "platform/errors/errors.h"

namespace rivezara::gzip {
namespace {

constexpr size_t kInputBuffer = 64 * 1024;

// Header flag bits.
constexpr unsigned kFlagHCRC = 1 << 1, kFlagExtra = 1 << 2, kFlagName = 1 << 3,
                   kFlagComment = 1 << 4, kFlagReserved = 0xE0;

// The input of a Reader that has none yet: empty.
class NoInput : public io::Reader {
 public:
  Result<size_t> Read(std::span<char>) override { return size_t{0}; }
};

io::Reader& Empty() {
  static NoInput empty;
  return empty;
}

}  // namespace

struct Reader::Inflater {
  z_stream zs{};
  Inflater() {
    if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) errors::Panic("gzip: inflate init failed");
  }
  ~Inflater() { inflateEnd(&zs); }
};

Reader::Reader(io::Reader& in)
    : in_(&in),
      buf_(std::make_unique_for_overwrite<unsigned char[]>(kInputBuffer)),
      inflater_(std::make_unique<Inflater>()) {}

Reader::Reader() : Reader(Empty()) {}

Reader::~Reader() = default;

Error Reader::Close() {
  inflater_.reset();
  if (!err_) err_ = Error::New("gzip: read after close");
  return Error();
}

void Reader::Reset(io::Reader& in) {
  in_ = &in;
  if (!inflater_) inflater_ = std::make_unique<Inflater>();
  pos_ = end_ = 0;
  state_ = State::kHeader;
  first_member_ = true;
  crc_ = size_ = 0;
  offset_ = 0;
  err_ = Error();
}

Result<bool> Reader::Fill() {
  if (pos_ < end_) return true;
  RZ_ASSIGN_OR_RETURN(
      size_t n, in_->Read(std::span<char>(reinterpret_cast<char*>(buf_.get()), kInputBuffer)));
  pos_ = 0;
  end_ = n;
  return n > 0;
}

Result<unsigned char> Reader::NextByte() {
  RZ_ASSIGN_OR_RETURN(bool more, Fill());
  if (!more) return io::ErrUnexpectedEOF;
  ++offset_;
  return buf_[pos_++];
}

Error Reader::ReadHeader() {
  // A clean end of input where a member could begin ends the stream, except before the
  // first member.
  RZ_ASSIGN_OR_RETURN(bool more, Fill());
  if (!more) {
    if (first_member_) return io::ErrEOF;
    state_ = State::kEnd;
    return Error();
  }
  unsigned char h[10];
  uLong hcrc = crc32(0, nullptr, 0);
  auto next = [&]() -> Result<unsigned char> {
    RZ_ASSIGN_OR_RETURN(unsigned char c, NextByte());
    hcrc = crc32(hcrc, &c, 1);
    return c;
  };
  // The fixed part is checked as it arrives, so that short input that is not gzip at all
  // is reported as such rather than as truncated.
  for (size_t i = 0; i < sizeof h; ++i) {
    RZ_ASSIGN_OR_RETURN(h[i], next());
    if ((i == 0 && h[0] != 0x1f) || (i == 1 && h[1] != 0x8b) || (i == 2 && h[2] != 8) ||
        (i == 3 && (h[3] & kFlagReserved) != 0)) {
      return ErrHeader;
    }
  }
  unsigned flags = h[3];
  if (flags & kFlagExtra) {
    RZ_ASSIGN_OR_RETURN(unsigned char lo, next());
    RZ_ASSIGN_OR_RETURN(unsigned char hi, next());
    for (unsigned n = lo | hi << 8; n > 0; --n) {
      RZ_RETURN_IF_ERROR(next().error());
    }
  }
  for (unsigned flag : {kFlagName, kFlagComment}) {
    if (!(flags & flag)) continue;
    for (;;) {
      RZ_ASSIGN_OR_RETURN(unsigned char c, next());
      if (c == 0) break;
    }
  }
  if (flags & kFlagHCRC) {
    uint32_t want = static_cast<uint32_t>(hcrc) & 0xffff;
    RZ_ASSIGN_OR_RETURN(unsigned char lo, NextByte());
    RZ_ASSIGN_OR_RETURN(unsigned char hi, NextByte());
    if ((static_cast<uint32_t>(lo) | static_cast<uint32_t>(hi) << 8) != want) return ErrHeader;
  }
  if (inflateReset(&inflater_->zs) != Z_OK) errors::Panic("gzip: inflate reset failed");
  crc_ = size_ = 0;
  first_member_ = false;
  state_ = State::kBody;
  return Error();
}

Error Reader::ReadTrailer() {
  uint32_t v[2] = {0, 0};
  for (uint32_t& word : v) {
    for (int i = 0; i < 4; ++i) {
      RZ_ASSIGN_OR_RETURN(unsigned char c, NextByte());
      word |= static_cast<uint32_t>(c) << (8 * i);
    }
  }
  if (v[0] != crc_ || v[1] != size_) return ErrChecksum;
  state_ = State::kHeader;
  return Error();
}

Result<size_t> Reader::Inflate(std::span<char> buf) {
  // zlib counts output space in 32 bits: a larger buffer is filled no further than that,
  // and every count below is taken against the part actually offered.
  if (buf.size() > UINT32_MAX) buf = buf.first(UINT32_MAX);
  z_stream& zs = inflater_->zs;
  zs.next_out = reinterpret_cast<Bytef*>(buf.data());
  zs.avail_out = static_cast<uInt>(buf.size());
  // The bytes decoded before a failure are given first; the failure comes with the next call.
  Error failed;
  while (zs.avail_out > 0) {
    RZ_ASSIGN_OR_RETURN(bool more, Fill());
    // At the end of the input the decoder may still hold output for bytes it has consumed.
    zs.next_in = buf_.get() + pos_;
    zs.avail_in = static_cast<uInt>(end_ - pos_);
    int rc = inflate(&zs, Z_NO_FLUSH);
    size_t used = (end_ - pos_) - zs.avail_in;
    pos_ += used;
    offset_ += used;
    if (rc == Z_STREAM_END) {
      state_ = State::kTrailer;
      break;
    }
    if (!more && rc == Z_BUF_ERROR) {
      failed = io::ErrUnexpectedEOF;
      break;
    }
    if (rc != Z_OK) {
      failed =
          Error::Wrap(fmt::format("flate: corrupt input before offset {}", offset_), ErrCorrupt);
      break;
    }
    // Stop once some output exists rather than waiting for more input.
    if (zs.avail_out < buf.size() && pos_ == end_) break;
  }
  size_t n = buf.size() - zs.avail_out;
  crc_ = static_cast<uint32_t>(
      crc32(crc_, reinterpret_cast<const Bytef*>(buf.data()), static_cast<uInt>(n)));
  size_ += static_cast<uint32_t>(n);
  if (failed) {
    if (n == 0) return failed;
    err_ = failed;
  }
  return n;
}

Result<size_t> Reader::Read(std::span<char> buf) {
  if (err_) return err_;
  if (buf.empty()) return size_t{0};
  for (;;) {
    Error e;
    switch (state_) {
      case State::kEnd:
        return size_t{0};
      case State::kHeader:
        e = ReadHeader();
        break;
      case State::kTrailer:
        e = ReadTrailer();
        break;
      case State::kBody: {
        Result<size_t> n = Inflate(buf);
        if (!n.ok()) {
          e = n.error();
        } else if (*n > 0) {
          return n;
        }
        break;
      }
    }
    if (e) {
      err_ = e;
      return e;
    }
  }
}

}  // namespace rivezara::gzip
