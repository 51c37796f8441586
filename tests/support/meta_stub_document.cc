/*
 * Serves a metadata document through two handlers on the stub, one returning its snapshot and one
 * importing into it. The handlers and the object share one state, whose mutex makes each import
 * and its answering snapshot a single step.
 */
#include "tests/support/meta_stub_document.h"

#include <mutex>

#include "platform/json/json.h"

namespace rivezara::tests {

struct MetaDocument::State {
  mutable std::mutex mu;
  meta::Data doc;
};

namespace {

struct ErrorBody {
  std::string error;
  template <class B>
  void Bind(B& b) {
    b.Field("error", error);
  }
};

StubReply Failure(int status, const errors::Error& e) {
  ErrorBody body{e.Text()};
  return {status, *json::Marshal(body), {}, {}};
}

StubReply Snapshot(const meta::Data& doc) {
  errors::Result<std::string> bytes = doc.MarshalBinary();
  if (!bytes.ok()) return Failure(500, bytes.error());
  return {200, *bytes, {}, {}};
}

}  // namespace

MetaDocument::MetaDocument(MetaStub& stub, meta::Data doc) : state_(std::make_shared<State>()) {
  state_->doc = std::move(doc);
  // The handlers capture this pointer by value rather than the object, so the state lives as long
  // as either of them.
  std::shared_ptr<State> state = state_;
  stub.Handle("GET", "/", [state](const StubRequest&) {
    std::lock_guard lock(state->mu);
    return Snapshot(state->doc);
  });
  stub.Handle("POST", "/restore-meta", [state](const StubRequest& r) {
    meta::RestoreMetaOptions opts;
    // A body that does not decode is answered with 400 before the document is touched.
    if (errors::Error e = json::DecodeFirst(r.body, opts)) return Failure(400, e);
    std::lock_guard lock(state->mu);
    // The import reports every refusal before it changes anything.
    if (errors::Error e = state->doc.ImportData(opts)) return Failure(400, e);
    return Snapshot(state->doc);
  });
}

meta::Data MetaDocument::Get() const {
  std::lock_guard lock(state_->mu);
  return state_->doc.Clone();
}

}  // namespace rivezara::tests
