// SpanContext holds its two ids as plain values: a new or reset record holds 0 and 0 and
// encodes both (Marshal writes an id never set as 0), while decoding still requires both
// to be present in the input. Records made through these helpers also read back as set.
#pragma once

namespace rpc {
class CreateIteratorRequest;
class SpanContext;
}  // namespace rpc

namespace rivezara::rpc::internal {

// Sets `sc` back to its new state: both ids 0 and written.
void ResetSpanContext(::rpc::SpanContext& sc);

// The span context of `req`, made in its new state when the request has none.
::rpc::SpanContext& MutableSpanContext(::rpc::CreateIteratorRequest& req);

}  // namespace rivezara::rpc::internal
