// The fields index file: writing and reading (format in field_set.h).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "pkg/file/file.h"
#include "platform/io/fd.h"
#include "platform/os/atomic.h"
#include "platform/os/file.h"
#include "tsdb/errors.h"
#include "tsdb/field_set.h"
#include "tsdb/internal/meta.h"

namespace rivezara::tsdb {

namespace {

// Unlinks a file or a link; a directory is refused, never removed. Nothing there is true.
Result<bool> RemoveFile(const std::string& path) {
  if (::unlink(path.c_str()) == 0) return true;
  if (errno == ENOENT) return false;
  return io::PathError("remove", path, errno);
}

// The message of the set's content, its lists sized before they are filled.
template <class Map>
internal::MeasurementFieldSet MessageOf(const Map& fields) {
  internal::MeasurementFieldSet pb;
  pb.Measurements.reserve(fields.size());
  for (const auto& [name, mf] : fields) {
    internal::MeasurementFields& m = pb.Measurements.emplace_back();
    m.Name = name;
    m.Fields.reserve(mf->FieldN());
    mf->ForEachField([&m](std::string_view field, DataType type) {
      internal::Field& f = m.Fields.emplace_back();
      f.Name = field;
      f.Type = static_cast<int32_t>(type);
      return true;
    });
  }
  return pb;
}

// Removes the temporary file on every way out of a save once it exists.
struct TempFile {
  const std::string& path;
  ~TempFile() { static_cast<void>(RemoveFile(path)); }
};

}  // namespace

Error MeasurementFieldSet::saveNoLock() {
  if (fields_.empty()) {
    RZ_ASSIGN_OR_RETURN(const bool removed, RemoveFile(path_));
    return removed ? pkg::file::SyncDir(os::DirOf(path_)) : Error();
  }

  const std::string tmp = path_ + ".tmp";
  RZ_ASSIGN_OR_RETURN(os::File f,
                      os::File::OpenFile(tmp, O_CREAT | O_EXCL | O_RDWR | O_SYNC, 0666));
  const TempFile remove_tmp{tmp};

  // The magic and the message go out in one synchronous write.
  const internal::MeasurementFieldSet pb = MessageOf(fields_);
  std::string bytes(fieldsIndexMagicNumber.size() + pb.Size(), '\0');
  fieldsIndexMagicNumber.copy(bytes.data(), fieldsIndexMagicNumber.size());
  RZ_ASSIGN_OR_RETURN(const size_t n,
                      pb.MarshalTo(std::span(bytes).subspan(fieldsIndexMagicNumber.size())));
  bytes.resize(fieldsIndexMagicNumber.size() + n);

  RZ_RETURN_IF_ERROR(f.Write(bytes));
  RZ_RETURN_IF_ERROR(f.Sync());
  RZ_RETURN_IF_ERROR(f.Close());
  RZ_RETURN_IF_ERROR(pkg::file::RenameFile(tmp, path_));
  return pkg::file::SyncDir(os::DirOf(path_));
}

Error MeasurementFieldSet::load() {
  auto failed = [this](const Error& cause) {
    return Error::Wrap("load fields index " + path_ + ": " + cause.Text(), cause);
  };
  if (auto stale = RemoveFile(path_ + ".tmp"); !stale.ok()) return stale.error();

  Result<std::string> data = os::ReadFile(path_);
  if (!data.ok()) {
    if (!os::IsNotExist(data.error())) return data.error();
    std::unique_lock lock(mu_);
    fields_.clear();
    return Error();
  }
  const std::string_view bytes = *data;
  if (!bytes.starts_with(fieldsIndexMagicNumber)) return failed(ErrUnknownFieldsFormat);
  internal::MeasurementFieldSet pb;
  if (Error e = pb.Unmarshal(bytes.substr(fieldsIndexMagicNumber.size()))) return failed(e);

  Map loaded;
  loaded.reserve(pb.Measurements.size());
  for (const internal::MeasurementFields& m : pb.Measurements) {
    std::shared_ptr<MeasurementFields>& mf = loaded[m.Name];
    if (mf == nullptr) mf = std::make_shared<MeasurementFields>(m.Fields.size());
    for (const internal::Field& f : m.Fields) {
      // Only a damaged file names one field twice with two types.
      if (Error e = mf->CreateFieldIfNotExists(f.Name, static_cast<DataType>(f.Type))) {
        return failed(e);
      }
    }
  }
  std::unique_lock lock(mu_);
  fields_ = std::move(loaded);
  return Error();
}

}  // namespace rivezara::tsdb
