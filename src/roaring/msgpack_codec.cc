/*
 * Maps containers, their iterators and the bitmap's key array to MessagePack maps keyed by field
 * name, and streams a whole bitmap in snappy framing. Decoders take keys in any order, skip
 * unknown ones and leave a field alone when its key is absent. A whole bitmap passes through the
 * staging list conserz: writing marshals each container into an entry there, and reading collects
 * the entries first and then turns them into containers. The decoders of single types check mainly
 * ranges and element counts; order, stored counts and matching list lengths are checked by rebuild
 * and ReadFromMsgpack.
 */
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
  // The handler must consume exactly one value when it sets known and nothing when it does not, or
  // the next key would be read from the middle of a value. A repeated key is simply decoded again.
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
  // A repeated key thus replaces the list instead of extending it. After a failure v holds the
  // elements decoded before it.
  v.clear();
  for (uint32_t i = 0; i < n; ++i) {
    // A new zeroed element each time: a run whose map lacks a key gets 0 for it, not the value of
    // the run before.
    T x{};
    RZ_RETURN_IF_ERROR(elem(x));
    v.push_back(x);
  }
  return {};
}

// A nested optional container: nil, or its map decoded into a copy of the container held
// (a new one when none is), which then takes its place.
template <class Ptr>
errors::Error decodeOptional(msgReader& r, Ptr& p) {
  using T = std::remove_const_t<typename Ptr::element_type>;
  RZ_ASSIGN_OR_RETURN(bool nil, r.nilNext());
  if (nil) {
    p.reset();
    return {};
  }
  // Working on a copy leaves p as it was when decoding fails, and whoever else shares the old
  // container never sees it change.
  auto fresh = p ? std::static_pointer_cast<T>(p->clone()) : std::make_shared<T>();
  RZ_RETURN_IF_ERROR(DecodeMsg(r, *fresh));
  p = std::move(fresh);
  return {};
}

template <class Ptr>
errors::Error encodeOptional(msgWriter& w, const Ptr& p) {
  if (p == nullptr) {
    w.nil();
    return w.err();
  }
  return EncodeMsg(w, *p);
}

// An absent container still takes the single nil byte.
template <class Ptr>
int64_t optionalSize(const Ptr& p) {
  return p == nullptr ? 1 : Msgsize(*p);
}

// The limit makes the narrowing below lossless: 65536 is an error and does not become 0.
errors::Result<uint16_t> readU16(msgReader& r) {
  RZ_ASSIGN_OR_RETURN(uint64_t v, r.uint(65535));
  return static_cast<uint16_t>(v);
}

errors::Error invalid(std::string_view what) {
  return errors::Error::New(fmt::format("malformed bitmap: {}", what));
}

}  // namespace

errors::Error EncodeMsg(msgWriter& w, const interval16& iv) {
  w.mapHeader(2);
  w.key("start");
  w.uint(iv.start);
  w.key("last");
  // The length is one less than the number of values, so start 10 with length 5 is written as last
  // 15 and covers six values.
  w.uint(static_cast<uint16_t>(iv.start + iv.length));
  return w.err();
}

// "last" is applied once the whole map is read, against the start the map leaves, so the
// two keys may come in either order.
errors::Error DecodeMsg(msgReader& r, interval16& iv) {
  bool hasLast = false;
  uint16_t last = 0;
  RZ_RETURN_IF_ERROR(decodeMap(r, [&](const std::string& k, bool* known) -> errors::Error {
    uint16_t* field = k == "start" ? &iv.start : k == "last" ? &last : nullptr;
    *known = field != nullptr;
    if (field == nullptr) return {};
    hasLast = hasLast || field == &last;
    RZ_ASSIGN_OR_RETURN(*field, readU16(r));
    return {};
  }));
  // Without "last" the length stays what the caller passed in, even if the start has changed.
  if (!hasLast) return {};
  // Tested before the subtraction, which would wrap in 16 bits: last 3 with start 5 would give a
  // length of 65534.
  if (last < iv.start) {
    return invalid(fmt::format("run last {} below its start {}", last, iv.start));
  }
  iv.length = static_cast<uint16_t>(last - iv.start);
  return {};
}

