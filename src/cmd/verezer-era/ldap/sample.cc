/*
 * Holds the sample LDAP configuration as one constant text, which the sample-config sub-command
 * prints without contacting the cluster. The header included here declares the constant extern;
 * without that declaration a const at namespace scope would be private to this file and ldap.cc
 * could not link to it.
 */
#include "cmd/verezer-era/ldap/ldap.h"

namespace rivezara::cmd::verezer_era::ldap {

// The delimiter "sample" is needed because filters such as "(uid=%s)" contain a parenthesis
// followed by a quote, which would end a plain raw string. The text is printed as a format
// argument, so its %s marks come out unchanged. When editing, keep related values in step:
// uniqueMember stands in both the membership filter and group-member-attribute, and ou in both
// group-attribute and group-search-filter.
const std::string_view kSampleConfig = R"sample(# Sample TOML for ldap config.
# Save this file and edit it for your LDAP server, then test it with:
#   verezer-era ldap verify -ldap-config /path/to/ldap.toml
# When it works, upload it to the cluster with:
#   verezer-era ldap set-config /path/to/ldap.toml
#
# The meta nodes must be configured with "meta.ldap-allowed = true" and the data nodes with "http.auth-enabled = true".

enabled = true

[[servers]]
  host = "ldap.example.com"
  port = 389

  # Credentials to use when searching for a user or group.
  bind-dn = "cn=readonly,dc=example,dc=com"
  bind-password = "replace-with-your-password"

  # Base DNs to use when applying the search-filter to discover an LDAP user.
  search-base-dns = [
    "dc=example,dc=com",
  ]

  # LDAP search filter to use when discovering a user's DN.
  # %s will be replaced with the provided username.
  search-filter = "(uid=%s)"
  # On Active Directory you might use "(sAMAccountName=%s)".

  # Base DNs to use when searching for groups.
  group-search-base-dns = ["ou=groups,dc=example,dc=com"]

  # LDAP search filter to identify groups that a user belongs to.
  # %s will be replaced with the user's DN.
  group-membership-search-filter = "(&(objectClass=groupOfUniqueNames)(uniqueMember=%s))"
  # On Active Directory you might use "(&(objectClass=group)(member=%s))".

  # Attribute to use to determine the "group" in the group-mappings section.
  group-attribute = "ou"
  # On Active Directory you might use "cn".

  # LDAP filter to search for groups during cache warming.
  # %s will be replaced with the "group" value in the group-mappings section.
  group-search-filter = "(&(objectClass=groupOfUniqueNames)(ou=%s))"

  # Attribute on group objects indicating membership.
  # Used during cache warming, should be same as the group membership search filter.
  group-member-attribute = "uniqueMember"

  # Groups whose members have admin privileges on the database servers.
  admin-groups = ["zuvora-admins"]

  # Maps LDAP groups to database roles.
  # Each role must be created in the database by hand to take effect.
  [[servers.group-mappings]]
    group = "app-developers"
    role = "app-metrics-rw"

  [[servers.group-mappings]]
    group = "web-support"
    role = "web-traffic-ro"
)sample";

}  // namespace rivezara::cmd::verezer_era::ldap
