/*
 * Asks the system for the user's home directory and host name, and reads environment variables.
 * HomeDir tries the user database first and falls back to LookupEnv; an unset variable is an empty
 * optional, not an error.
 */
#include "platform/os/env.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include "platform/io/fd.h"

namespace rivezara::os {

errors::Result<std::string> HomeDir() {
  long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf answers -1 when it has no limit to give; the buffer then gets 16384 bytes.
  std::vector<char> buf(hint > 0 ? static_cast<size_t>(hint) : 16384);
  struct passwd pw;
  struct passwd* found = nullptr;
  // A user without an entry is no failure to getpwuid_r: it returns 0 and leaves `found` null, so
  // both are checked.
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && found->pw_dir[0] != '\0') {
    return std::string(found->pw_dir);
  }
  std::optional<std::string> home = LookupEnv("HOME");
  if (home && !home->empty()) return *home;
  return errors::Error::New("$HOME is not defined");
}

errors::Result<std::string> Hostname() {
  char buf[HOST_NAME_MAX + 1] = {};
  if (::gethostname(buf, sizeof buf - 1) != 0)
    return errors::Errorf("gethostname: {}", io::ErrnoText(errno));
  return std::string(buf);
}

std::optional<std::string> LookupEnv(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

}  // namespace rivezara::os