errors::Error EncodeMsg(msgWriter& w, const arrayContainer& c) {
  w.mapHeader(1);
  w.key("content");
  w.arrayHeader(static_cast<uint32_t>(c.values().size()));
  for (uint16_t v : c.values()) w.uint(v);
  return w.err();
}

errors::Error DecodeMsg(msgReader& r, arrayContainer& c) {
  return decodeMap(r, [&](const std::string& k, bool* known) -> errors::Error {
    // Leaving known false hands the value to decodeMap to skip.
    if (k != "content") return {};
    *known = true;
    // Only the number of values and their range are bounded here. Their order is not looked at;
    // rebuild checks it for a whole bitmap.
    return decodeArray(r, c.mutableContent(), arrayDefaultMaxSize, [&r](uint16_t& x) {
      RZ_ASSIGN_OR_RETURN(x, readU16(r));
      return errors::Error();
    });
  });
}

errors::Error EncodeMsg(msgWriter& w, const bitmapContainer& c) {
  w.mapHeader(2);
  w.key("cardinality");
  // The count goes out as the field holds it, without a recount of the words.
  w.sint(c.cardinality);
  w.key("bitmap");
  w.arrayHeader(bitmapWords);
  for (size_t i = 0; i < bitmapWords; ++i) w.uint(c.words()[i]);
  return w.err();
}

errors::Error DecodeMsg(msgReader& r, bitmapContainer& c) {
  return decodeMap(r, [&](const std::string& k, bool* known) -> errors::Error {
    *known = k == "cardinality" || k == "bitmap";
    if (k == "cardinality") {
      RZ_ASSIGN_OR_RETURN(c.cardinality, r.sint());
    } else if (k == "bitmap") {
      RZ_ASSIGN_OR_RETURN(uint32_t n, r.arrayHeader());
      // The count must match exactly, because the loop below writes straight into the container's
      // words.
      if (n != bitmapWords) return invalid(fmt::format("bitmap container of {} words", n));
      uint64_t* w = c.mutableWords();
      // A failure part way leaves new words before old ones. That is why decodeOptional decodes
      // into a copy and rebuild into a new container.
      for (uint32_t i = 0; i < n; ++i) {
        RZ_ASSIGN_OR_RETURN(w[i], r.uint(~uint64_t{0}));
      }
    }
    return {};
  });
}

errors::Error EncodeMsg(msgWriter& w, const runContainer16& c) {
  w.mapHeader(2);
  w.key("iv");
  w.arrayHeader(static_cast<uint32_t>(c.runs().size()));
  for (const interval16& iv : c.runs()) RZ_RETURN_IF_ERROR(EncodeMsg(w, iv));
  w.key("card");
  // The count comes from the container's method, so it agrees with the runs just written; rebuild
  // compares the two on reading.
  w.sint(c.getCardinality());
  return w.err();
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
      // Runs that do not touch need a gap between them, so a chunk of 65,536 values has room for
      // at most 32,768.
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
  // Starting from the present runs means a map without "iv" keeps them.
  m.iv.assign(c.runs().begin(), c.runs().end());
  RZ_RETURN_IF_ERROR(decodeRunMsg(r, m));
  // The decoded card is dropped here; the container gets its runs alone.
  c.setRuns(std::move(m.iv));
  return {};
}

errors::Error EncodeMsg(msgWriter& w, contype t) {
  w.uint(t);
  return w.err();
}

errors::Error DecodeMsg(msgReader& r, contype& t) {
  // Any code up to 255 is accepted at this point, and one that names no kind is refused by
  // rebuild.
  RZ_ASSIGN_OR_RETURN(uint64_t v, r.uint(255));
  t = static_cast<contype>(v);
  return {};
}

