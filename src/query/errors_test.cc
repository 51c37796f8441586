/*
 * Checks that each accessor of the query errors returns its own text and its own lasting object,
 * told apart by identity.
 */
#include "query/errors.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace rivezara::query {
namespace {

TEST(QueryErrorsTest, TextsAndIdentities) {
  const struct {
    // A reference, so that &r.err is the address of the accessor's object; a copy would have its
    // own address in each row.
    const errors::Error& err;
    std::string_view text;
  } rows[] = {
      {ErrInvalidQuery(), "invalid query"},
      {ErrNotExecuted(), "not executed"},
      {ErrQueryInterrupted(), "query interrupted"},
      {ErrQueryAborted(), "query aborted"},
      {ErrQueryEngineShutdown(), "query engine shutdown"},
      {ErrQueryTimeoutLimitExceeded(), "query-timeout limit exceeded"},
      {ErrAlreadyKilled(), "already killed"},
      {ErrUnknownCall(), "unknown call"},
  };
  std::set<const errors::Error*> seen;
  for (const auto& r : rows) {
    EXPECT_EQ(r.err.Text(), r.text);
    // The insertion fails when two accessors share one object.
    EXPECT_TRUE(seen.insert(&r.err).second) << r.text;
    // The same object on every call, recognised through wrapping but not by its text.
    const errors::Error wrapped = errors::Error::Wrap("select: " + r.err.Text(), r.err);
    EXPECT_TRUE(wrapped.Is(r.err)) << r.text;
    EXPECT_FALSE(errors::Error::New(std::string(r.text)).Is(r.err)) << r.text;
    // Wrapping must not blur identities: a wrapped error matches its own cause and none of the
    // other rows.
    for (const auto& other : rows) {
      if (&other.err != &r.err) {
        EXPECT_FALSE(wrapped.Is(other.err)) << r.text;
      }
    }
  }
  EXPECT_TRUE(ErrQueryAborted() == ErrQueryAborted());
}

}  // namespace
}  // namespace rivezara::query
