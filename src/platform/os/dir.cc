/*
 * Lists directories and expands file-name patterns on top of that listing. Glob validates the
 * pattern, then GlobIn splits it at the last slash, resolves the directory part by recursion when
 * it holds pattern characters, and filters each directory's entries through MatchIn. Read failures
 * end in ReadDir's error but are dropped by MatchIn, so a glob skips what it cannot list.
 */
#include "platform/os/dir.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "platform/io/fd.h"
#include "platform/os/glob_pattern.h"

namespace rivezara::os {

const Error ErrBadPattern = Error::New("syntax error in pattern");

Result<std::vector<DirEntry>> ReadDir(const std::string& dir) {
  std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(dir.c_str()), ::closedir);
  if (!d) return io::PathError("open", dir, errno);
  std::vector<DirEntry> entries;
  for (;;) {
    // readdir returns null both at the end and on failure; errno tells them apart only if cleared
    // first.
    errno = 0;
    struct dirent* e = ::readdir(d.get());
    if (e == nullptr) {
      if (errno != 0) return io::PathError("readdirent", dir, errno);
      break;
    }
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    bool is_dir = e->d_type == DT_DIR;
    // Some file systems do not report the type, so it is looked up; an entry whose Stat fails
    // counts as no directory.
    if (e->d_type == DT_UNKNOWN) {
      Result<FileInfo> info = Stat(dir + "/" + std::string(name));
      is_dir = info.ok() && info->IsDir();
    }
    entries.push_back(DirEntry{std::string(name), is_dir});
  }
  std::sort(entries.begin(), entries.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return entries;
}

Result<bool> Match(std::string_view pattern, std::string_view name) {
  RZ_ASSIGN_OR_RETURN(Pattern p, Pattern::Parse(pattern));
  return p.Matches(name);
}

namespace {

// The backslash counts too, so that an escaped name is unescaped by matching and not looked up
// literally.
bool HasMeta(std::string_view s) { return s.find_first_of("*?[\\") != std::string_view::npos; }

// Appends to `out` the entries of `dir` that match `p`, as `prefix` + name.
void MatchIn(const std::string& dir, const std::string& prefix, const Pattern& p,
             std::vector<std::string>& out) {
  Result<std::vector<DirEntry>> entries = ReadDir(dir);
  if (!entries.ok()) return;
  for (const DirEntry& e : *entries) {
    if (p.Matches(e.name)) out.push_back(prefix + e.name);
  }
}

Result<std::vector<std::string>> GlobIn(const std::string& pattern) {
  size_t slash = pattern.find_last_of('/');
  std::string dir = slash == std::string::npos ? "" : pattern.substr(0, slash);
  std::string file = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
  std::vector<std::string> out;
  if (!HasMeta(pattern)) {
    if (Stat(pattern).ok()) out.push_back(pattern);
    return out;
  }
  RZ_ASSIGN_OR_RETURN(Pattern p, Pattern::Parse(file));
  std::string sep = slash == std::string::npos ? "" : "/";
  std::vector<std::string> dirs;
  if (HasMeta(dir)) {
    RZ_ASSIGN_OR_RETURN(dirs, GlobIn(dir));
  } else {
    dirs.push_back(dir);
  }
  for (const std::string& d : dirs) {
    // "/x" splits into the root and "x"; "x" alone lives in the working directory.
    std::string open = d.empty() ? (slash == std::string::npos ? "." : "/") : d;
    MatchIn(open, d + sep, p, out);
  }
  return out;
}

}  // namespace

Result<std::vector<std::string>> Glob(const std::string& pattern) {
  // The whole pattern is parsed before the disk is touched, so a fault is reported whatever exists
  // there.
  RZ_RETURN_IF_ERROR(Pattern::Parse(pattern).error());
  RZ_ASSIGN_OR_RETURN(std::vector<std::string> out, GlobIn(pattern));
  // Sorted directories do not give sorted paths: "a" precedes "a.b", but "a.b/x" precedes "a/x".
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace rivezara::os
