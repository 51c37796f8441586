// Test support: seeded random messages of the generated classes, and the round trips that
// compare the hand-written codecs with libprotobuf's.
#pragma once

#include <google/protobuf/message.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>

namespace rivezara::storage::reads::datatypes::protowire::testing {

// Fills `m` with random content. Texts are ASCII (the generated classes refuse other text),
// timestamps lie in years 1 to 9999, and the fields that the hand-written codecs always write
// (range, context, start_time) are always set so that both sides hold the same value.
void FillRandom(google::protobuf::Message* m, std::mt19937_64& rng, int depth = 0);

// libprotobuf's encoding with map entries ordered by key.
std::string Deterministic(const google::protobuf::Message& m);

// Bytes from hexadecimal pairs, spaces ignored: Hex("0A 00").
std::string Hex(std::string_view hex);

// The encoding of a message whose encoding cannot fail.
template <class M>
std::string Encoded(const M& m) {
  auto bytes = m.Marshal();
  EXPECT_TRUE(bytes.ok()) << bytes.error().Text();
  EXPECT_EQ(m.Size(), bytes.ok() ? bytes->size() : 0);
  return bytes.ok() ? *bytes : std::string();
}

// For `seeds` random messages of their type Theirs: our decoding of their bytes re-encodes to
// the same bytes, with Size() counting them, and their decoding of our bytes gives an equal
// message. Each prefix of the bytes, and each byte replaced by 0xFF, decodes without a crash.
template <class Ours, class Theirs>
void ExpectSameCodec(int seeds) {
  for (int seed = 1; seed <= seeds; ++seed) {
    std::mt19937_64 rng(seed);
    Theirs theirs;
    FillRandom(&theirs, rng);
    const std::string bytes = Deterministic(theirs);
    SCOPED_TRACE(Theirs::descriptor()->full_name() + " seed " + std::to_string(seed) + ": " +
                 theirs.ShortDebugString());

    Ours ours;
    ASSERT_TRUE(ours.Unmarshal(bytes).ok());
    EXPECT_EQ(ours.Size(), bytes.size());
    auto mine = ours.Marshal();
    ASSERT_TRUE(mine.ok()) << mine.error().Text();
    EXPECT_EQ(*mine, bytes);

    Theirs back;
    ASSERT_TRUE(back.ParseFromString(*mine));
    EXPECT_EQ(Deterministic(back), bytes);

    for (size_t n = 0; n < bytes.size(); ++n) {
      Ours prefix;
      static_cast<void>(prefix.Unmarshal(std::string_view(bytes).substr(0, n)));
      std::string corrupt = bytes;
      corrupt[n] = '\xFF';
      Ours flipped;
      static_cast<void>(flipped.Unmarshal(corrupt));
    }
  }
}

// Decodes `count` seeded random inputs, drawn mostly from small keys and lengths so that they
// reach deep into the decoder; each must end in success or an error, never a crash.
template <class... Ours>
void DecodeNoise(int count) {
  std::mt19937_64 rng(7);
  for (int i = 0; i < count; ++i) {
    std::string noise(rng() % 48, '\0');
    for (char& c : noise) c = static_cast<char>(rng() % 4 == 0 ? rng() : rng() % 0x80);
    (static_cast<void>(Ours().Unmarshal(noise)), ...);
  }
}

}  // namespace rivezara::storage::reads::datatypes::protowire::testing