errors::Error EncodeMsg(msgWriter& w, const containerSerz& z) {
  w.mapHeader(2);
  w.key("t");
  RZ_RETURN_IF_ERROR(EncodeMsg(w, z.t));
  w.key("r");
  // The map has promised a value after "r", so an empty one still needs a nil. Otherwise r already
  // holds one complete encoded value and goes in without a header of its own.
  if (z.r.empty()) {
    w.nil();
  } else {
    w.raw(z.r);
  }
  return w.err();
}

errors::Error DecodeMsg(msgReader& r, containerSerz& z) {
  return decodeMap(r, [&](const std::string& k, bool* known) -> errors::Error {
    *known = k == "t" || k == "r";
    if (k == "t") return DecodeMsg(r, z.t);
    if (k == "r") {
      // appendValue adds to the string, so a repeated "r" would otherwise leave two values behind
      // each other.
      z.r.clear();
      // The value is kept encoded because "t", which says how to decode it, may come later in the
      // map.
      return r.appendValue(z.r);
    }
    return {};
  });
}

// Containers are written from conserz alone, so the caller must have filled it with one entry per
// container first, as WriteToMsgpack does. An unfilled list is written as an empty array without
// an error.
errors::Error EncodeMsg(msgWriter& w, const roaringArray& ra) {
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
  for (const containerSerz& z : ra.conserz) RZ_RETURN_IF_ERROR(EncodeMsg(w, z));
  return w.err();
}

