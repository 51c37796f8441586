// Fine-grained authorization of series. A restriction withholds the series its selector
// covers from every user who is not an administrator; a grant gives them back to the users
// and the holders of the roles it names.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors/errors.h"
#include "platform/json/json.h"

namespace zorevovedi {
class SeriesSelector;
class Grant;
class Restriction;
}  // namespace zorevovedi

namespace rivezara::meta {

// The kind of a condition: valid kinds are "exact", "prefix", "dynamic" and "regex".
using MatchString = std::string;

errors::Error ValidateMatchString(std::string_view kind);

// A condition on a database or measurement name; kind and value both empty set no
// requirement.
struct Match {
  MatchString Match;
  std::string Value;

  errors::Error Validate() const;

  template <class B>
  void Bind(B& b) {
    b.Field("match", Match, json::kOmitEmpty);
    b.Field("value", Value, json::kOmitEmpty);
  }

  bool operator==(const struct Match&) const = default;
};

// A condition on one tag of a series.
struct Tag {
  std::string Key;
  MatchString Match;
  std::string Value;

  template <class B>
  void Bind(B& b) {
    b.Field("key", Key, json::kOmitEmpty);
    b.Field("match", Match, json::kOmitEmpty);
    b.Field("value", Value, json::kOmitEmpty);
  }

  bool operator==(const Tag&) const = default;
};

// Tag conditions in the order given (not sorted, repeated keys allowed).
class Tags : public std::vector<Tag> {
 public:
  using std::vector<Tag>::vector;

  // Each condition's "key=value", sorted and joined by blanks; the kinds take no part.
  std::string Key() const;
  Tags clone() const { return *this; }
};

struct Selector {
  Match Database;
  Match Measurement;
  ::rivezara::meta::Tags Tags;

  // The database and measurement conditions (the tags are not examined).
  errors::Error Validate() const;
  // The same selector: equal conditions and equal tag key texts.
  bool Matches(const Selector& other) const;

  // Binds the selector's members into the record that holds it (a grant or restriction
  // has no "selector" key of its own). The name conditions are written even when empty.
  template <class B>
  void BindSelector(B& b) {
    b.Field("database", Database);
    b.Field("measurement", Measurement);
    b.Field("tags", static_cast<std::vector<Tag>&>(Tags), json::kOmitEmpty);
  }

  void marshal(::zorevovedi::SeriesSelector* pb) const;
  void unmarshal(const ::zorevovedi::SeriesSelector& pb);

  bool operator==(const Selector&) const = default;
};

struct FGARole {
  std::string Name;
  template <class B>
  void Bind(B& b) {
    b.Field("Name", Name);
  }
  bool operator==(const FGARole&) const = default;
};

struct FGAUser {
  std::string Name;
  template <class B>
  void Bind(B& b) {
    b.Field("Name", Name);
  }
  bool operator==(const FGAUser&) const = default;
};

class FGARoles : public std::vector<FGARole> {
 public:
  using std::vector<FGARole>::vector;
  std::vector<std::string> Names() const;
};

class FGAUsers : public std::vector<FGAUser> {
 public:
  using std::vector<FGAUser>::vector;
  std::vector<std::string> Names() const;
};

// "read" and/or "write", each at most once; otherwise the error of the first fault.
errors::Error validateFGAPermissions(const std::vector<std::string>& permissions);

// A restriction holds its selector's fields as its own.
struct Restriction : Selector {
  uint64_t ID = 0;
  std::vector<std::string> Permissions;

  errors::Error Validate() const;
  Restriction clone() const { return *this; }

  template <class B>
  void Bind(B& b) {
    b.Field("id", ID);
    BindSelector(b);
    b.Field("permissions", Permissions);
  }

  void marshal(::zorevovedi::Restriction* pb) const;
  void unmarshal(const ::zorevovedi::Restriction& pb);

  bool operator==(const Restriction&) const = default;
};

// A grant holds its selector's fields as its own. Roles and Users are kept in the order
// given.
struct Grant : Selector {
  uint64_t ID = 0;
  std::vector<std::string> Permissions;
  FGARoles Roles;
  FGAUsers Users;

  errors::Error Validate() const;
  Grant clone() const { return *this; }

  template <class B>
  void Bind(B& b) {
    b.Field("id", ID);
    BindSelector(b);
    b.Field("permissions", Permissions, json::kOmitEmpty);
    b.Field("roles", static_cast<std::vector<FGARole>&>(Roles), json::kOmitEmpty);
    b.Field("users", static_cast<std::vector<FGAUser>&>(Users), json::kOmitEmpty);
  }

  void marshal(::zorevovedi::Grant* pb) const;
  void unmarshal(const ::zorevovedi::Grant& pb);

  bool operator==(const Grant&) const = default;
};

}  // namespace rivezara::meta
