#!/bin/sh
# Builds the Debian package in build-deb/ (a release build, as a new user's
# cmake gives it), checks its name, lists it, checks the --version of the
# binary it holds, the units' settings, /etc/callsums/, the control file's
# description and the maintainer scripts and, as root, installs it for a
# moment to let systemd-analyze verify its units.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build-deb}
echo "== building the package in $build"
cmake -S "$top" -B "$build" -DCALLSUMS_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null
(cd "$build" && rm -f callsums_*.deb && cpack -G DEB >/dev/null)
deb=$(ls "$build"/callsums_*_*.deb)
echo "== $(basename "$deb")"
version=$(sed -n 's/^project(callsums VERSION \([0-9.]*\) .*/\1/p' "$top/CMakeLists.txt")
expected_deb=callsums_${version}_$(dpkg --print-architecture).deb
if [ -z "$version" ] || [ "$(basename "$deb")" != "$expected_deb" ]; then
  echo "the package is $(basename "$deb"), not $expected_deb"
  exit 1
fi
dpkg-deb --info "$deb"
contents=$(dpkg-deb --contents "$deb")
echo "$contents"
for file in ./usr/bin/callsums ./usr/share/man/man1/callsums.1.gz \
    ./usr/share/doc/callsums/README.md ./usr/share/doc/callsums/failure-tables.md \
    ./usr/share/doc/callsums/docs/callsums-statistics.schema.json \
    ./usr/share/doc/callsums/copyright ./usr/share/doc/callsums/changelog.gz \
    ./usr/share/doc/callsums/examples/board/callsums.cfg \
    ./usr/lib/sysusers.d/callsums.conf \
    ./usr/lib/systemd/system/callsums@.service ./usr/lib/systemd/system/callsums@.timer; do
  echo "$contents" | grep -q " $file\$" || { echo "missing from the package: $file"; exit 1; }
done
# The folder of the boards' environment files: in the package, root's,
# 0755, with nothing in it that a sysop's files could clash with.
echo "$contents" | grep -q '^drwxr-xr-x root/root .* \./etc/callsums/$' ||
  { echo "the package does not make /etc/callsums/ as root's, mode 0755"; exit 1; }
if echo "$contents" | grep -q ' \./etc/callsums/.'; then
  echo "the package puts files in /etc/callsums/, which is the sysop's"; exit 1
fi
echo "== the control file and the maintainer scripts"
control=$(mktemp -d "${TMPDIR:-/tmp}/callsums-control-XXXXXX")
dpkg-deb --control "$deb" "$control"
# Debian's policy (5.6.13): each line of the long description starts with
# one blank; a second blank makes a line that is shown verbatim.
description=$(sed -n '/^Description:/,/^[^ ]/p' "$control/control" | sed '1d;/^[^ ]/d')
if [ -z "$description" ] || echo "$description" | grep -q '^  '; then
  echo "the control file's long description is missing, or a line starts with two blanks:"
  echo "$description"
  rm -rf "$control"
  exit 1
fi
# Each script runs under sh -e, and removal tells systemd that the units
# are gone, as debhelper's snippet does.
for script in postinst postrm; do
  if [ ! -x "$control/$script" ] || ! sh -n "$control/$script"; then
    echo "the package's $script is missing, not executable or not valid sh"
    rm -rf "$control"
    exit 1
  fi
done
if ! grep -q '^if \[ "$1" = "remove" \] && \[ -d /run/systemd/system \]; then$' "$control/postrm" ||
    ! grep -q 'systemctl --system daemon-reload' "$control/postrm"; then
  echo "the package's postrm does not reload systemd on removal"
  rm -rf "$control"
  exit 1
fi
rm -rf "$control"
echo "== lintian"
if command -v lintian >/dev/null; then
  # An error, or lintian failing to run, fails the check; warnings and
  # notes are shown.
  if ! lintian --fail-on error --info --display-info "$deb"; then
    echo "lintian found errors in the package, or could not look at it"
    exit 1
  fi
