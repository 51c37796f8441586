#include "platform/hash/hash.h"

#include <sodium/core.h>
#include <sodium/crypto_shorthash.h>

#include <cstdio>
#include <cstdlib>

namespace rivezara::hash {
namespace {

struct Key {
  unsigned char bytes[crypto_shorthash_KEYBYTES];
};
static_assert(crypto_shorthash_BYTES == sizeof(uint64_t));

// Drawn on first use. libsodium waits for the kernel's random pool where it is not filled yet
// (early at boot), and aborts rather than hand out a key the kernel did not give: a fixed key
// would make every table floodable again.
const unsigned char* TheKey() {
  static const Key key = [] {
    if (sodium_init() < 0) {
      std::fputs("hash: libsodium could not be initialised\n", stderr);
      std::abort();
    }
    Key k;
    crypto_shorthash_keygen(k.bytes);
    return k;
  }();
  return key.bytes;
}

uint64_t Keyed(const void* data, size_t size) {
  uint64_t out;
  crypto_shorthash(reinterpret_cast<unsigned char*>(&out), static_cast<const unsigned char*>(data),
                   size, TheKey());
  return out;
}

}  // namespace

size_t String::operator()(std::string_view s) const {
  static constexpr char kNone = 0;  // an empty view may point nowhere
  return Keyed(s.empty() ? &kNone : s.data(), s.size());
}

size_t Integer::operator()(uint64_t v) const noexcept { return Keyed(&v, sizeof v); }

}  // namespace rivezara::hash
