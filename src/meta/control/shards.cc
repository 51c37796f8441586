// Shards: copy, report and stop copies, list, remove a copy, truncate.
#include <string>

#include "meta/control/answer.h"
#include "meta/control/client.h"

namespace rivezara::meta::control {
namespace {

// Success for the posts below is 204 and nothing else; even a 200 is judged an error.
const AnswerRule kNoContent{{204}};

}  // namespace

errors::Error Client::CopyShard(const std::string& srcAddr, const std::string& destAddr,
                                uint64_t shardID) {
  if (srcAddr.empty() || destAddr.empty()) return ErrAddressMissing;
  const Values form{{"dest", destAddr}, {"shard", std::to_string(shardID)}, {"src", srcAddr}};
  // A copy is never asked for twice: every failure ends it.
  return retryWithBackoff([&]() -> errors::Error {
    auto r = postForm("/copy-shard", form);
    // A failed request is kept in err instead of being returned early, so that it too reaches the
    // marking below.
    errors::Error err = r.ok() ? Judge(*r, kNoContent) : r.error();
    // The fatal mark is what stops retryWithBackoff after this attempt; success and errors already
    // marked pass through unchanged.
    return err && !IsFatal(err) ? MakeFatal(err) : err;
  });
}

errors::Error Client::CopyShardStatus(std::vector<control::CopyShardStatus>& out) {
  // Cleared once, outside the retried part, so that the rows of a partial answer survive later
  // attempts that fail.
  out.clear();
  return retryWithBackoff([&]() -> errors::Error {
    RZ_ASSIGN_OR_RETURN(auto r, get("/copy-shard-status"));
    // The rows of a 206 are handed over, but the plain error makes retryWithBackoff ask again;
    // when the time runs out, the caller has both the rows and the error.
    if (r.status_code == 206) {
      RZ_RETURN_IF_ERROR(DecodeAnswer(r.body, out));
      return errors::Error::New("partial response");
    }
    // 204 is a success without rows, so the body is decoded for 200 alone.
    return Judge(r, {{200, 204}}, [&]() -> errors::Error {
      return r.status_code == 200 ? DecodeAnswer(r.body, out) : errors::Error();
    });
  });
}

errors::Error Client::ShowShards(std::vector<Shard>& out) {
  out.clear();
  return retryWithBackoff([&]() -> errors::Error {
    RZ_ASSIGN_OR_RETURN(auto r, get("/show-shards"));
    // Unlike for the copy status, 204 is no success here.
    return Judge(r, {{200}}, DecodeInto(r, out));
  });
}

errors::Error Client::KillCopyShard(const std::string& srcAddr, const std::string& destAddr,
                                    uint64_t shardID) {
  if (srcAddr.empty() || destAddr.empty()) return ErrAddressMissing;
  const Values form{{"dest", destAddr}, {"shard", std::to_string(shardID)}, {"src", srcAddr}};
  return retryWithBackoff([&]() -> errors::Error {
    RZ_ASSIGN_OR_RETURN(auto r, postForm("/kill-copy-shard", form));
    return Judge(r, kNoContent);
  });
}

errors::Error Client::RemoveShard(const std::string& srcAddr, uint64_t shardID) {
  if (srcAddr.empty()) return ErrAddressMissing;
  const Values form{{"shard", std::to_string(shardID)}, {"src", srcAddr}};
  return retryWithBackoff([&]() -> errors::Error {
    RZ_ASSIGN_OR_RETURN(auto r, postForm("/remove-shard", form));
    return Judge(r, kNoContent);
  });
}

errors::Error Client::TruncateShards(time::Duration delay) {
  // The delay travels as duration text: two minutes become 2m0s, zero becomes 0s.
  const Values form{{"delay", time::FormatDuration(delay)}};
  return retryWithBackoff([&]() -> errors::Error {
    RZ_ASSIGN_OR_RETURN(auto r, postForm("/truncate-shards", form));
    return Judge(r, kNoContent);
  });
}

}  // namespace rivezara::meta::control
