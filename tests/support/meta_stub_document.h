// A meta node's metadata answers from a real cluster document, served through a MetaStub:
// "GET /" answers the document's snapshot, and "POST /restore-meta" imports the request's
// snapshot into the document with the request's options (ImportData), answering the
// document after the import, or 400 with {"error": ...} when the import refuses.
#pragma once

#include <memory>

#include "meta/data.h"
#include "tests/support/meta_stub.h"

namespace rivezara::tests {

class MetaDocument {
 public:
  // Installs the two answers on `stub`, replacing their scripts. The document is shared
  // with the stub's handlers, so either may go first.
  MetaDocument(MetaStub& stub, meta::Data doc);

  // A copy of the document as it stands.
  meta::Data Get() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace rivezara::tests
