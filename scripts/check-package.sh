#!/bin/sh
# Builds the Debian package in build-deb/ (a release build, as a new user's
# cmake gives it), checks its name, lists it, checks the --version of the
# binary it holds and the units' settings and, as root, installs it for a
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
if dpkg -s callsums >/dev/null 2>&1; then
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
dpkg -r callsums >/dev/null
# The user stays after a removal, as Debian keeps users; one made here goes.
if [ "$had_user" = no ] && getent passwd bbs >/dev/null; then userdel bbs; fi
if [ "$had_group" = no ] && getent group bbs >/dev/null; then groupdel bbs; fi
[ $status -eq 0 ] && echo "package checked"
exit $status
