// Inputs for the gzip tests and the system's gzip as an independent judge.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>

#include "platform/os/file.h"

namespace rivezara::gzip {

inline std::string RandomBytes(size_t n, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

// Log-like lines: compressible, but not trivially.
inline std::string LogLines(size_t n, uint64_t seed) {
  static const char* const kWords[] = {"shard",  "write",      "point",     "series", "cpu",
                                       "host=a", "level=info", "retention", "ok",     "err"};
  std::mt19937_64 rng(seed);
  std::string s;
  while (s.size() < n) {
    s += "ts=" + std::to_string(1700000000000 + rng() % 100000) + " ";
    for (int i = 0, k = 3 + rng() % 6; i < k; ++i) s += std::string(kWords[rng() % 10]) + " ";
    s += std::to_string(rng() % 1000) + "\n";
  }
  s.resize(n);
  return s;
}

// Runs a shell command; its exit status.
inline int Shell(const std::string& cmd) {
  int rc = std::system(cmd.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// What `gzip -dc` makes of the file, or an error when gzip rejects it.
inline errors::Result<std::string> SystemGunzip(const std::string& path) {
  if (Shell("gzip -dc '" + path + "' > '" + path + ".out' 2>/dev/null") != 0)
    return errors::Error::New("gzip -dc failed");
  return os::ReadFile(path + ".out");
}

}  // namespace rivezara::gzip