else
  echo "lintian not found (apt-get install -y lintian)"
  exit 1
fi
root=$(mktemp -d "${TMPDIR:-/tmp}/callsums-deb-XXXXXX")
trap 'rm -rf "$root"' EXIT
dpkg-deb --extract "$deb" "$root"
echo "== the packaged binary"
shown=$("$root/usr/bin/callsums" --version; echo .)
printf "%s" "${shown%.}"
if [ "$shown" != "callsums v$version
." ]; then
  echo "the packaged binary's --version is not \"callsums v$version\""
  exit 1
fi
units=$root/usr/lib/systemd/system
for setting in "callsums@.service Type=oneshot" \
    "callsums@.service ExecStart=/usr/bin/callsums \$CALLSUMS_OPTIONS" \
    "callsums@.service EnvironmentFile=-/etc/callsums/%i.env" \
    "callsums@.service TimeoutStartSec=4h" \
    "callsums@.timer Persistent=true"; do
  unit=${setting%% *}
  line=${setting#* }
  grep -qx "$line" "$units/$unit" || { echo "$unit lacks the line $line"; exit 1; }
done
if readelf -S "$root/usr/bin/callsums" | grep -q '\.symtab'; then
  echo "the packaged binary is not stripped"
  exit 1
fi
# Every page and picture that the installed README and its pages link is
# installed where the link leads.
doc=$root/usr/share/doc/callsums
for page in "$doc/README.md" "$doc"/docs/*.md; do
  for link in $(grep -o '](\([^)#:]*\)' "$page" | sed 's/^](//'); do
    [ -e "$(dirname "$page")/$link" ] || { echo "the installed ${page#$doc/} links $link, which is not installed"; exit 1; }
  done
done
if [ "$(id -u)" -ne 0 ] || ! command -v systemd-analyze >/dev/null; then
  echo "== units not verified: needs root and systemd-analyze"
  exit 0
fi
if [ "$(dpkg-query -W -f '${db:Status-Status}' callsums 2>/dev/null)" = installed ]; then
  echo "== units not verified: a callsums package is installed already"
  exit 0
fi
echo "== systemd-analyze verify, with the package installed for the moment"
had_user=no
had_group=no
getent passwd bbs >/dev/null && had_user=yes
getent group bbs >/dev/null && had_group=yes
dpkg -i "$deb" >/dev/null
status=0
instance=$(systemd-escape --path /srv/bbs)
systemd-analyze verify "callsums@$instance.service" "callsums@$instance.timer" || status=$?
if [ $status -eq 0 ]; then
  echo "units verified"
  echo "== the unit's command line, as systemd starts it, on a DOS board"
  "$top/scripts/run-unit.sh" /usr/lib/systemd/system/callsums@.service || status=$?
fi
if [ "$(stat -c '%U:%G %a' /etc/callsums)" != "root:root 755" ]; then
  echo "the installed /etc/callsums is not root's with mode 0755"
  status=1
fi
# Removed, then purged: a package with a postrm stays known to dpkg
# ("config-files") until its purge.
dpkg -r callsums >/dev/null
if [ "$(dpkg-query -W -f '${db:Status-Status}' callsums 2>/dev/null)" != config-files ]; then
  echo "the removed package is not left in dpkg's config-files state"
  status=1
fi
dpkg -P callsums >/dev/null
if dpkg-query -W callsums >/dev/null 2>&1 || [ -e /etc/callsums ]; then
  echo "the purged package is still known to dpkg, or left /etc/callsums behind"
  status=1
fi
# The user stays after a removal, as Debian keeps users; one made here goes.
if [ "$had_user" = no ] && getent passwd bbs >/dev/null; then userdel bbs; fi
if [ "$had_group" = no ] && getent group bbs >/dev/null; then groupdel bbs; fi
[ $status -eq 0 ] && echo "package checked"
exit $status
