// Directory listing and file-name patterns over one directory.
#pragma once

#include <string>
#include <vector>

#include "platform/os/file.h"

namespace rivezara::os {

struct DirEntry {
  std::string name;
  bool is_dir = false;
};

// The entries of a directory other than "." and "..", sorted by name.
Result<std::vector<DirEntry>> ReadDir(const std::string& dir);

// "syntax error in pattern".
extern const Error ErrBadPattern;

// Whether `name` matches the shell file-name pattern as a whole:
//   *        any run of characters other than '/'
//   ?        one character other than '/'
//   [...]    one character of the class: single characters and ranges a-z; a leading
//            ^ or ! negates it; it must not be empty
//   \c       the character c itself
// A leading dot is not special. A malformed pattern gives ErrBadPattern, also when the
// name stops matching before the fault is reached.
Result<bool> Match(std::string_view pattern, std::string_view name);

// The paths that match `pattern`, sorted. Pattern characters may appear in the directory
// part as well as in the last element. A directory that cannot be read contributes
// nothing; the only error is ErrBadPattern.
Result<std::vector<std::string>> Glob(const std::string& pattern);

}  // namespace rivezara::os
