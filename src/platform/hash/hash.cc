#include "platform/hash/hash.h"

#include <absl/hash/hash.h>
#include <sys/random.h>

#include <utility>

namespace rivezara::hash {
namespace {

// Abseil seeds its hash with an address, which only the address-space layout makes secret,
// and not at all where that layout is fixed: kernel random bits are hashed in before the key.
// Where the kernel has none to give yet, abseil's seed alone remains.
uint64_t Secret() {
  static const uint64_t secret = [] {
    uint64_t s = 0;
    if (getrandom(&s, sizeof s, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof s)) s = 0;
    return s;
  }();
  return secret;
}

}  // namespace

// As abseil's own text type: Debian builds abseil with a string_view of its own, and abseil's
// hash of a std::string_view is then only a mix of std::hash's, whose collisions it keeps.
size_t String::operator()(std::string_view s) const {
  return absl::Hash<std::pair<uint64_t, absl::string_view>>{}({Secret(), {s.data(), s.size()}});
}

size_t Integer::operator()(uint64_t v) const noexcept {
  return absl::Hash<std::pair<uint64_t, uint64_t>>{}({Secret(), v});
}

}  // namespace rivezara::hash
