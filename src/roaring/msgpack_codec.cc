#include "roaring/msgpack_codec.h"

#include <fmt/format.h>

#include "roaring/bitmap.h"
#include "roaring/byteio.h"
#include "roaring/snappy_framing.h"
#include "roaring/words.h"

namespace rivezara::roaring {

namespace {

// Decodes one map: for each key, the handler decodes its value and answers true, or
// answers false for a key it does not know, whose value is then skipped.
template <class Handler>
errors::Error decodeMap(msgReader& r, Handler handle) {
  RZ_ASSIGN_OR_RETURN(uint32_t n, r.mapHeader());
  for (uint32_t i = 0; i < n; ++i) {
    RZ_ASSIGN_OR_RETURN(std::string_view k, r.key());
    std::string key(k);  // the view ends with the next read
    bool known = false;
    RZ_RETURN_IF_ERROR(handle(key, &known));
    if (!known) RZ_RETURN_IF_ERROR(r.skip());
  }
  return {};
}

// Decodes an array of at most `limit` elements into v, one element at a time, so that the
// count in the header never sizes an allocation by itself.
template <class T, class Elem>
errors::Error decodeArray(msgReader& r, std::vector<T>& v, uint32_t limit, Elem elem) {
  RZ_ASSIGN_OR_RETURN(uint32_t n, r.arrayHeader());
  if (n > limit) return errors::Errorf("msgpack: array of {} elements exceeds {}", n, limit);
  v.clear();
  for (uint32_t i = 0; i < n; ++i) {
    T x{};
    RZ_RETURN_IF_ERROR(elem(x));
    v.push_back(x);
  }
  return {};
}

errors::Error invalid(std::string_view what) {
  return errors::Error::New(fmt::format("malformed bitmap: {}", what));
}

}  // namespace

void EncodeMsg(msgWriter& w, const interval16& iv) {
  w.mapHeader(2);
  w.key("start");
  w.uint(iv.start);
  w.key("last");
  w.uint(static_cast<uint16_t>(iv.start + iv.length));
}

errors::Error DecodeMsg(msgReader& r, interval16& iv) {
  return decodeMap(r, [&](const std::string& k, bool* known) -> errors::Error {
    *known = k == "start" || k == "last";
    if (!*known) return {};
    RZ_ASSIGN_OR_RETURN(uint64_t v, r.uint(65535));
    if (k == "start") {
      iv.start = static_cast<uint16_t>(v);
    } else {
      iv.length = static_cast<uint16_t>(v - iv.start);
    }
    return {};
  });
}

void EncodeMsg(msgWriter& w, const arrayContainer& c) {
  w.mapHeader(1);
  w.key("content");
  w.arrayHeader(static_cast<uint32_t>(c.values().size()));
  for (uint16_t v : c.values()) w.uint(v);
}

errors::Error DecodeMsg(msgReader& r, arrayContainer& c) {
  return decodeMap(r, [&](const std::string& k, bool* known) -> errors::Error {
    if (k != "content") return {};
    *known = true;
    return decodeArray(r, c.mutableContent(), arrayDefaultMaxSize, [&r](uint16_t& x) {
      RZ_ASSIGN_OR_RETURN(uint64_t v, r.uint(65535));
      x = static_cast<uint16_t>(v);
      return errors::Error();
    });
  });
}

void EncodeMsg(msgWriter& w, const bitmapContainer& c) {
  w.mapHeader(2);
  w.key("cardinality");
  w.sint(c.cardinality);
  w.key("bitmap");
  w.arrayHeader(bitmapWords);
  for (size_t i = 0; i < bitmapWords; ++i) w.uint(c.words()[i]);
}

errors::Error DecodeMsg(msgReader& r, bitmapContainer& c) {
  return decodeMap(r, [&](const std::string& k, bool* known) -> errors::Error {
    *known = k == "cardinality" || k == "bitmap";
    if (k == "cardinality") {
      RZ_ASSIGN_OR_RETURN(c.cardinality, r.sint());
    } else if (k == "bitmap") {
      RZ_ASSIGN_OR_RETURN(uint32_t n, r.arrayHeader());
      if (n != bitmapWords) return invalid(fmt::format("bitmap container of {} words", n));
      uint64_t* w = c.mutableWords();
      for (uint32_t i = 0; i < n; ++i) {
        RZ_ASSIGN_OR_RETURN(w[i], r.uint(~uint64_t{0}));
      }
    }
    return {};
  });
}

void EncodeMsg(msgWriter& w, const runContainer16& c) {
  w.mapHeader(2);
  w.key("iv");
  w.arrayHeader(static_cast<uint32_t>(c.runs().size()));
  for (const interval16& iv : c.runs()) EncodeMsg(w, iv);
  w.key("card");
  w.sint(c.getCardinality());
}

// The run list is checked and joined by the bitmap reader; the count it was stored with
// is checked there too.
struct runMsg {
  std::vector<interval16> iv;
  int64_t card = 0;
};

errors::Error decodeRunMsg(msgReader& r, runMsg& m) {
  return decodeMap(r, [&](const std::string& k, bool* known) -> errors::Error {
    *known = k == "iv" || k == "card";
    if (k == "iv") {
      return decodeArray(r, m.iv, maxCapacity / 2, [&r](interval16& x) { return DecodeMsg(r, x); });
    }
    if (k == "card") {
      RZ_ASSIGN_OR_RETURN(m.card, r.sint());
    }
    return {};
  });
}

errors::Error DecodeMsg(msgReader& r, runContainer16& c) {
  runMsg m;
  m.iv.assign(c.runs().begin(), c.runs().end());
  RZ_RETURN_IF_ERROR(decodeRunMsg(r, m));
  c.setRuns(std::move(m.iv));
  return {};
}

void EncodeMsg(msgWriter& w, const containerSerz& z) {
  w.mapHeader(2);
  w.key("t");
  w.uint(z.t);
  w.key("r");
  if (z.r.empty()) {
    w.nil();
  } else {
    w.raw(z.r);
  }
}

errors::Error DecodeMsg(msgReader& r, containerSerz& z) {
  return decodeMap(r, [&](const std::string& k, bool* known) -> errors::Error {
    *known = k == "t" || k == "r";
    if (k == "t") {
      RZ_ASSIGN_OR_RETURN(uint64_t t, r.uint(255));
      z.t = static_cast<contype>(t);
    } else if (k == "r") {
      z.r.clear();
      return r.appendValue(z.r);
    }
    return {};
  });
}

void EncodeMsg(msgWriter& w, const roaringArray& ra) {
  w.mapHeader(4);
  w.key("keys");
  w.arrayHeader(static_cast<uint32_t>(ra.keys.size()));
  for (uint16_t k : ra.keys) w.uint(k);
  w.key("needCopyOnWrite");
  w.arrayHeader(static_cast<uint32_t>(ra.needCopyOnWrite.size()));
  for (bool f : ra.needCopyOnWrite) w.boolean(f);
  w.key("copyOnWrite");
  w.boolean(ra.copyOnWrite);
  w.key("conserz");
  w.arrayHeader(static_cast<uint32_t>(ra.conserz.size()));
  for (const containerSerz& z : ra.conserz) EncodeMsg(w, z);
}

errors::Error DecodeMsg(msgReader& r, roaringArray& ra) {
  return decodeMap(r, [&](const std::string& k, bool* known) -> errors::Error {
    *known = true;
    if (k == "keys") {
      return decodeArray(r, ra.keys, maxCapacity, [&r](uint16_t& x) {
        RZ_ASSIGN_OR_RETURN(uint64_t v, r.uint(65535));
        x = static_cast<uint16_t>(v);
        return errors::Error();
      });
    }
    if (k == "needCopyOnWrite") {
      std::vector<char> flags;
      RZ_RETURN_IF_ERROR(decodeArray(r, flags, maxCapacity, [&r](char& x) {
        RZ_ASSIGN_OR_RETURN(bool v, r.boolean());
        x = v;
        return errors::Error();
      }));
      ra.needCopyOnWrite.assign(flags.begin(), flags.end());
      return {};
    }
    if (k == "copyOnWrite") {
      RZ_ASSIGN_OR_RETURN(ra.copyOnWrite, r.boolean());
      return {};
    }
    if (k == "conserz") {
      return decodeArray(r, ra.conserz, maxCapacity,
                         [&r](containerSerz& z) { return DecodeMsg(r, z); });
    }
    *known = false;
    return {};
  });
}

int64_t Msgsize(const arrayContainer& c) { return 14 + 3 * c.getCardinality(); }
int64_t Msgsize(const bitmapContainer&) { return 34 + 9 * bitmapWords; }
int64_t Msgsize(const runContainer16& c) { return 23 + 18 * c.numberOfRuns(); }
int64_t Msgsize(const containerSerz& z) {
  return 7 + (z.r.empty() ? 1 : static_cast<int64_t>(z.r.size()));
}
int64_t Msgsize(const roaringArray& ra) {
  int64_t n = 58 + 3 * ra.size() + static_cast<int64_t>(ra.needCopyOnWrite.size());
  for (const containerSerz& z : ra.conserz) n += Msgsize(z);
  return n;
}

namespace {

// Rebuilds the container of a staging entry, checking it as the portable readers do.
errors::Result<containerPtr> rebuild(const containerSerz& z) {
  if (z.t == arrayContype) {
    auto c = std::make_shared<arrayContainer>();
    RZ_RETURN_IF_ERROR(UnmarshalMsg(*c, z.r).error());
    auto v = c->values();
    if (v.empty()) return invalid("empty array container");
    for (size_t i = 1; i < v.size(); ++i) {
      if (v[i] <= v[i - 1]) return invalid("array container values not strictly ascending");
    }
    return containerPtr(c);
  }
  if (z.t == bitmapContype) {
    auto c = std::make_shared<bitmapContainer>();
    RZ_RETURN_IF_ERROR(UnmarshalMsg(*c, z.r).error());
    auto bits = static_cast<int64_t>(popcntSlice(c->words(), bitmapWords));
    if (bits == 0 || bits != c->cardinality) {
      return invalid(
          fmt::format("bitmap container count {} but {} bits set", c->cardinality, bits));
    }
    // A small one becomes an array, so that the bitmap can be written in the portable form.
    if (bits <= arrayDefaultMaxSize) return containerPtr(c->toArrayContainer());
    return containerPtr(c);
  }
  if (z.t == run16Contype) {
    runMsg m;
    msgReader r(z.r);
    RZ_RETURN_IF_ERROR(decodeRunMsg(r, m));
    std::vector<interval16> joined;
    int64_t sum = 0;
    for (const interval16& iv : m.iv) {
      if (iv.last() > 65535) return invalid("run container run beyond its chunk");
      if (!joined.empty() && joined.back().last() >= iv.start) {
        return invalid("run container runs not ascending and disjoint");
      }
      if (!joined.empty() && joined.back().last() + 1 == iv.start) {
        joined.back().length = static_cast<uint16_t>(iv.last() - joined.back().start);
      } else {
        joined.push_back(iv);
      }
      sum += iv.runlen();
    }
    if (joined.empty()) return invalid("empty run container");
    if (m.card > 0 && m.card != sum) {
      return invalid(fmt::format("run container count {} but its runs hold {}", m.card, sum));
    }
    return containerPtr(std::make_shared<runContainer16>(std::move(joined)));
  }
  return errors::Errorf("unrecognized contype serialization code: '{}'", z.t);
}

}  // namespace

withError<int64_t> Bitmap::WriteToMsgpack(io::Writer& out) {
  roaringArray& ra = highlowcontainer;
  ra.conserz.resize(ra.containers.size());
  for (size_t i = 0; i < ra.containers.size(); ++i) {
    containerSerz& z = ra.conserz[i];
    z.r.clear();
    z.t = ra.containers[i]->containerType();
    visit(
        *ra.containers[i], [&z](const arrayContainer& c) { MarshalMsg(c, z.r); },
        [&z](const bitmapContainer& c) { MarshalMsg(c, z.r); },
        [&z](const runContainer16& c) { MarshalMsg(c, z.r); });
  }
  std::string value;
  MarshalMsg(ra, value);
  ra.conserz.clear();
  framedWriter fw(out);
  return {0, fw.Write(value)};
}

withError<int64_t> Bitmap::ReadFromMsgpack(io::Reader& in) {
  roaringArray& ra = highlowcontainer;
  bool cow = ra.copyOnWrite;
  roaringArray loaded;
  framedReader fr(in);
  msgReader r(fr);
  errors::Error err = DecodeMsg(r, loaded);
  int64_t n = loaded.size();
  if (!err && (static_cast<int64_t>(loaded.needCopyOnWrite.size()) != n ||
               static_cast<int64_t>(loaded.conserz.size()) != n)) {
    err = invalid("the numbers of keys, flags and containers differ");
  }
  for (int64_t i = 1; !err && i < n; ++i) {
    if (loaded.keys[i] <= loaded.keys[i - 1]) err = invalid("keys not strictly ascending");
  }
  loaded.containers.resize(n);
  for (int64_t i = 0; !err && i < n; ++i) {
    auto c = rebuild(loaded.conserz[i]);
    if (!c.ok()) {
      err = c.error();
    } else {
      loaded.containers[i] = *std::move(c);
    }
  }
  loaded.conserz.clear();
  if (err) {
    ra.clear();
    ra.copyOnWrite = cow;
    return {0, err};
  }
  ra = std::move(loaded);
  return {0, {}};
}

}  // namespace rivezara::roaring
