/*
 * Pins the texts of the credential cache's errors and their comparison by identity.
 */
#include "ldapcache/errors.h"

#include <gtest/gtest.h>

namespace rivezara::ldapcache {
namespace {

TEST(ErrorsTest, TextsAndIdentities) {
  const errors::Error all[] = {ErrCredentialsNotCached, ErrUserUnknown, ErrAuthenticationFailed,
                               ErrPasswordAlreadySet};
  const char* texts[] = {"ldapcache: credentials not cached", "ldapcache: user unknown",
                         "ldapcache: authentication failed", "ldapcache: password already set"};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(all[i].Text(), texts[i]);
    for (size_t j = 0; j < 4; ++j) EXPECT_EQ(all[i] == all[j], i == j);
    // A second New with the same text makes a different error, so callers must compare with the
    // shared constants, not with the wording.
    EXPECT_FALSE(all[i] == errors::Error::New(texts[i]));
  }
}

}  // namespace
}  // namespace rivezara::ldapcache
