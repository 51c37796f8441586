#!/usr/bin/env bash
# scripts/install-deps SCRIPT: the packages dpkg does not have installed, and only those, go
# to apt-get; with all of them installed it runs nothing and prints nothing, and once a
# check has found nothing missing the next asks dpkg nothing until dpkg's status changes.
# The real dpkg-query reads a dpkg database made here (DPKG_ADMINDIR), through a stand-in
# first on PATH that logs its calls; apt-get and sudo are stand-ins that log their
# arguments. A copy of the script runs in a tree of its own, so its stamp lands there.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/testing.sh"
mkdir -p "$tmp/repo/scripts"
cp "$1" "$tmp/repo/scripts/install-deps"
script="$tmp/repo/scripts/install-deps"

mkdir -p "$tmp/bin" "$tmp/dpkg/updates" "$tmp/dpkg/info"
cat >"$tmp/bin/apt-get" <<STUB
#!/bin/sh
echo "\$*" >>"$tmp/apt-get.log"
STUB
cat >"$tmp/bin/dpkg-query" <<STUB
#!/bin/sh
echo "\$*" >>"$tmp/dpkg-query.log"
exec "$(command -v dpkg-query)" "\$@"
STUB
printf '#!/bin/sh\nexec "$@"\n' >"$tmp/bin/sudo"
chmod +x "$tmp/bin/apt-get" "$tmp/bin/dpkg-query" "$tmp/bin/sudo"
export PATH="$tmp/bin:$PATH" DPKG_ADMINDIR="$tmp/dpkg"

install() {  # install: runs the script; sets status, out (its output) and asked (the
  # packages apt-get was asked to install, one a line)
  : >"$tmp/apt-get.log"
  : >"$tmp/dpkg-query.log"
  status=0
  out="$("$script" 2>&1)" || status=$?
  asked="$(sed -n 's/.* install .*--no-install-recommends //p' "$tmp/apt-get.log" | tr ' ' '\n')"
}
entry() {  # entry PACKAGE STATUS [FIELD]: one package's record in dpkg's status file
  printf 'Package: %s\nStatus: %s\nPriority: optional\nMaintainer: nobody\nVersion: 1\n%s\nDescription: stand-in\n\n' \
    "$1" "$2" "${3:-Architecture: amd64}"
}

# Nothing known to dpkg: every package goes to apt-get, after an update. That gives the list.
: >"$tmp/dpkg/status"
install
read -ra packages <<<"$(tr '\n' ' ' <<<"$asked")"
[ "$status" -eq 0 ] && [ "${#packages[@]}" -gt 1 ] && head -n 1 "$tmp/apt-get.log" | grep -q " update " ||
  fail "an empty database: status $status, apt-get: '$(cat "$tmp/apt-get.log")'"

# Everything installed (the first package also known for another architecture, removed
# there): nothing runs, nothing is said.
{
  entry "${packages[0]}" "deinstall ok config-files" $'Architecture: i386\nMulti-Arch: same'
  entry "${packages[0]}" "install ok installed" $'Architecture: amd64\nMulti-Arch: same'
  for p in "${packages[@]:1}"; do entry "$p" "install ok installed"; done
} >"$tmp/dpkg/status"
install
[ "$status" -eq 0 ] && [ -z "$out" ] && [ ! -s "$tmp/apt-get.log" ] ||
  fail "all installed: status $status, said '$out', apt-get: '$(cat "$tmp/apt-get.log")'"
# Checked: the next run asks dpkg nothing, and says nothing either.
install
[ "$status" -eq 0 ] && [ -z "$out" ] && [ ! -s "$tmp/apt-get.log" ] &&
  [ ! -s "$tmp/dpkg-query.log" ] ||
  fail "checked already: status $status, said '$out', dpkg-query: '$(cat "$tmp/dpkg-query.log")'"

# One package not installed, in each way dpkg records it, after a check that found them all:
# the changed status brings a check, and only that one is installed.
missing="${packages[1]}"
for state in "absent" "deinstall ok config-files" "install ok unpacked" "purge ok not-installed"; do
  for p in "${packages[@]}"; do
    if [ "$p" != "$missing" ]; then entry "$p" "install ok installed"
    elif [ "$state" != absent ]; then entry "$p" "$state"; fi
  done >"$tmp/dpkg/status"
  install
  [ "$status" -eq 0 ] && [ "$asked" = "$missing" ] && [ "$out" = "install-deps: installing $missing" ] ||
    fail "$missing $state: status $status, said '$out', asked to install '$asked'"
done

finish
