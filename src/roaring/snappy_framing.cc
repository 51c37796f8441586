/*
 * Turns a byte stream into checksummed Snappy chunks and back. The writer sends the identifier
 * once, then builds each block's chunk in the reused chunk_ and passes it on whole. The reader
 * serves bytes from data_ and, when they run out, has nextChunk pull chunks until one yields data
 * or the source ends. Each side uses started_ to track whether the identifier has passed.
 */
#include "roaring/snappy_framing.h"

#include <fmt/format.h>
#include <snappy.h>

#include <cstring>

#include "roaring/byteio.h"
#include "roaring/crc32c.h"

namespace rivezara::roaring {

namespace {

// The length is explicit because the identifier holds zero bytes, where a view built from the bare
// literal would stop.
constexpr std::string_view streamIdentifier("\xff\x06\x00\x00sNaPpY", 10);
constexpr size_t maxBlock = 65536;
constexpr uint8_t chunkCompressed = 0x00, chunkUncompressed = 0x01, chunkStreamIdentifier = 0xff;

// len counts the 4 checksum bytes plus the data and must fit in 24 bits. A full stored block has
// len 65540, or 0x010004, giving length bytes 04 00 01.
void putHeader(std::string& s, uint8_t type, size_t len, uint32_t crc) {
  char h[8] = {static_cast<char>(type), static_cast<char>(len), static_cast<char>(len >> 8),
               static_cast<char>(len >> 16)};
  std::memcpy(h + 4, &crc, 4);
  s.append(h, 8);
}

errors::Error corrupt(std::string_view why) {
  return errors::Error::New(fmt::format("snappy framing: corrupt input: {}", why));
}

}  // namespace

errors::Error framedWriter::Write(std::string_view data) {
  if (!started_) {
    RZ_RETURN_IF_ERROR(out_.Write(streamIdentifier));
    started_ = true;
  }
  while (!data.empty()) {
    std::string_view block = data.substr(0, maxBlock);
    data.remove_prefix(block.size());
    chunk_.resize(8 + snappy::MaxCompressedLength(block.size()));
    size_t clen = 0;
    // Compresses 8 bytes in, leaving a gap for the header, which needs clen and so is filled in
    // afterwards.
    snappy::RawCompress(block.data(), block.size(), chunk_.data() + 8, &clen);
    uint32_t crc = maskedCrc32c(block);
    std::string head;
    // A 65536-byte block goes out compressed at up to 57344 bytes; a 1-byte block has a limit of 0
    // and is stored.
    if (clen <= block.size() * 7 / 8) {
      putHeader(head, chunkCompressed, clen + 4, crc);
      std::memcpy(chunk_.data(), head.data(), 8);
      chunk_.resize(8 + clen);
    } else {
      putHeader(head, chunkUncompressed, block.size() + 4, crc);
      chunk_.assign(head);
      chunk_.append(block);
    }
    RZ_RETURN_IF_ERROR(out_.Write(chunk_));
  }
  return {};
}

errors::Error framedReader::nextChunk() {
  data_.clear();
  pos_ = 0;
  // A chunk without data must not end the loop, since Read reports the end as 0 bytes.
  while (data_.empty()) {
    char h[4];
    if (errors::Error err = readFull(in_, h)) {
      // EOF here falls between chunks and is a normal end, even before any identifier.
      if (err.Is(io::ErrEOF)) {
        done_ = true;
        return {};
      }
      return err;
    }
    auto type = static_cast<uint8_t>(h[0]);
    size_t len = static_cast<uint8_t>(h[1]) | size_t{static_cast<uint8_t>(h[2])} << 8 |
                 size_t{static_cast<uint8_t>(h[3])} << 16;
    if (!started_ && type != chunkStreamIdentifier) return corrupt("missing stream identifier");
    size_t limit = type == chunkCompressed     ? 4 + snappy::MaxCompressedLength(maxBlock)
                   : type == chunkUncompressed ? 4 + maxBlock
                                               : 65536;
    if (type >= 0x02 && type <= 0x7f) return corrupt(fmt::format("reserved chunk type {}", type));
    if (len > limit) return corrupt(fmt::format("chunk of {} bytes", len));
    raw_.resize(len);
    if (errors::Error err = readFull(in_, raw_)) {
      return err.Is(io::ErrEOF) ? io::ErrUnexpectedEOF : err;
    }
    if (type == chunkStreamIdentifier) {
      if (std::string_view(raw_) != streamIdentifier.substr(4)) {
        return corrupt("bad stream identifier");
      }
      started_ = true;
      continue;
    }
    // The body is already read, so the source stands at the next header.
    if (type >= 0x80) continue;  // skippable chunks and padding (0xfe)
    if (len < 4) return corrupt("chunk too short for its checksum");
    uint32_t want;
    std::memcpy(&want, raw_.data(), 4);
    std::string_view body(raw_.data() + 4, len - 4);
    if (type == chunkCompressed) {
      size_t ulen = 0;
      // ulen is claimed by the compressed data itself, so it is bounded before data_ grows to it.
      if (!snappy::GetUncompressedLength(body.data(), body.size(), &ulen) || ulen > maxBlock) {
        return corrupt("bad compressed length");
      }
      data_.resize(ulen);
      if (!snappy::RawUncompress(body.data(), body.size(), data_.data())) {
        return corrupt("chunk does not decompress");
      }
    } else {
      data_.assign(body);
    }
    if (maskedCrc32c(data_) != want) return corrupt("checksum mismatch");
    if (data_.empty()) continue;
  }
  return {};
}

errors::Result<size_t> framedReader::Read(std::span<char> buf) {
  if (buf.empty()) return size_t{0};
  if (pos_ == data_.size()) {
    if (done_) return size_t{0};
    RZ_RETURN_IF_ERROR(nextChunk());
    if (done_) return size_t{0};
  }
  size_t n = std::min(buf.size(), data_.size() - pos_);
  std::memcpy(buf.data(), data_.data() + pos_, n);
  pos_ += n;
  return n;
}

}  // namespace rivezara::roaring
