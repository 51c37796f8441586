// The message form of IteratorOptions ("query.IteratorOptions" of query/internal).
#include <climits>

#include "query/internal/internal.pb.h"
#include "query/iterator_options.h"
#include "rorozeze/measurement.h"
#include "rorozeze/parse_clauses.h"
#include "rorozeze/parse_error.h"
#include "rorozeze/parser.h"
#include "rorozeze/regex.h"
#include "rorozeze/source_codec.h"

namespace rivezara::query {

namespace {

// Fails for a null source, reported as "<nil>", as well as for a source that is no measurement,
// such as a subquery. Nothing is written to `pb` before that check.
errors::Error EncodeMeasurement(const rorozeze::Source* source, ::query::Measurement& pb) {
  const auto* m = source != nullptr ? source->As<rorozeze::Measurement>() : nullptr;
  if (m == nullptr) {
    return errors::Errorf("unable to encode source: {}", source ? source->String() : "<nil>");
  }
  pb.set_database(m->database);
  pb.set_retentionpolicy(m->retention_policy);
  pb.set_name(m->name);
  // The pattern is the one field written conditionally. DecodeMeasurement tells "no regex" from "a
  // regex" by the field's presence, while the other fields are set even when empty.
  if (m->regex != nullptr && m->regex->val != nullptr) pb.set_regex(m->regex->val->Pattern());
  pb.set_istarget(m->is_target);
  pb.set_systemiterator(m->system_iterator);
  return {};
}

errors::Result<std::shared_ptr<const rorozeze::Source>> DecodeMeasurement(
    const ::query::Measurement& pb) {
  auto m = std::make_shared<rorozeze::Measurement>();
  m->database = pb.database();
  m->retention_policy = pb.retentionpolicy();
  m->name = pb.name();
  m->is_target = pb.istarget();
  m->system_iterator = pb.systemiterator();
  // Presence decides here, not emptiness, so a pattern that does not compile fails the whole
  // decoding instead of leaving a measurement without its regex.
  if (pb.has_regex()) {
    RZ_ASSIGN_OR_RETURN(m->regex, rorozeze::DecodeMeasurementRegex(pb.regex()));
  }
  return std::shared_ptr<const rorozeze::Source>(std::move(m));
}

// One whole expression: text left after it is refused as the parser words it, so that a
// peer's text is never cut silently.
errors::Result<std::shared_ptr<const rorozeze::Expr>> DecodeExpr(const std::string& text) {
  rorozeze::Parser p(text);
  RZ_ASSIGN_OR_RETURN(rorozeze::ExprPtr e, p.ParseExpr());
  const rorozeze::Lexeme rest = p.ScanIgnoreWhitespace();
  if (rest.tok != rorozeze::Token::kEOF) return rorozeze::Expected(rest, {"EOF"});
  return std::shared_ptr<const rorozeze::Expr>(std::move(e));
}

// Writes everything but the sources, which MarshalBinary has already added because only they can
// be refused. The interruption signal and the authorizer are left out.
void Encode(const IteratorOptions& o, ::query::IteratorOptions& pb) {
  if (o.expr != nullptr) pb.set_expr(o.expr->String());
  // Each auxiliary field goes out twice, as a bare name and as a name with its type. Decode reads
  // the names only when no typed fields came.
  for (const auto& ref : o.aux) {
    pb.add_aux(ref.val);
    ::query::VarRef* f = pb.add_fields();
    f->set_val(ref.val);
    f->set_type(static_cast<int32_t>(ref.type));
  }
  pb.mutable_interval()->set_duration(o.interval.duration);
  pb.mutable_interval()->set_offset(o.interval.offset);
  for (const auto& d : o.dimensions) pb.add_dimensions(d);
  // The set iterates in sorted order, so equal records give the same bytes whatever order the keys
  // were inserted in.
  for (const auto& g : o.group_by) pb.add_groupby(g);
  pb.set_fill(static_cast<int32_t>(o.fill));
  // Any other alternative, say an int64_t 5, leaves the field absent, and the receiver ends up
  // with an empty fill value.
  if (const auto* v = std::get_if<double>(&o.fill_value)) pb.set_fillvalue(*v);
  if (o.condition != nullptr) pb.set_condition(o.condition->String());
  pb.set_starttime(o.start_time);
  pb.set_endtime(o.end_time);
  if (o.location) pb.set_location(o.location->Name());
  pb.set_ascending(o.ascending);
  pb.set_limit(o.limit);
  pb.set_offset(o.offset);
  pb.set_slimit(o.slimit);
  pb.set_soffset(o.soffset);
  pb.set_stripname(o.strip_name);
  pb.set_dedupe(o.dedupe);
  pb.set_maxseriesn(o.max_series_n);
  pb.set_ordered(o.ordered);
}

// In the order that decides which of several faults is reported: expression, zone,
// sources, condition.
errors::Error Decode(const ::query::IteratorOptions& pb, IteratorOptions& o) {
  // A message without an interval reads as the protobuf default, which gives {0, 0}: no grouping
  // by time.
  o.interval = Interval{pb.interval().duration(), pb.interval().offset()};
  o.dimensions.assign(pb.dimensions().begin(), pb.dimensions().end());
  // The number is cast without a range check, so a fill option this build does not name, such as
  // 9, survives a round trip.
  o.fill = static_cast<rorozeze::FillOption>(pb.fill());
  o.start_time = pb.starttime();
  o.end_time = pb.endtime();
  o.ascending = pb.ascending();
  o.limit = pb.limit();
  o.offset = pb.offset();
  o.slimit = pb.slimit();
  o.soffset = pb.soffset();
  o.strip_name = pb.stripname();
  o.dedupe = pb.dedupe();
  o.max_series_n = pb.maxseriesn();
  o.ordered = pb.ordered();
  if (pb.has_expr()) {
    RZ_ASSIGN_OR_RETURN(o.expr, DecodeExpr(pb.expr()));
  }
  if (pb.has_location()) {
    // A peer's zone name passes the check of a query's tz(), so it never reaches the zone
    // database as a path.
    RZ_ASSIGN_OR_RETURN(o.location, rorozeze::LoadUserZone(pb.location()));
  }
  // The two lists are alternatives and are never merged. References taken from bare names have
  // type Unknown.
  if (pb.fields_size() > 0) {
    for (const auto& f : pb.fields()) {
      o.aux.emplace_back(f.val(), static_cast<rorozeze::DataType>(f.type()));
    }
  } else {
    for (const auto& name : pb.aux()) o.aux.emplace_back(name);
  }
  for (const auto& m : pb.sources()) {
    RZ_ASSIGN_OR_RETURN(auto source, DecodeMeasurement(m));
    o.sources.push_back(std::move(source));
  }
  o.group_by.insert(pb.groupby().begin(), pb.groupby().end());
  if (pb.has_fillvalue()) o.fill_value = pb.fillvalue();
  if (pb.has_condition()) {
    RZ_ASSIGN_OR_RETURN(o.condition, DecodeExpr(pb.condition()));
  }
  return {};
}

}  // namespace

errors::Result<std::string> IteratorOptions::MarshalBinary() const {
  ::query::IteratorOptions pb;
  for (const auto& s : sources) {
    RZ_RETURN_IF_ERROR(EncodeMeasurement(s.get(), *pb.add_sources()));
  }
  Encode(*this, pb);
  std::string out;
  if (!pb.SerializeToString(&out)) return errors::Error::New("unable to encode iterator options");
  return out;
}

errors::Error IteratorOptions::UnmarshalBinary(std::string_view data) {
  ::query::IteratorOptions pb;
  // Parsed partially and checked after, so that a peer's bad message is reported to the
  // caller and not logged by the runtime.
  if (data.size() > static_cast<size_t>(INT_MAX) ||
      !pb.ParsePartialFromArray(data.data(), static_cast<int>(data.size()))) {
    return errors::Error::New("unable to decode iterator options: malformed message");
  }
  if (!pb.IsInitialized()) {
    return errors::Error::New("unable to decode iterator options: missing required fields: " +
                              pb.InitializationErrorString());
  }
  // Decode appends to aux, sources and group_by and may stop halfway, so it needs an empty record
  // of its own. The move happens only after it succeeds, which keeps the old contents on failure.
  IteratorOptions decoded;
  RZ_RETURN_IF_ERROR(Decode(pb, decoded));
  *this = std::move(decoded);
  return {};
}

}  // namespace rivezara::query
