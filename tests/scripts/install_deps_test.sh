#!/usr/bin/env bash
# scripts/install-deps SCRIPT: the packages dpkg does not have installed, and only those, go
# to apt-get; with all of them installed it runs nothing and prints nothing, and once a
# check has found nothing missing the next asks dpkg nothing while dpkg's database is as that
# check read it: any change, a journal entry, another database or a stamp dated ahead brings
# a check. The real dpkg-query reads a dpkg database made here (DPKG_ADMINDIR), through a
# stand-in first on PATH that logs its calls (and, when the test has laid one out, puts a new
# status file in place once the query is done); apt-get and sudo are stand-ins that log
# their arguments. A copy of the script runs in a tree of its own, so its stamp lands there.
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
"$(command -v dpkg-query)" "\$@"
status=\$?
[ ! -e "$tmp/status-after-query" ] || mv "$tmp/status-after-query" "\$DPKG_ADMINDIR/status"
exit \$status
STUB
printf '#!/bin/sh\nexec "$@"\n' >"$tmp/bin/sudo"
chmod +x "$tmp/bin/apt-get" "$tmp/bin/dpkg-query" "$tmp/bin/sudo"
export PATH="$tmp/bin:$PATH" DPKG_ADMINDIR="$tmp/dpkg"

install() {  # install [SCRIPT]: runs the script; sets status, out (its output) and asked (the
  # packages apt-get was asked to install, one a line)
  : >"$tmp/apt-get.log"
  : >"$tmp/dpkg-query.log"
  status=0
  out="$("${1:-$script}" 2>&1)" || status=$?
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
touch -d "-1 minute" "$tmp/dpkg/status"  # settled: a check records it
install
[ "$status" -eq 0 ] && [ -z "$out" ] && [ ! -s "$tmp/apt-get.log" ] ||
  fail "all installed: status $status, said '$out', apt-get: '$(cat "$tmp/apt-get.log")'"
# Checked: the next run asks dpkg nothing, and says nothing either.
install
[ "$status" -eq 0 ] && [ -z "$out" ] && [ ! -s "$tmp/apt-get.log" ] &&
  [ ! -s "$tmp/dpkg-query.log" ] ||
  fail "checked already: status $status, said '$out', dpkg-query: '$(cat "$tmp/dpkg-query.log")'"

# status_file FILE MISSING STATE: a status file with every package installed but MISSING,
# which is absent (STATE "absent") or recorded as STATE; written beside FILE and renamed over
# it, as dpkg does, and dated a minute back, so a check records it.
status_file() {
  for p in "${packages[@]}"; do
    if [ "$p" != "$2" ]; then entry "$p" "install ok installed"
    elif [ "$3" != absent ]; then entry "$p" "$3"; fi
  done >"$1.new"
  touch -d "-1 minute" "$1.new"
  mv "$1.new" "$1"
}

# One package not installed, in each way dpkg records it, after a check that found them all:
# the changed status brings a check, and only that one is installed.
missing="${packages[1]}"
for state in "absent" "deinstall ok config-files" "install ok unpacked" "purge ok not-installed"; do
  status_file "$tmp/dpkg/status" "$missing" "$state"
  install
  [ "$status" -eq 0 ] && [ "$asked" = "$missing" ] && [ "$out" = "install-deps: installing $missing" ] ||
    fail "$missing $state: status $status, said '$out', asked to install '$asked'"
done

# Each way the database can differ from what the last check read, while the status file is
# older than the stamp, brings a check: with the package half-installed there, only that one
# is installed; with all installed, apt-get does not run. Each starts from a check that found
# every package; then the script at $run runs.
checked() {
  rm -rf "$tmp/dpkg/updates" "$tmp/repo-copy"
  mkdir -p "$tmp/dpkg/updates"
  status_file "$tmp/dpkg/status" "" ""
  install
  install
  [ ! -s "$tmp/dpkg-query.log" ] || fail "no stamp after a check that found every package"
  run="$script"
}
journal_entry() {  # a dpkg run cut short: its journal holds the package, its status file is old
  entry "$missing" "$1" >"$tmp/dpkg/updates/0000"
}
changed_after_query() {  # a removal lands after the query, before the stamp is written
  rm -f "$tmp/repo/build/.install-deps-checked"
  status_file "$tmp/status-after-query" "$missing" "$1"
  install
}
copied() {  # the tree copied, stamp and all, to a machine whose dpkg database is another
  cp -a "$tmp/repo" "$tmp/repo-copy"
  rm -rf "$tmp/dpkg"
  mkdir -p "$tmp/dpkg/updates" "$tmp/dpkg/info"
  status_file "$tmp/dpkg/status" "$missing" "$1"
  touch -d "-1 day" "$tmp/dpkg/status"
  run="$tmp/repo-copy/scripts/install-deps"
}
stamp_ahead() {  # the stamp written while the clock ran ahead, then the package removed
  touch -d "+1 day" "$tmp/repo/build/.install-deps-checked"
  status_file "$tmp/dpkg/status" "$missing" "$1"
}
for change in journal_entry changed_after_query copied stamp_ahead; do
  for state in "install reinstreq half-installed" "install ok installed"; do
    checked
    "$change" "$state"
    install "$run"
    queried="$(cat "$tmp/dpkg-query.log")"
    if [ "$state" = "install ok installed" ]; then
      [ "$status" -eq 0 ] && [ -z "$out" ] && [ -n "$queried" ] && [ ! -s "$tmp/apt-get.log" ] ||
        fail "$change, all installed: status $status, said '$out', dpkg-query '$queried'," \
          "apt-get: '$(cat "$tmp/apt-get.log")'"
    else
      [ "$status" -eq 0 ] && [ "$asked" = "$missing" ] ||
        fail "$change, $state: status $status, said '$out', asked to install '$asked'"
    fi
  done
done

# A status file modified within the last 2 s could still be rewritten in place unseen: the
# check that finds every package there records nothing, and the next run checks again. Once
# it has settled, a check records it.
checked
touch "$tmp/dpkg/status"
install
install
[ "$status" -eq 0 ] && [ -z "$out" ] && [ -s "$tmp/dpkg-query.log" ] && [ ! -s "$tmp/apt-get.log" ] ||
  fail "a status file just modified: status $status, said '$out', dpkg-query: '$(cat "$tmp/dpkg-query.log")'"
touch -d "-3 seconds" "$tmp/dpkg/status"
install
install
[ "$status" -eq 0 ] && [ ! -s "$tmp/dpkg-query.log" ] ||
  fail "a status file settled: status $status, dpkg-query: '$(cat "$tmp/dpkg-query.log")'"

# A change of the script (a package added to its list, as a pull may bring) brings a check,
# and only the new package is installed.
checked
sed -i 's/^  gzip pigz tzdata$/  gzip pigz tzdata rz-added/' "$script"
install
[ "$status" -eq 0 ] && [ "$asked" = "rz-added" ] ||
  fail "a package added to the script: status $status, said '$out', asked to install '$asked'"
cp "$1" "$script"

# Without DPKG_ADMINDIR, the database dpkg reads under DPKG_ROOT is the one the stamp records.
unset DPKG_ADMINDIR
export DPKG_ROOT="$tmp/root"
mkdir -p "$DPKG_ROOT/var/lib/dpkg/updates"
status_file "$DPKG_ROOT/var/lib/dpkg/status" "" ""
install
install
[ "$status" -eq 0 ] && [ ! -s "$tmp/dpkg-query.log" ] && [ ! -s "$tmp/apt-get.log" ] ||
  fail "checked under DPKG_ROOT: status $status, dpkg-query: '$(cat "$tmp/dpkg-query.log")'"
status_file "$DPKG_ROOT/var/lib/dpkg/status" "$missing" "deinstall ok config-files"
install
[ "$status" -eq 0 ] && [ "$asked" = "$missing" ] ||
  fail "removed under DPKG_ROOT: status $status, said '$out', asked to install '$asked'"

finish
