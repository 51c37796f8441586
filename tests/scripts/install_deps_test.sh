#!/usr/bin/env bash
# scripts/install-deps SCRIPT: the packages dpkg does not have installed, and only those, go
# to apt-get; with all of them installed it runs nothing and prints nothing, and once a
# check has found nothing missing the next asks dpkg nothing while dpkg's database is as that
# check read it: any change, a journal entry, another database or a stamp dated ahead brings
# a check, and a check records nothing that could still change unseen. The real dpkg-query
# reads a dpkg database made here (DPKG_ADMINDIR), through a stand-in first on PATH that logs
# its calls (and, when the test has laid it out, puts a new status file in place or empties
# the journal once the query is done); a stat stand-in floors its times as a file system with
# a coarse clock does, or once it has answered, checkpoints or writes the journal as dpkg
# does, when the test lays that out; apt-get and sudo are stand-ins that log their arguments.
# A copy of the script runs in a tree of its own, so its stamp lands there.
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
[ ! -e "$tmp/journal-gone-after-query" ] || rm "$tmp/journal-gone-after-query" "\$DPKG_ADMINDIR"/updates/*
exit \$status
STUB
{
  printf '#!/usr/bin/env bash\ntmp=%q stat=%q\n' "$tmp" "$(command -v stat)"
  cat <<'STUB'
# With a tick-origin (microseconds), the times floored to 2 s ticks counted from there, as a
# file system with a coarse clock gives them. Once stat has answered: with a status-after-stat,
# that status file renamed in and the journal emptied, as a dpkg checkpoint does; with a
# journal-after-stat, that entry put in the journal, as a dpkg run does.
set -o pipefail
if [ -e "$tmp/tick-origin" ]; then
  "$stat" "$@" | awk -v o="$(<"$tmp/tick-origin")" 'BEGIN { o /= 1e6 } {
    for (i = 1; i <= NF; i++) {
      if ($i !~ /^[0-9]+\.[0-9]+$/) continue
      d = $i - o; f = int(d / 2); if (f * 2 > d) f--
      $i = sprintf("%.9f", o + 2 * f)
    }
    print
  }'
else
  "$stat" "$@"
fi
status=$?
if [ -e "$tmp/status-after-stat" ]; then
  mv "$tmp/status-after-stat" "$DPKG_ADMINDIR/status"
  rm -f "$DPKG_ADMINDIR"/updates/*
fi
[ ! -e "$tmp/journal-after-stat" ] || mv "$tmp/journal-after-stat" "$DPKG_ADMINDIR/updates/0000"
exit $status
STUB
} >"$tmp/bin/stat"
printf '#!/bin/sh\nexec "$@"\n' >"$tmp/bin/sudo"
chmod +x "$tmp/bin/apt-get" "$tmp/bin/dpkg-query" "$tmp/bin/stat" "$tmp/bin/sudo"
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

# status_file FILE MISSING STATE: a status file with every package installed but MISSING,
# which is absent (STATE "absent") or recorded as STATE; written beside FILE and renamed over
# it, as dpkg does, and dated a minute back (its change time is new all the same).
status_file() {
  for p in "${packages[@]}"; do
    if [ "$p" != "$2" ]; then entry "$p" "install ok installed"
    elif [ "$3" != absent ]; then entry "$p" "$3"; fi
  done >"$1.new"
  touch -d "-1 minute" "$1.new"
  mv "$1.new" "$1"
}

# A check records only files that last changed 2 s or more before it, a rename included. So
# the databases where a check is to record are made here, to settle while the next case runs,
# and each is moved in whole when wanted (renaming a directory leaves its files' times).
# settle NAME [MISSING STATE]: a database as status_file makes it; take NAME moves it in as
# DPKG_ADMINDIR once settled.
settle() {
  mkdir -p "$tmp/settled/$1/updates" "$tmp/settled/$1/info"
  status_file "$tmp/settled/$1/status" "${2:-}" "${3:-}"
}
sleep_until() {  # sleep_until MICROSECONDS: until the clock reads that, since the epoch
  local left=$(($1 - ${EPOCHREALTIME//[!0-9]/})) fraction
  ((left > 0)) || return 0
  printf -v fraction '%06d' $((left % 1000000))
  sleep "$((left / 1000000)).$fraction"
}
take() {
  [ -d "$tmp/settled/$1" ] || { echo "no settled database $1: settle more"; exit 1; }
  sleep_until "$settled_at"
  rm -rf "$tmp/dpkg"
  mv "$tmp/settled/$1" "$tmp/dpkg"
}
settle first
{  # every package installed, the first also known for another architecture, removed there
  entry "${packages[0]}" "deinstall ok config-files" $'Architecture: i386\nMulti-Arch: same'
  entry "${packages[0]}" "install ok installed" $'Architecture: amd64\nMulti-Arch: same'
  for p in "${packages[@]:1}"; do entry "$p" "install ok installed"; done
} >"$tmp/settled/first/status"
for i in $(seq 12); do settle "all-$i"; done
missing="${packages[1]}"
for when in before after-stat gone-after-query; do settle "lacking-$when" "$missing" absent; done
mkdir -p "$tmp/root/var/lib/dpkg/updates"
status_file "$tmp/root/var/lib/dpkg/status" "" ""
settled_at=$((${EPOCHREALTIME//[!0-9]/} + 2000000))

# A status file changed less than 2 s before a check could still be rewritten in place
# unseen: the check that finds every package there records nothing, and the next run checks
# again, also where whole seconds count 2 already (changed at .75 s or later, checked 1.25 s
# on). A check 2 s after the change records it. A try that changed the file too early in its
# second, or whose first check ended 2 s or more after the change (a loaded machine), proves
# nothing, and is made again.
status_file "$tmp/dpkg/status" "" ""
proved=0
for try in 1 2 3; do
  now="${EPOCHREALTIME//[!0-9]/}"
  ((now % 1000000 >= 800000)) || sleep_until $((now - now % 1000000 + 800000))
  touch "$tmp/dpkg/status"
  changed="$(stat -c %.6Z "$tmp/dpkg/status")"
  changed=$((10#${changed//[!0-9]/}))
  sleep_until $((changed + 1250000))
  install
  proved=$((changed % 1000000 >= 750000 && ${EPOCHREALTIME//[!0-9]/} - changed < 2000000))
  install
  [ "$proved" -eq 0 ] || break
done
[ "$proved" -eq 1 ] || fail "no check ended within 2 s of a change late in its second, in $try tries"
[ "$status" -eq 0 ] && [ -z "$out" ] && [ -s "$tmp/dpkg-query.log" ] && [ ! -s "$tmp/apt-get.log" ] ||
  fail "a status file changed 1.25 s before: status $status, said '$out'," \
    "dpkg-query: '$(cat "$tmp/dpkg-query.log")'"
sleep_until $((changed + 2000000))
install
install
[ "$status" -eq 0 ] && [ ! -s "$tmp/dpkg-query.log" ] ||
  fail "a status file changed 2 s before: status $status, dpkg-query: '$(cat "$tmp/dpkg-query.log")'"

# Everything installed (the first package also known for another architecture, removed
# there): nothing runs, nothing is said.
take first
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
taken=0
checked() {
  rm -rf "$tmp/repo-copy"
  taken=$((taken + 1))
  take "all-$taken"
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

# A check that read a journal with entries records nothing: what it read was the status file
# and the journal, which may go without a new status file (removed by hand after a dpkg cut
# short). Then the package, recorded as installed only in the journal, is installed. The
# journal is there from before the run on; or written once the run has taken the identity,
# after its first look at the journal and before the query; or there before the run and
# gone once the query has read it.
for when in before after-stat gone-after-query; do
  take "lacking-$when"
  case "$when" in
    before) journal_entry "install ok installed" ;;
    after-stat) entry "$missing" "install ok installed" >"$tmp/journal-after-stat" ;;
    gone-after-query) journal_entry "install ok installed" && : >"$tmp/journal-gone-after-query" ;;
  esac
  install
  [ "$status" -eq 0 ] && [ -s "$tmp/dpkg-query.log" ] && [ ! -s "$tmp/apt-get.log" ] ||
    fail "installed in the journal, $when: status $status, said '$out', asked to install '$asked'"
  rm -f "$tmp/dpkg/updates/0000"
  install
  [ "$status" -eq 0 ] && [ "$asked" = "$missing" ] ||
    fail "a check over a journal written $when, then the journal removed: status $status," \
      "said '$out', asked to install '$asked'"
done

# A dpkg checkpoint between a run's looks at the journal, right after the identity is taken:
# a status file without the package renamed in, the journal that removed it emptied.
checked
journal_entry "deinstall ok config-files"
status_file "$tmp/status-after-stat" "$missing" "deinstall ok config-files"
install
[ "$status" -eq 0 ] && [ "$asked" = "$missing" ] && [ ! -e "$tmp/status-after-stat" ] ||
  fail "a checkpoint between two looks: status $status, said '$out', asked to install '$asked'"

# copy_of FILE MISSING: a status file as long as FILE, with its times, every package
# installed but MISSING ("hold ok config-files" is as long as "install ok installed").
copy_of() {
  status_file "$tmp/copy" "$2" "${2:+hold ok config-files}"
  touch -r "$1" "$tmp/copy"
  [ "$(stat -c %s "$tmp/copy")" = "$(stat -c %s "$1")" ] || fail "copy_of: not the same size"
}
# The status file overwritten in place after a check recorded it, by a copy of the same size
# that keeps its times (cp -a, a restore): only the change time tells, and brings a check.
checked
copy_of "$tmp/dpkg/status" "$missing"
cp -a "$tmp/copy" "$tmp/dpkg/status"
install
[ "$status" -eq 0 ] && [ "$asked" = "$missing" ] ||
  fail "a copy in place that keeps its times: status $status, said '$out', asked to install '$asked'"

# On a file system whose clock ticks every 2 s, two copies of the same size that keep their
# times, within one tick, have one identity: the first, just changed, is not recorded for its
# change time, and so the second, which lacks a package, brings a check. coarse FILE A B
# copies A, then B, over FILE in place, each followed by a run, within a tick that begins
# with the first.
coarse() {
  echo "${EPOCHREALTIME//[!0-9]/}" >"$tmp/tick-origin"
  cp -a "$2" "$1"
  install
  cp -a "$3" "$1"
  install
  rm "$tmp/tick-origin"
}
copy_of "$tmp/dpkg/status" ""
mv "$tmp/copy" "$tmp/copy-all"
copy_of "$tmp/copy-all" "$missing"
coarse "$tmp/dpkg/status" "$tmp/copy-all" "$tmp/copy"
[ "$status" -eq 0 ] && [ "$asked" = "$missing" ] ||
  fail "two copies within a tick: status $status, said '$out', asked to install '$asked'"

# Without DPKG_ADMINDIR, the database dpkg reads under DPKG_ROOT is the one the stamp records.
unset DPKG_ADMINDIR
export DPKG_ROOT="$tmp/root"
install
install
[ "$status" -eq 0 ] && [ ! -s "$tmp/dpkg-query.log" ] && [ ! -s "$tmp/apt-get.log" ] ||
  fail "checked under DPKG_ROOT: status $status, dpkg-query: '$(cat "$tmp/dpkg-query.log")'"
status_file "$DPKG_ROOT/var/lib/dpkg/status" "$missing" "deinstall ok config-files"
install
[ "$status" -eq 0 ] && [ "$asked" = "$missing" ] ||
  fail "removed under DPKG_ROOT: status $status, said '$out', asked to install '$asked'"
unset DPKG_ROOT
export DPKG_ADMINDIR="$tmp/dpkg"

# Last, changes of the script, after which it has not settled and no check records. One
# (a package added to its list, as a pull may bring) brings a check, and only the new
# package is installed.
checked
sed -i 's/^  gzip pigz tzdata$/  gzip pigz tzdata rz-added/' "$script"
install
[ "$status" -eq 0 ] && [ "$asked" = "rz-added" ] ||
  fail "a package added to the script: status $status, said '$out', asked to install '$asked'"
# On a coarse clock, two copies of the script of the same size with one's times, the second
# with a package renamed: the first, just changed, is not recorded, so the second is checked.
taken=$((taken + 1))
take "all-$taken"
cp "$1" "$tmp/script-all"
sed 's/^  gzip pigz tzdata$/  gzip rz-a tzdata/' "$1" >"$tmp/script-renamed"
chmod +x "$tmp/script-renamed"
touch -d "-1 minute" "$tmp/script-all"
touch -r "$tmp/script-all" "$tmp/script-renamed"
coarse "$script" "$tmp/script-all" "$tmp/script-renamed"
[ "$status" -eq 0 ] && [ "$asked" = "rz-a" ] ||
  fail "two copies of the script within a tick: status $status, said '$out', asked to install '$asked'"

finish
