#!/bin/sh
# Starts the command line of an installed callsums@.service as systemd would,
# without systemd: as the unit's User= and Group=, in its WorkingDirectory=,
# with an empty environment plus the unit's EnvironmentFile=. The board is a
# DOS board in a temporary folder whose bulletins go to its drive C:, which
# only the environment file names: without the file the run fails with
# error 3, with it the run writes the bulletins there, and with CALLSUMS_OPTIONS
# in the file its JSON figures too. Needs root.
# Usage: run-unit.sh /usr/lib/systemd/system/callsums@.service
set -eu
unit=$1
setting() { sed -n "s/^$1=//p" "$unit" | tail -n 1; }
user=$(setting User)
group=$(setting Group)
workdir=$(setting WorkingDirectory)
envfile=$(setting EnvironmentFile)
command=$(setting ExecStart)
for name in user group workdir envfile command; do
  eval "value=\$$name"
  [ -n "$value" ] || { echo "run-unit: $unit sets no $name"; exit 1; }
done
getent passwd "$user" >/dev/null || { echo "run-unit: the unit's user $user does not exist"; exit 1; }
getent group "$group" >/dev/null || { echo "run-unit: the unit's group $group does not exist"; exit 1; }

top=$(mktemp -d /tmp/callsums-unit-XXXXXX)
chmod 755 "$top"
board=$top/board
drive=$top/drivec
made_env_folder=no
cleanup() {
  rm -rf "$top"
  [ -n "${env_path:-}" ] && rm -f "$env_path"
  [ "$made_env_folder" = yes ] && rmdir /etc/callsums 2>/dev/null
  return 0
}
trap cleanup EXIT
mkdir -p "$board" "$drive/BULLETS"
printf 'Unit Test BBS\r\n\r\nC:\\BULLETS\\STATS.BBS\r\nC:\\BULLETS\\STATS.ANS\r\n' >"$board/callsums.cfg"
printf 'Bob called at 10:00:00 on 01-31-95\r\nConnected at 2400 baud\r\n' >"$board/callers.log"
chown -R "$user:$group" "$board" "$drive"

# The specifiers as systemd fills them for the instance of the board's folder.
instance=$(systemd-escape --path "$board")
path=$(systemd-escape --unescape --path "$instance")
# As sed replacements: an escaped name holds backslashes (\x2d for "-").
sed_text() { printf '%s' "$1" | sed 's/[\\&|]/\\&/g'; }
path_text=$(sed_text "$path")
instance_text=$(sed_text "$instance")
expand() { printf '%s' "$1" | sed "s|%f|$path_text|g; s|%i|$instance_text|g; s|%I|$path_text|g"; }
workdir=$(expand "$workdir")
command=$(expand "$command")
optional=no
case $envfile in -*) optional=yes; envfile=${envfile#-} ;; esac
env_path=$(expand "$envfile")
[ "$workdir" = "$board" ] || { echo "run-unit: WorkingDirectory is $workdir, not the board $board"; exit 1; }
[ "$optional" = yes ] || { echo "run-unit: the unit's EnvironmentFile is not optional"; exit 1; }
[ -e "$env_path" ] && { echo "run-unit: $env_path exists already; not touched"; env_path=; exit 1; }

# systemd's own variables for a service with User=, then the file's lines.
home=$(getent passwd "$user" | cut -d: -f6)
run_unit() {
  set --
  if [ -f "$env_path" ]; then
    while IFS= read -r line; do
      case $line in [A-Za-z_]*=*) set -- "$@" "$line" ;; esac
    done <"$env_path"
  fi
  # systemd splits an unbraced $VARIABLE of ExecStart= into words, globbing none.
  env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    USER="$user" LOGNAME="$user" HOME="$home" SHELL=/usr/sbin/nologin "$@" \
    setpriv --reuid="$user" --regid="$group" --init-groups --inh-caps=-all \
    sh -c 'set -f; cd "$1" && eval "exec $2"' run-unit "$workdir" "$command" >"$top/out" 2>"$top/err"
}

status=0
run_unit || status=$?
if [ $status -ne 3 ]; then
  echo "run-unit: without the environment file the DOS board ended with $status, not 3"
  cat "$top/out" "$top/err"
  exit 1
fi
printf 'without %s: error 3, as the drive cannot be found\n' "$env_path"

[ -d /etc/callsums ] || { mkdir /etc/callsums; made_env_folder=yes; }
printf '# The DOS drive C: of the board in %s\nCALLSUMS_DRIVE_C=%s\n' "$board" "$drive" >"$env_path"
status=0
run_unit || status=$?
if [ $status -ne 0 ]; then
  echo "run-unit: with $env_path the run ended with $status"
  cat "$top/out" "$top/err"
  exit 1
fi
for bulletin in STATS.BBS STATS.ANS; do
  [ -s "$drive/BULLETS/$bulletin" ] || { echo "run-unit: no $bulletin on drive C:"; exit 1; }
  owner=$(stat -c %U "$drive/BULLETS/$bulletin")
  [ "$owner" = "$user" ] || { echo "run-unit: $bulletin belongs to $owner, not $user"; exit 1; }
done
grep -q '^callers.log stamped: started at 10:00:00 on 01-31-95$' "$top/err" ||
  { echo "run-unit: the transcript does not name the stamp"; cat "$top/err"; exit 1; }
printf 'with %s: exit code 0, both bulletins on drive C:, as %s\n' "$env_path" "$user"

# The run's options from the same file, as a board gives its web page.
printf 'CALLSUMS_OPTIONS=--json %s/stats.json\n' "$drive" >>"$env_path"
status=0
run_unit || status=$?
if [ $status -ne 0 ] || [ ! -s "$drive/stats.json" ]; then
  echo "run-unit: with CALLSUMS_OPTIONS in $env_path the run ended with $status and wrote no JSON"
  cat "$top/out" "$top/err"
  exit 1
fi
printf 'with CALLSUMS_OPTIONS in %s: the JSON figures written too\n' "$env_path"
