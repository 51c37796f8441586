// Queries parsed from arbitrary text: a parsed query prints a text that parses back to the
// same text, and every statement states its privileges and is walked without fault.
#include "fuzz/fuzz.h"
#include "rorozeze/parser.h"
#include "rorozeze/statement.h"
#include "rorozeze/walk.h"

using namespace rivezara;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto q = rorozeze::ParseQuery(fuzz::Bytes(data, size));
  if (!q.ok()) {
    fuzz::Check(!q.error().Text().empty(), "a failure has a text");
    return 0;
  }
  for (const auto& s : *(*q)->statements) {
    auto required = s->RequiredPrivileges();
    fuzz::Check(required.ok() ? !required->empty() : !required.error().Text().empty(),
                "a statement requires something or says why it cannot tell");
  }
  size_t nodes = 0;
  rorozeze::WalkFunc(q->get(), [&nodes](rorozeze::Node&) { ++nodes; });
  fuzz::Check(nodes > (*q)->statements->size(), "a walk reaches every statement");

  const std::string text = (*q)->String();
  // Passwords print as [REDACTED], which is no string: such a text does not parse again.
  if (text.find("[REDACTED]") != std::string::npos) return 0;
  auto again = rorozeze::ParseQuery(text);
  fuzz::Check(again.ok(), "printed text parses");
  fuzz::Check((*again)->String() == text, "printed text reads back the same");
  return 0;
}
