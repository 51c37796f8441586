/*
 * Each pattern is compiled once, on the first call, and the same object is returned from then on.
 */
#include "rorozeze/sanitize.h"

namespace rivezara::rorozeze {

const re2::RE2& SanitizeSetPassword() {
  static const re2::RE2 re(R"((?i)password\s+for[^=]*=\s+(["']?[^\s"]+["']?))");
  return re;
}

const re2::RE2& SanitizeCreatePassword() {
  static const re2::RE2 re(R"((?i)with\s+password\s+(["']?[^\s"]+["']?))");
  return re;
}

}  // namespace rivezara::rorozeze
