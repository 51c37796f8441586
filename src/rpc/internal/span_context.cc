/*
 * Keeps both required ids present even at 0: Clear alone drops presence, and setting 0 afterwards
 * restores it.
 */
#include "rpc/internal/span_context.h"

#include "data.pb.h"

namespace rivezara::rpc::internal {

void ResetSpanContext(::rpc::SpanContext& sc) {
  sc.Clear();
  sc.set_traceid(0);
  sc.set_spanid(0);
}

::rpc::SpanContext& MutableSpanContext(::rpc::CreateIteratorRequest& req) {
  // An existing context keeps its ids.
  if (!req.has_spancontext()) ResetSpanContext(*req.mutable_spancontext());
  return *req.mutable_spancontext();
}

}  // namespace rivezara::rpc::internal
