#include "cmd/zerovor/backup_util/manifest.h"

#include <algorithm>

#include "platform/fmt/fmt.h"
#include "platform/os/atomic.h"
#include "platform/os/dir.h"
#include "platform/os/file.h"

namespace rivezara::cmd::zerovor::backup_util {

Error Manifest::Save(const std::string& path) const {
  Result<std::string> text = json::MarshalIndent(*this, "  ");
  if (!text.ok()) return errors::Errorf("create manifest: {}", text.error());
  return os::WriteFileAtomic(path, *text, 0600);
}

int64_t Size(const Manifest* m) {
  if (m == nullptr) return 0;
  int64_t total = m->Meta.Size;
  for (const Entry& e : m->Files) total += e.Size;
  return total;
}

int64_t SizeOrZero(const Entry* e) { return e == nullptr ? 0 : e->Size; }

bool IsPlainFileName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

Result<Manifest> ReadManifest(const std::string& path) {
  RZ_ASSIGN_OR_RETURN(std::string text, os::ReadRegularFile(path));
  Manifest m;
  if (Error err = json::DecodeFirst(text, m)) return errors::Errorf("read manifest: {}", err);
  // A size is a count of bytes to send; a negative one has no meaning and must not reach
  // a copy as "no limit" or a node as a huge unsigned length.
  if (m.Meta.Size < 0) {
    return errors::Errorf("manifest {}: meta file {} has negative size {}", path,
                          fmt::Quote(m.Meta.FileName), m.Meta.Size);
  }
  for (const Entry& e : m.Files) {
    if (e.Size < 0) {
      return errors::Errorf("manifest {}: shard {} has negative size {}", path, e.ShardID, e.Size);
    }
  }
  return m;
}

Result<Incremental> LoadIncremental(const std::string& dir) {
  RZ_ASSIGN_OR_RETURN(std::vector<std::string> paths, os::Glob(dir + "/*.manifest"));
  std::sort(paths.rbegin(), paths.rend());
  Incremental out;
  for (const std::string& path : paths) {
    RZ_ASSIGN_OR_RETURN(os::FileInfo info, os::Stat(path));
    if (info.IsDir()) continue;
    RZ_ASSIGN_OR_RETURN(Manifest m, ReadManifest(path));
    if (!out.Meta || out.Meta->FileName.empty()) out.Meta = m.Meta;
    for (Entry& e : m.Files) {
      // A name with a directory part could point outside the backup; such an entry has no
      // usable file here.
      if (!IsPlainFileName(e.FileName) || !os::Stat(dir + "/" + e.FileName).ok()) continue;
      auto [it, inserted] = out.Shards.try_emplace(e.ShardID, e);
      if (!inserted && it->second.LastModified < e.LastModified) it->second = std::move(e);
    }
  }
  return out;
}

bool HasRegularFile(const std::string& dir, const Entry& e) {
  Result<os::FileInfo> info = os::Stat(dir + "/" + e.FileName);
  return info.ok() && info->IsRegular();
}

}  // namespace rivezara::cmd::zerovor::backup_util
