// Backup directories from arbitrary bytes. After a first byte (a mask that decides which of
// the named shard files exist), the input holds manifest texts separated by NUL bytes; each
// becomes a manifest of its own run in a fresh directory (an empty text a directory that
// merely has a manifest's name). A manifest that reads back is saved again and reads back the
// same; the newest usable copy of every shard is then what the manifests and the files say.
#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cmd/zerovor/backup_util/manifest.h"
#include "fuzz/fuzz.h"
#include "platform/os/file.h"

using namespace rivezara;
namespace bu = rivezara::cmd::zerovor::backup_util;
namespace fs = std::filesystem;

namespace {

// A directory of the process's own, removed when the process ends.
struct Scratch {
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "rz-fuzz-backup-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path = pattern;
  }
  ~Scratch() { fs::remove_all(path); }
  std::string path;
};

bool Touch(const std::string& path) {
  const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_EXCL, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

std::vector<std::string_view> Split(std::string_view text) {
  std::vector<std::string_view> parts;
  for (size_t at = 0;;) {
    const size_t nul = text.find('\0', at);
    parts.push_back(text.substr(at, nul - at));
    if (nul == std::string_view::npos) return parts;
    at = nul + 1;
  }
}

constexpr size_t kRuns = 100;

struct Usable {
  bu::Entry entry;
  size_t run;  // larger is newer
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t mask = data[0];
  static const Scratch scratch;
  const std::string dir = scratch.path + "/set";
  fs::remove_all(dir);
  fs::create_directory(dir);

  const std::vector<std::string_view> texts = Split(fuzz::Bytes(data + 1, size - 1));
  std::vector<std::optional<bu::Manifest>> read(texts.size());
  std::map<std::string, bool> files;  // shard file name: whether it exists
  for (size_t run = 0; run < texts.size() && run < kRuns; ++run) {
    const std::string path = fmt::format("{}/20240105T0930{:02}Z.manifest", dir, run);
    if (texts[run].empty()) {
      fs::create_directory(path);
      continue;
    }
    fuzz::Check(!os::WriteFile(path, texts[run], 0600), "manifest written");
    auto m = bu::ReadManifest(path);
    if (!m.ok()) continue;
    fuzz::Check(!m->Save(path), "manifest saved");
    auto back = bu::ReadManifest(path);
    fuzz::Check(back.ok() && json::Marshal(*back).value() == json::Marshal(*m).value(),
                "a saved manifest reads back the same");
    for (size_t i = 0; i < m->Files.size(); ++i) {
      const std::string& name = m->Files[i].FileName;
      if (!bu::IsPlainFileName(name) || name.ends_with(".manifest") || files.count(name)) continue;
      files[name] = (mask >> (i % 8) & 1) && Touch(dir + "/" + name);
    }
    read[run] = std::move(*m);
  }

  bool all_read = true;
  for (size_t run = 0; run < texts.size() && run < kRuns; ++run) {
    all_read = all_read && (texts[run].empty() || read[run]);
  }
  auto inc = bu::LoadIncremental(dir);
  fuzz::Check(inc.ok() == all_read, "a directory reads exactly when all its manifests read");
  if (!inc.ok()) return 0;

  // Newest run first; a later copy replaces an earlier one only when it is strictly newer.
  std::map<uint64_t, Usable> want;
  for (size_t run = read.size(); run-- > 0;) {
    if (!read[run]) continue;
    for (const bu::Entry& e : read[run]->Files) {
      auto f = files.find(e.FileName);
      if (f == files.end() || !f->second) continue;
      auto [it, inserted] = want.try_emplace(e.ShardID, Usable{e, run});
      if (!inserted && it->second.entry.LastModified < e.LastModified) it->second = {e, run};
    }
  }
  fuzz::Check(inc->Shards.size() == want.size(), "one copy of every shard with a usable file");
  for (const auto& [id, e] : inc->Shards) {
    auto w = want.find(id);
    fuzz::Check(w != want.end() && e.ShardID == id, "the copy of a shard is of that shard");
    fuzz::Check(json::Marshal(e).value() == json::Marshal(w->second.entry).value(),
                "the newest usable copy");
  }
  return 0;
}
