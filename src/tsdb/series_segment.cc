/*
 * Keeps one segment of an append-only series log: a header, then insert and tombstone entries,
 * then zeros up to a fixed size. Reads go through a memory mapping of the file, while appends go
 * through a buffered writer on a separate descriptor, so an entry shows up in reads only after a
 * flush. Open maps the file, a walk finds where the entries end, and InitForWrite must then run
 * before anything can be appended. The walk for checking accepts an entry cut short at the very
 * end, which InitForWrite wipes, and reports other undecodable bytes as damage. Free functions
 * create, list, clone and search segments.
 */
#include "tsdb/series_segment.h"

#include <fcntl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "models/series_key.h"
#include "pkg/binaryutil/binaryutil.h"
#include "pkg/mmap/mmap.h"
#include "platform/io/fd.h"
#include "platform/os/dir.h"
#include "tsdb/errors.h"

namespace rivezara::tsdb {

namespace bu = pkg::binaryutil;

namespace {

// With the first byte zero, comparing each byte with its successor carries the zero to the end.
// For a single byte the compare has length 0 and succeeds.
bool AllZero(std::string_view b) {
  return b.empty() || (b[0] == 0 && std::memcmp(b.data(), b.data() + 1, b.size() - 1) == 0);
}

// How far from its start an entry that a write cut short may reach: its header, then its
// key as far as the key's size says, or the longest size varint when the size itself was
// cut. 0 when it claims bytes past the end of `data`, which no write does. The flag is 1
// or 2.
size_t TornEntryReach(std::string_view data) {
  if (data.size() < SeriesEntryHeaderSize) return 0;
  if (data[0] == SeriesEntryTombstoneFlag) return SeriesEntryHeaderSize;
  const std::string_view key = data.substr(SeriesEntryHeaderSize);
  const bu::Uvarint r = bu::ReadUvarint(key);
  if (r.length == 0) {
    return std::min<size_t>(data.size(), SeriesEntryHeaderSize + bu::kMaxVarintLen64);
  }
  // Subtracting keeps a huge size from overflowing a sum. With 20 bytes left and a one-byte
  // varint, a size of 30 exceeds 19 and gives 0, while 10 reaches 11 bytes past the header.
  if (r.value > key.size() - r.length) return 0;
  return SeriesEntryHeaderSize + r.length + r.value;
}

}  // namespace

// Doubles with each id up to a cap: id 0 gives 4 MiB, id 1 gives 8 MiB, and ids from 6 on give 256
// MiB.
uint32_t SeriesSegmentSize(uint16_t id) { return uint32_t{1} << std::min(22 + int{id}, 28); }

Error SeriesSegmentHeader::WriteTo(io::Writer& w) const {
  char b[SeriesSegmentHeaderSize];
  SeriesSegmentMagic.copy(b, SeriesSegmentMagic.size());
  b[4] = static_cast<char>(Version);
  return w.Write(std::string_view(b, sizeof b));
}

Result<SeriesSegmentHeader> ReadSeriesSegmentHeader(std::string_view data) {
  if (data.empty()) return io::ErrEOF;
  if (data.size() < SeriesSegmentMagic.size()) return io::ErrUnexpectedEOF;
  if (data.substr(0, SeriesSegmentMagic.size()) != SeriesSegmentMagic) {
    return ErrInvalidSeriesSegment;
  }
  if (data.size() == SeriesSegmentMagic.size()) return io::ErrEOF;
  return SeriesSegmentHeader{static_cast<uint8_t>(data[4])};
}

// A flag of 0 in the result means that no entry starts here, be it padding, a short buffer, an id
// of 0 or a bad key; the walks stop on it. The key includes its own size prefix and points into
// data, so it lives only as long as the mapping.
SeriesEntry ReadSeriesEntry(std::string_view data) {
  if (data.size() < SeriesEntryHeaderSize) return {};
  const auto flag = static_cast<uint8_t>(data[0]);
  const uint64_t id = bu::BigEndian64(data.data() + 1);
  if (!IsValidSeriesEntryFlag(flag) || id == 0) return {};
  if (flag == SeriesEntryTombstoneFlag) return {flag, id, {}, SeriesEntryHeaderSize};
  const std::string_view key = models::ReadSeriesKey(data.substr(SeriesEntryHeaderSize)).key;
  if (!models::IsValidSeriesKey(key)) return {};
  return {flag, id, key, static_cast<uint32_t>(SeriesEntryHeaderSize + key.size())};
}

// The key must not point into dst, since the resize may move the buffer. A tombstone is written
// without its key.
void AppendSeriesEntry(std::string& dst, uint8_t flag, uint64_t id, std::string_view key) {
  if (flag != SeriesEntryInsertFlag) key = {};
  const size_t old = dst.size();
  dst.resize(old + SeriesEntryHeaderSize + key.size());
  char* p = dst.data() + old;
  p[0] = static_cast<char>(flag);
  bu::PutBigEndian64(p + 1, id);
  if (!key.empty()) std::memcpy(p + SeriesEntryHeaderSize, key.data(), key.size());
}

// The writer refers to the file object, which stays at its address because only the pointer to it
// moves. Emptying the other's data_ keeps it from reading a mapping it no longer owns.
SeriesSegment::SeriesSegment(SeriesSegment&& other) noexcept
    : id_(other.id_),
      path_(std::move(other.path_)),
      mapping_(std::move(other.mapping_)),
      data_(std::exchange(other.data_, {})),
      file_(std::move(other.file_)),
      w_(std::move(other.w_)),
      size_(other.size_) {}

SeriesSegment& SeriesSegment::operator=(SeriesSegment&& other) noexcept {
  if (this != &other) {
    (void)Close();  // flushes what this segment still buffers
    id_ = other.id_;
    path_ = std::move(other.path_);
    mapping_ = std::move(other.mapping_);
    data_ = std::exchange(other.data_, {});
    file_ = std::move(other.file_);
    w_ = std::move(other.w_);
    size_ = other.size_;
  }
  return *this;
}

SeriesSegment::~SeriesSegment() { (void)Close(); }

// Maps the full segment size even when the file is shorter. A bad header closes the segment again,
// so a failed Open leaves nothing mapped.
Error SeriesSegment::Open() {
  Result<os::Mapping> m = pkg::mmap::Map(path_, SeriesSegmentSize(id_));
  if (!m.ok()) return m.error();
  mapping_ = std::move(*m);
  data_ = mapping_.data();
  Error err;
  if (Result<SeriesSegmentHeader> h = ReadSeriesSegmentHeader(data_); !h.ok()) {
    err = h.error();
  } else if (h->Version != SeriesSegmentVersion) {
    err = ErrInvalidSeriesSegmentVersion;
  }
  if (err) (void)Close();
  return err;
}

// Stops at padding and at damage alike; CheckEntries is the walk that tells them apart.
uint32_t SeriesSegment::EndOfEntries() const {
  uint32_t pos = SeriesSegmentHeaderSize;
  while (pos < data_.size()) {
    const SeriesEntry e = ReadSeriesEntry(data_.substr(pos));
    if (e.flag == 0) break;
    pos += e.size;
  }
  return pos;
}

Error SeriesSegment::ZeroTail(os::File& f) const {
  RZ_ASSIGN_OR_RETURN(const os::FileInfo info, f.Stat());
  if (info.size > size_) {
    // Bytes of a cut entry left behind size_ could follow a shorter new entry and be read as part
    // of the log, so everything from size_ on becomes zero. The file keeps its length, which the
    // mapping relies on.
    const off_t len = info.size - size_;
    if (::fallocate(f.Fd(), FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, size_, len) != 0) {
      if (errno != EOPNOTSUPP) return io::PathError("fallocate", path_, errno);
      // No holes on this file system: cutting the file and growing it back zeroes the tail
      // as well. Nothing reads the mapping meanwhile, as the owner holds the segment alone.
      RZ_RETURN_IF_ERROR(f.Truncate(size_));
      RZ_RETURN_IF_ERROR(f.Truncate(info.size));
    }
  }
  return f.Sync();
}

// Files from CompactToPath arrive here short, as they end with their last entry. Views taken
// before the remapping, clones included, still point at the old mapping.
Error SeriesSegment::GrowToFullSize(os::File& f) {
  RZ_ASSIGN_OR_RETURN(const os::FileInfo info, f.Stat());
  const uint32_t full = SeriesSegmentSize(id_);
  if (info.size >= full) return Error();
  // The mapping reads zeros past the end of a shorter file, and appends there would never
  // show through it: the file gets its full size and is mapped again, file-backed throughout.
  RZ_RETURN_IF_ERROR(f.Truncate(full));
  RZ_ASSIGN_OR_RETURN(os::Mapping m, pkg::mmap::Map(path_, full));
  mapping_ = std::move(m);
  data_ = mapping_.data();
  return Error();
}

// Walks until an entry fails to decode or checkID refuses its id, then lets Damage judge what
// stopped it. The tally, when given, gets only the entries accepted before that point.
Result<SeriesSegment::Check> SeriesSegment::CheckEntries(const IDCheck& checkID,
                                                         SeriesLogTally* tally) const {
  Check c{SeriesSegmentHeaderSize, 0};
  SeriesEntry e;
  uint32_t last = 0;  // the last entry that decoded, when it is an insert ending in a zero
  while (c.end < data_.size()) {
    e = ReadSeriesEntry(data_.substr(c.end));
    if (e.flag == 0 || checkID(e.id)) break;
    if (e.flag == SeriesEntryInsertFlag) c.maxSeriesID = std::max(c.maxSeriesID, e.id);
    if (tally != nullptr) tally->Add(e.flag, e.id, JoinSeriesOffset(id_, c.end));
    // The file is zero-filled, so a key that lost its last bytes can still decode, with zeros in
    // their place. Such an insert is remembered by position; 0 can mean none, because the header
    // lies there.
    last = e.flag == SeriesEntryInsertFlag && e.key.back() == 0 ? c.end : 0;
    c.end += e.size;
  }
  // Only at the padding is that entry the one a write may have cut short.
  const bool padding = c.end >= data_.size() || data_[c.end] == 0;
  if (padding) c.zeroEndedInsert = last;
  if (c.end >= data_.size()) return c;
  RZ_ASSIGN_OR_RETURN(const std::string damage, Damage(c.end, e, checkID));
  if (damage.empty()) return c;
  return Error::Wrap(fmt::format("{}: {}: damaged entry at offset {}: {}",
                                 ErrInvalidSeriesSegment.Text(), path_, c.end, damage),
                     ErrInvalidSeriesSegment);
}

// An empty string means the log simply ends at pos, in padding or in a cut entry. A text describes
// damage, and an Error means the file could not be examined.
Result<std::string> SeriesSegment::Damage(uint32_t pos, const SeriesEntry& e,
                                          const IDCheck& checkID) const {
  const std::string_view rest = data_.substr(pos);
  const auto flag = static_cast<uint8_t>(rest[0]);
  if (flag != 0 && !IsValidSeriesEntryFlag(flag)) return fmt::format("unknown entry flag {}", flag);
  // The key of a whole insert was written after its id: the id was not cut.
  if (e.flag == SeriesEntryInsertFlag) return checkID(e.id).Text();
  size_t reach = 1;  // a zero flag: the padding starts here
  if (flag != 0) {
    reach = TornEntryReach(rest);
    if (reach == 0) return std::string("the entry runs past the end of the segment");
  }
  if (flag == SeriesEntryInsertFlag) {
    std::string_view written = rest.substr(0, reach);
    // Trailing zeros may be bytes that never arrived, so only the part up to the last non-zero
    // byte counts as written. If that passes the header, the id before it is complete and can be
    // checked.
    written = written.substr(0, written.find_last_not_of('\0') + 1);
    if (written.size() > SeriesEntryHeaderSize) {  // the id is whole, the key was cut
      if (Error refused = checkID(bu::BigEndian64(rest.data() + 1))) return refused.Text();
      if (!models::IsSeriesKeyPrefix(written.substr(SeriesEntryHeaderSize))) {
        return std::string("an entry whose key does not decode");
      }
    }
  }
  // A cut entry is the last thing written, so a non-zero byte beyond its reach rules that
  // explanation out.
  RZ_ASSIGN_OR_RETURN(const bool torn, ZeroFrom(uint64_t{pos} + reach));
  if (torn) return std::string();
  if (e.flag == SeriesEntryTombstoneFlag) return checkID(e.id).Text();
  return std::string(flag == 0 ? "non-zero bytes after the end of the entries"
                               : "an entry that does not decode, followed by other bytes");
}

Result<bool> SeriesSegment::ZeroFrom(uint64_t pos) const {
  RZ_ASSIGN_OR_RETURN(os::File f, os::File::OpenFile(path_, O_RDONLY, 0));
  RZ_ASSIGN_OR_RETURN(const os::FileInfo info, f.Stat());
  const uint64_t end = std::min<uint64_t>(info.size, data_.size());
  while (pos < end) {
    // Only the file's data extents can hold anything but zeros: a new or repaired segment
    // is mostly a hole, which is not worth reading through the mapping.
    off_t from = ::lseek(f.Fd(), static_cast<off_t>(pos), SEEK_DATA);
    // ENXIO means no data from pos to the end of the file, so the rest is a hole and reads as
    // zeros.
    if (from < 0 && errno == ENXIO) break;
    if (from < 0) from = static_cast<off_t>(pos);  // no extents known: read it all
    if (static_cast<uint64_t>(from) >= end) break;
    off_t to = ::lseek(f.Fd(), from, SEEK_HOLE);
    if (to < 0 || static_cast<uint64_t>(to) > end) to = static_cast<off_t>(end);
    if (!AllZero(data_.substr(from, to - from))) return false;
    pos = static_cast<uint64_t>(to);
  }
  RZ_RETURN_IF_ERROR(f.Close());
  return true;
}

// Flushes first, so that the walk through the mapping also counts entries that were still
// buffered.
Error SeriesSegment::InitForWrite() {
  RZ_RETURN_IF_ERROR(CloseForWrite());  // what it flushes belongs to the log
  return InitForWrite(EndOfEntries());
}

// Everything from end on is wiped, so end must not lie before the last entry to keep. size_ is set
// first because ZeroTail cuts there, and the writer is made last, so CanWrite stays false if a
// step fails.
Error SeriesSegment::InitForWrite(uint32_t end) {
  RZ_RETURN_IF_ERROR(CloseForWrite());  // a second call starts over from the file
  size_ = end;
  RZ_ASSIGN_OR_RETURN(os::File f, os::File::OpenFile(path_, O_WRONLY | O_CREAT, 0666));
  file_ = std::make_unique<os::File>(std::move(f));
  RZ_RETURN_IF_ERROR(GrowToFullSize(*file_));
  RZ_RETURN_IF_ERROR(ZeroTail(*file_));
  if (Result<int64_t> r = file_->Seek(size_, SEEK_SET); !r.ok()) return r.error();
  w_ = std::make_unique<io::BufferedWriter>(*file_, SeriesSegmentWriteBufferSize);
  return Error();
}

Error SeriesSegment::Close() {
  Error err = CloseForWrite();
  Error unmapped = pkg::mmap::Unmap(mapping_);
  data_ = {};
  return err ? err : unmapped;
}

// The writer is flushed and dropped before the file it refers to. A failed flush still closes the
// file, and its error is the one returned.
Error SeriesSegment::CloseForWrite() {
  Error flushed, closed;
  if (w_) {
    flushed = w_->Flush();
    w_.reset();
  }
  if (file_) {
    closed = file_->Close();
    file_.reset();
  }
  return flushed ? flushed : closed;
}

std::string_view SeriesSegment::Slice(uint32_t pos) const {
  return pos < data_.size() ? data_.substr(pos) : std::string_view();
}

// The sum is taken in 64 bits so it cannot wrap; an exact fit is accepted.
bool SeriesSegment::CanWrite(std::string_view data) const {
  return w_ != nullptr && uint64_t{size_} + data.size() <= SeriesSegmentSize(id_);
}

// Expects one whole encoded entry. With size_ at 100, a 20-byte entry returns the offset of
// position 100 and moves size_ to 120; a failed write leaves size_ alone.
Result<int64_t> SeriesSegment::WriteLogEntry(std::string_view data) {
  if (!CanWrite(data)) return ErrSeriesSegmentNotWritable;
  const int64_t offset = JoinSeriesOffset(id_, size_);
  RZ_RETURN_IF_ERROR(w_->Write(data));
  size_ += static_cast<uint32_t>(data.size());
  return offset;
}

Error SeriesSegment::Flush() { return w_ ? w_->Flush() : Error(); }

// An error from fn ends the walk and is returned, while bytes that do not decode end it without
// one.
Error SeriesSegment::ForEachEntry(const EntryFn& fn) const {
  for (uint32_t pos = SeriesSegmentHeaderSize; pos < data_.size();) {
    const SeriesEntry e = ReadSeriesEntry(data_.substr(pos));
    if (e.flag == 0) break;
    RZ_RETURN_IF_ERROR(fn(e.flag, e.id, JoinSeriesOffset(id_, pos), e.key));
    pos += e.size;
  }
  return Error();
}

void SeriesSegment::AppendSeriesIDs(std::vector<uint64_t>& ids) const {
  (void)ForEachEntry([&](uint8_t flag, uint64_t id, int64_t, std::string_view) {
    if (flag == SeriesEntryInsertFlag) ids.push_back(id);
    return Error();
  });
}

// Returns 0, which no valid entry uses as id, when there are no inserts; tombstones do not count.
uint64_t SeriesSegment::MaxSeriesID() const {
  uint64_t max = 0;
  (void)ForEachEntry([&](uint8_t flag, uint64_t id, int64_t, std::string_view) {
    if (flag == SeriesEntryInsertFlag) max = std::max(max, id);
    return Error();
  });
  return max;
}

// Borrows the view without owning the mapping or a writer: a clone cannot append, and must not be
// read after the original is closed.
SeriesSegment SeriesSegment::Clone() const {
  SeriesSegment c(id_, path_);
  c.data_ = data_;
  c.size_ = size_;
  return c;
}

// isDeleted must hold for every id with a tombstone, as a tombstone for a live id is an error. Ids
// and order are kept, but entries move forward over the dropped ones, so old offsets do not fit
// the new file.
Error SeriesSegment::CompactToPath(const std::string& path,
                                   const std::function<bool(uint64_t id)>& isDeleted) const {
  RZ_ASSIGN_OR_RETURN(SeriesSegment dst, CreateSeriesSegment(id_, path));
  RZ_RETURN_IF_ERROR(dst.InitForWrite());
  std::string buf;
  RZ_RETURN_IF_ERROR(
      ForEachEntry([&](uint8_t flag, uint64_t id, int64_t, std::string_view key) -> Error {
        if (isDeleted(id)) return Error();
        if (flag == SeriesEntryTombstoneFlag) {
          return errors::Errorf("[series id {}]: tombstone entry but exists in index", id);
        }
        buf.clear();
        AppendSeriesEntry(buf, flag, id, key);
        return dst.WriteLogEntry(buf).error();
      }));
  const int64_t size = dst.Size();
  RZ_RETURN_IF_ERROR(dst.Close());
  RZ_ASSIGN_OR_RETURN(os::File f, os::File::OpenFile(path, O_WRONLY, 0));
  // Cut only after Close, which writes out the buffer and drops the mapping of the full size.
  RZ_RETURN_IF_ERROR(f.Truncate(size));
  return f.Close();
}

// Renaming a synced temporary file keeps a half-written header from appearing under the real name.
// A leftover temporary is skipped by ReadSeriesSegmentDir, as its suffix is not hexadecimal. The
// result is open for reading only.
Result<SeriesSegment> CreateSeriesSegment(uint16_t id, const std::string& path) {
  const std::string tmp = path + ".initializing";
  {
    RZ_ASSIGN_OR_RETURN(os::File f, os::File::Create(tmp, 0666));
    RZ_RETURN_IF_ERROR(SeriesSegmentHeader{}.WriteTo(f));
    RZ_RETURN_IF_ERROR(f.Truncate(SeriesSegmentSize(id)));
    RZ_RETURN_IF_ERROR(f.Sync());
    RZ_RETURN_IF_ERROR(f.Close());
  }
  RZ_RETURN_IF_ERROR(os::Rename(tmp, path));
  SeriesSegment s(id, path);
  RZ_RETURN_IF_ERROR(s.Open());
  return s;
}

// The whole name must be hexadecimal digits: \"000a\" gives 10, while \"index\" is refused at its
// first letter.
Result<uint16_t> ParseSeriesSegmentFilename(std::string_view filename) {
  uint32_t v = 0;
  const char* end = filename.data() + filename.size();
  auto [ptr, ec] = std::from_chars(filename.data(), end, v, 16);
  if (filename.empty() || ec != std::errc() || ptr != end) {
    return errors::Errorf("not a series segment file name: \"{}\"", filename);
  }
  return static_cast<uint16_t>(v);
}

Result<std::vector<SeriesSegmentFile>> ReadSeriesSegmentDir(const std::string& dir) {
  RZ_ASSIGN_OR_RETURN(std::vector<os::DirEntry> entries, os::ReadDir(dir));
  std::vector<SeriesSegmentFile> files;
  for (os::DirEntry& e : entries) {
    if (e.is_dir) continue;
    if (Result<uint16_t> id = ParseSeriesSegmentFilename(e.name); id.ok()) {
      files.push_back({*id, std::move(e.name)});
    }
  }
  std::stable_sort(
      files.begin(), files.end(),
      [](const SeriesSegmentFile& a, const SeriesSegmentFile& b) { return a.id < b.id; });
  // Names of different length can give one id, such as \"1\" and \"0001\"; after sorting they are
  // neighbours.
  for (size_t i = 1; i < files.size(); ++i) {
    if (files[i].id == files[i - 1].id) {
      return errors::Errorf("series segment files {} and {} in {} have the same id {:04x}",
                            files[i - 1].name, files[i].name, dir, files[i].id);
    }
  }
  return files;
}

Result<uint16_t> NextSeriesSegmentID(uint16_t last) {
  if (last == MaxSeriesSegmentID) {
    return errors::Errorf("no series segment id after {:04x}", MaxSeriesSegmentID);
  }
  return static_cast<uint16_t>(last + 1);
}

std::vector<SeriesSegment> CloneSeriesSegments(std::span<const SeriesSegment> segments) {
  std::vector<SeriesSegment> clones;
  clones.reserve(segments.size());
  for (const SeriesSegment& s : segments) clones.push_back(s.Clone());
  return clones;
}

const SeriesSegment* FindSegment(std::span<const SeriesSegment> segments, uint16_t id) {
  for (const SeriesSegment& s : segments) {
    if (s.ID() == id) return &s;
  }
  return nullptr;
}

// The offset must point at the key. WriteLogEntry and ForEachEntry give the entry's start, so
// SeriesEntryHeaderSize has to be added to theirs. An unknown segment gives an empty key.
std::string_view ReadSeriesKeyFromSegments(std::span<const SeriesSegment> segments,
                                           int64_t offset) {
  const SeriesOffset o = SplitSeriesOffset(offset);
  const SeriesSegment* s = FindSegment(segments, o.segmentID);
  if (s == nullptr) return {};
  return models::ReadSeriesKey(s->Slice(o.pos)).key;
}

}  // namespace rivezara::tsdb
