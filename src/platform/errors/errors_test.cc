/*
 * Checks that errors are matched by identity through wrapping, that payloads are found along the
 * chain, and that Result carries either a value or the first failure.
 */
#include "platform/errors/errors.h"

#include <gtest/gtest.h>

#include "platform/errors/result.h"

namespace rivezara::errors {
namespace {

const Error kErrNotFound = Error::New("shard not found");

struct Timeout {
  int seconds;
};

TEST(ErrorTest, EmptyMeansNoError) {
  Error e;
  EXPECT_FALSE(e);
  EXPECT_TRUE(e.ok());
  EXPECT_EQ(e.Text(), "");
  EXPECT_TRUE(e.Is(Error()));
}

TEST(ErrorTest, IdentitySurvivesWrappingButTextDoesNotDecide) {
  Error wrapped = Error::Wrap("rpc error: shard not found", kErrNotFound);
  EXPECT_TRUE(wrapped.Is(kErrNotFound));
  // The text is equal but the node is a new one, so identity fails.
  EXPECT_FALSE(Error::New("shard not found").Is(kErrNotFound));
  EXPECT_EQ(wrapped.Cause(), kErrNotFound);
  EXPECT_EQ(fmt::format("x: {}", wrapped), "x: rpc error: shard not found");
}

TEST(ErrorTest, PayloadFoundThroughChain) {
  Error typed = Error::WithPayload("timed out", Timeout{10});
  // The wrapper has no payload of its own, so As must go on to the cause.
  Error outer = Error::Wrap("op: timed out", typed);
  ASSERT_NE(outer.As<Timeout>(), nullptr);
  EXPECT_EQ(outer.As<Timeout>()->seconds, 10);
  EXPECT_EQ(kErrNotFound.As<Timeout>(), nullptr);
}

Result<int> Half(int v) {
  if (v % 2 != 0) return Errorf("odd value {}", v);
  return v / 2;
}

Result<int> Quarter(int v) {
  RZ_ASSIGN_OR_RETURN(int h, Half(v));
  return Half(h);
}

TEST(ResultTest, ValueOrErrorAndPropagation) {
  EXPECT_EQ(*Quarter(8), 2);
  // Half(6) gives 3, then Half(3) fails on the odd value, and Quarter returns that error
  // unchanged.
  Result<int> r = Quarter(6);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().Text(), "odd value 3");
}

TEST(ResultDeathTest, ValueOfFailureAborts) {
  Result<int> r = Half(3);
  EXPECT_DEATH((void)r.value(), "odd value 3");
}

}  // namespace
}  // namespace rivezara::errors
