// Anti-entropy on a data node: repair status and queues, repair and its cancelling.
#include <charconv>
#include <string>

#include "meta/control/answer.h"
#include "meta/control/client.h"

namespace rivezara::meta::control {
namespace {

struct EntropyAnswer {
  std::vector<EntropyShardStatus> Shards;
  std::vector<std::string> Queued;
  std::vector<std::string> Processing;
  template <class B>
  void Bind(B& b) {
    b.Field("shards", Shards);
    b.Field("queued_shards", Queued);
    b.Field("processing_shards", Processing);
  }
};

// The ids that are unsigned decimals; the others are dropped.
std::vector<uint64_t> strsToUint64(const std::vector<std::string>& texts) {
  std::vector<uint64_t> ids;
  ids.reserve(texts.size());
  for (const std::string& t : texts) {
    uint64_t id = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), id);
    if (!t.empty() && ec == std::errc() && end == t.data() + t.size()) ids.push_back(id);
  }
  return ids;
}

AnswerRule EntropyRule(std::vector<int> ok) {
  return AnswerRule{std::move(ok), {{501, MakeFatal(ErrAntiEntropyDisabled)}}};
}

}  // namespace

errors::Result<EntropyStatus> Client::ShowEntropy() {
  AnswerRule rule = EntropyRule({200});
  rule.special.emplace_back(204, ErrEmptyStatus);
  EntropyAnswer answer;
  RZ_RETURN_IF_ERROR(retryWithBackoff([&]() -> errors::Error {
    RZ_ASSIGN_OR_RETURN(auto r, get("/shard-repair/status"));
    return Judge(r, rule, DecodeInto(r, answer));
  }));
  return EntropyStatus{std::move(answer.Shards), strsToUint64(answer.Queued),
                       strsToUint64(answer.Processing)};
}

errors::Error Client::RepairEntropy(const std::string& id) {
  return repairRequest("/shard-repair/repair", id);
}

errors::Error Client::CancelRepairEntropy(const std::string& id) {
  return repairRequest("/shard-repair/cancel-repair", id);
}

// The id goes in the query as the caller gave it; the post has no body.
errors::Error Client::repairRequest(std::string_view path, const std::string& id) {
  const AnswerRule rule = EntropyRule({200, 204});
  return retryWithBackoff([&]() -> errors::Error {
    RZ_ASSIGN_OR_RETURN(auto r,
                        do_("POST", "", path, {{"id", id}}, "application/json", std::nullopt));
    return Judge(r, rule);
  });
}

}  // namespace rivezara::meta::control
