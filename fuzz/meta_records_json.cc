// Arbitrary bytes as the JSON form of a grant, restriction, user, role or permission map
// (chosen by the first input byte). An accepted record encodes, and its encoding decodes
// and encodes to the same text; a decoded grant or restriction, put in a document as a
// snapshot would put it, builds a user's access list that answers without failing.
#include "fuzz/fuzz.h"
#include "meta/data.h"
#include "models/tags.h"
#include "platform/json/json.h"

using namespace rivezara;
using namespace rivezara::meta;

namespace {

template <class T>
bool RoundTrip(std::string_view in, T& v) {
  if (json::Unmarshal(in, v)) return false;
  auto text = json::Marshal(v);
  fuzz::Check(text.ok(), "a decoded record encodes");
  T again{};
  fuzz::Check(!json::Unmarshal(*text, again), "its encoding decodes");
  fuzz::Check(json::Marshal(again).value() == *text, "and encodes to the same text");
  return true;
}

void Evaluate(Data& doc) {
  (void)doc.CreateUser("u", "h");
  (void)doc.CreateRole("r");
  (void)doc.AddRoleUsers("r", {"u"});
  const UserInfo* u = doc.User("u");
  const models::Tags tags = models::NewTags({{"host", "a"}, {"zone", "z"}});
  for (const char* db : {"", "db0", "u"}) {
    (void)u->AuthorizeSeriesRead(db, "cpu", tags);
    (void)u->AuthorizeSeriesWrite(db, "", {});
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view in = fuzz::Bytes(data + 1, size - 1);
  switch (data[0] % 5) {
    case 0: {
      Grant g;
      if (!RoundTrip(in, g)) return 0;
      Data doc;
      doc.Restrictions.push_back(Restriction());
      doc.Restrictions.back().Permissions = {"read", "write"};
      doc.Grants.push_back(g);
      Evaluate(doc);
      return 0;
    }
    case 1: {
      Restriction r;
      if (!RoundTrip(in, r)) return 0;
      Data doc;
      doc.Restrictions.push_back(r);
      Evaluate(doc);
      return 0;
    }
    case 2: {
      UserInfo u;
      (void)RoundTrip(in, u);
      return 0;
    }
    case 3: {
      RoleInfo r;
      (void)RoundTrip(in, r);
      return 0;
    }
    default: {
      ScopedPermissions sp;
      (void)RoundTrip(in, sp);
      return 0;
    }
  }
}