// The three lists are decoded independently and may end up with different lengths; ReadFromMsgpack
// compares them before it uses one index for all.
errors::Error DecodeMsg(msgReader& r, roaringArray& ra) {
  return decodeMap(r, [&](const std::string& k, bool* known) -> errors::Error {
    *known = true;
    if (k == "keys") {
      return decodeArray(r, ra.keys, maxCapacity, [&r](uint16_t& x) {
        RZ_ASSIGN_OR_RETURN(x, readU16(r));
        return errors::Error();
      });
    }
    if (k == "needCopyOnWrite") {
      // Collected apart and assigned at the end, so a list that fails to decode leaves
      // needCopyOnWrite untouched.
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

errors::Error EncodeMsg(msgWriter& w, const bitmapContainerShortIterator& it) {
  w.mapHeader(2);
  w.key("ptr");
  // The whole container is written inside the iterator's map, so the decoded iterator has a
  // container of its own.
  RZ_RETURN_IF_ERROR(encodeOptional(w, it.ptr));
  w.key("i");
  w.sint(it.i);
  return w.err();
}

errors::Error DecodeMsg(msgReader& r, bitmapContainerShortIterator& it) {
  return decodeMap(r, [&](const std::string& k, bool* known) -> errors::Error {
    *known = k == "ptr" || k == "i";
    if (k == "ptr") return decodeOptional(r, it.ptr);
    if (k == "i") {
      RZ_ASSIGN_OR_RETURN(it.i, r.sint());
    }
    return {};
  });
}

errors::Error EncodeMsg(msgWriter& w, const runIterator16& it) {
  w.mapHeader(4);
  w.key("rc");
  RZ_RETURN_IF_ERROR(encodeOptional(w, it.rc));
  w.key("curIndex");
  w.sint(it.curIndex);
  w.key("curPosInIndex");
  w.uint(it.curPosInIndex);
  w.key("curSeq");
  w.sint(it.curSeq);
  return w.err();
}

errors::Error DecodeMsg(msgReader& r, runIterator16& it) {
  return decodeMap(r, [&](const std::string& k, bool* known) -> errors::Error {
    *known = true;
    if (k == "rc") return decodeOptional(r, it.rc);
    if (k == "curIndex") {
      RZ_ASSIGN_OR_RETURN(it.curIndex, r.sint());
    } else if (k == "curPosInIndex") {
      RZ_ASSIGN_OR_RETURN(it.curPosInIndex, readU16(r));
    } else if (k == "curSeq") {
      RZ_ASSIGN_OR_RETURN(it.curSeq, r.sint());
    } else {
      *known = false;
    }
    return {};
  });
}

errors::Error EncodeMsg(msgWriter& w, const addHelper16& h) {
  w.mapHeader(5);
  w.key("runstart");
  w.uint(h.runstart);
  w.key("runlen");
  w.uint(h.runlen);
  w.key("actuallyAdded");
  w.uint(h.actuallyAdded);
  w.key("m");
  w.arrayHeader(static_cast<uint32_t>(h.m.size()));
  for (const interval16& iv : h.m) RZ_RETURN_IF_ERROR(EncodeMsg(w, iv));
  w.key("rc");
  return encodeOptional(w, h.rc);
}

errors::Error DecodeMsg(msgReader& r, addHelper16& h) {
  return decodeMap(r, [&](const std::string& k, bool* known) -> errors::Error {
    *known = true;
    if (k == "m") {
      return decodeArray(r, h.m, maxCapacity / 2, [&r](interval16& x) { return DecodeMsg(r, x); });
    }
    if (k == "rc") return decodeOptional(r, h.rc);
    // The three 16-bit fields share one decoding path. A key that matches none leaves the pointer
    // null and is reported as unknown.
    uint16_t* field = k == "runstart"        ? &h.runstart
                      : k == "runlen"        ? &h.runlen
                      : k == "actuallyAdded" ? &h.actuallyAdded
                                             : nullptr;
    *known = field != nullptr;
    if (field != nullptr) {
      RZ_ASSIGN_OR_RETURN(*field, readU16(r));
    }
    return {};
  });
}

// Msgsize gives an upper bound, taking each number and header at its widest. Here 16 is 1 for the
// map header, 4 for "ptr", 2 for "i" and 9 for a signed integer.
int64_t Msgsize(const bitmapContainerShortIterator& it) { return 16 + optionalSize(it.ptr); }
// The 55 is 1 for the map header, 3 + 9 + 14 + 7 for the four keys, 9 for each of the two signed
// fields and 3 for the 16-bit one.
int64_t Msgsize(const runIterator16& it) { return 55 + optionalSize(it.rc); }
int64_t Msgsize(const addHelper16& h) {
  // A run takes at most 18 bytes: 1 for its map header, 6 + 3 for "start" and 5 + 3 for "last".
  return 50 + 18 * static_cast<int64_t>(h.m.size()) + optionalSize(h.rc);
}

int64_t Msgsize(const arrayContainer& c) { return 14 + 3 * c.getCardinality(); }
// The 34 is 1 for the map header, 12 + 9 for the count and 7 + 5 for the key and header of the
// word array; a word takes up to 9.
int64_t Msgsize(const bitmapContainer&) { return 34 + 9 * bitmapWords; }
int64_t Msgsize(const runContainer16& c) { return 23 + 18 * c.numberOfRuns(); }
int64_t Msgsize(const containerSerz& z) {
  return 7 + (z.r.empty() ? 1 : static_cast<int64_t>(z.r.size()));
}
int64_t Msgsize(const roaringArray& ra) {
  // The 58 covers the map header, the four keys, three array headers of 5 and one boolean. A key
  // adds up to 3 bytes and a flag adds 1.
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
    // Equal neighbours are refused as well as falling ones, since the container stands for a set.
    for (size_t i = 1; i < v.size(); ++i) {
      if (v[i] <= v[i - 1]) return invalid("array container values not strictly ascending");
    }
    return containerPtr(c);
  }
  if (z.t == bitmapContype) {
    auto c = std::make_shared<bitmapContainer>();
    RZ_RETURN_IF_ERROR(UnmarshalMsg(*c, z.r).error());
    // The words decide: the stored count has to equal the bits really set, and a bitmap with none
    // is refused even when its count is 0 too.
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
    // Decoded into runMsg and not into a container, because the stored count is still needed for
    // the comparison below.
    runMsg m;
    msgReader r(z.r);
    RZ_RETURN_IF_ERROR(decodeRunMsg(r, m));
    std::vector<interval16> joined;
    int64_t sum = 0;
    for (const interval16& iv : m.iv) {
      if (iv.last() > 65535) return invalid("run container run beyond its chunk");
      // The last joined run ends where the previous input run ended, so comparing with it finds
      // every overlap or step backwards. This comes before the test for touching runs, which
      // assumes order.
      if (!joined.empty() && joined.back().last() >= iv.start) {
        return invalid("run container runs not ascending and disjoint");
      }
      if (!joined.empty() && joined.back().last() + 1 == iv.start) {
        // Runs 10 to 15 and 16 to 20 become one run with start 10 and length 10.
        joined.back().length = static_cast<uint16_t>(iv.last() - joined.back().start);
      } else {
        joined.push_back(iv);
      }
      // Summed from the runs as stored; joining does not change how many values they hold.
      sum += iv.runlen();
    }
    if (joined.empty()) return invalid("empty run container");
    // A map without "card" leaves 0, so a count of 0 or below is taken as not given and the runs
    // alone count.
    if (m.card > 0 && m.card != sum) {
      return invalid(fmt::format("run container count {} but its runs hold {}", m.card, sum));
    }
    return containerPtr(std::make_shared<runContainer16>(std::move(joined)));
  }
  return errors::Errorf("unrecognized contype serialization code: '{}'", z.t);
}

}  // namespace

// Fills and then clears the bitmap's own staging list, so a write changes the object for its
// duration and must not overlap with another use of it.
withError<int64_t> Bitmap::WriteToMsgpack(io::Writer& out) {
  roaringArray& ra = highlowcontainer;
  ra.conserz.resize(ra.containers.size());
  for (size_t i = 0; i < ra.containers.size(); ++i) {
    containerSerz& z = ra.conserz[i];
    // An entry that survived the resize may still hold bytes from earlier staging.
    z.r.clear();
    z.t = ra.containers[i]->containerType();
    visit(
        *ra.containers[i], [&z](const arrayContainer& c) { MarshalMsg(c, z.r); },
        [&z](const bitmapContainer& c) { MarshalMsg(c, z.r); },
        [&z](const runContainer16& c) { MarshalMsg(c, z.r); });
  }
  // Bytes go from the encoder's buffer into the framing and from there to out.
  framedWriter fw(out);
  msgWriter w(fw);
  errors::Error err = EncodeMsg(w, ra);
  if (!err) err = w.flush();
  // Dropped on success and failure alike, so the encoded copy of the containers does not stay in
  // memory.
  ra.conserz.clear();
  // The count is 0 whatever was written; only the error tells how the call went.
  return {0, err};
}

withError<int64_t> Bitmap::ReadFromMsgpack(io::Reader& in) {
  roaringArray& ra = highlowcontainer;
  // Remembered for the failure path, where the bitmap is emptied but keeps its own setting. A
  // successful read takes the setting from the stream instead.
  bool cow = ra.copyOnWrite;
  // Everything is decoded and checked here first, so the bitmap never holds a half-read state.
  roaringArray loaded;
  framedReader fr(in);
  msgReader r(fr);
  errors::Error err = DecodeMsg(r, loaded);
  int64_t n = loaded.size();
  // Position i in each list describes the same chunk, so the lengths must agree before the loop
  // below indexes conserz by key position.
  if (!err && (static_cast<int64_t>(loaded.needCopyOnWrite.size()) != n ||
               static_cast<int64_t>(loaded.conserz.size()) != n)) {
    err = invalid("the numbers of keys, flags and containers differ");
  }
  for (int64_t i = 1; !err && i < n; ++i) {
    if (loaded.keys[i] <= loaded.keys[i - 1]) err = invalid("keys not strictly ascending");
  }
  // Also reached after an error, when both loops do no work. The decoder's limit on keys bounds n
  // at 65,536.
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
    // A failed read leaves the bitmap empty; its former contents are not kept.
    ra.clear();
    ra.copyOnWrite = cow;
    return {0, err};
  }
  ra = std::move(loaded);
  return {0, {}};
}

}  // namespace rivezara::roaring
