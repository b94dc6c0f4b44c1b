#!/bin/bash
# How long a first run takes to end after SIGTERM, SIGINT or SIGHUP, sent at
# many moments of the run on a large unstamped log: in the copy, the sync,
# the swap, the carry-over and the removal of the old log. Each stop is
# measured from the signal to the program's exit, and the log is checked to
# be whole after it (the old one, or the stamped one).
#
#   bench/stop_latency.sh                  # a 4 GB log, 24 moments
#   GIB=1 MOMENTS=12 bench/stop_latency.sh
#
# The log goes to TMPDIR, /tmp by default, and is deleted at the end; it is
# held up to three times over (the log, its copy to start each run from, and
# the new log).
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
gib=${GIB:-4}
moments=${MOMENTS:-24}
build=${BUILD_DIR:-$top/build-bench}

cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCALLSUMS_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target callsums make_bench_log >/dev/null
program=$build/callsums

work=$(mktemp -d "${TMPDIR:-/tmp}/callsums-stop.XXXXXX")
trap 'rm -rf "$work"' EXIT
lines=$((gib * 1024 * 1024 * 1024 / 49))
needed_kib=$((lines * 49 * 3 / 1024))
free_kib=$(df -Pk "$work" | awk 'NR == 2 { print $4 }')
if ((free_kib < needed_kib)); then
  echo "bench: $((needed_kib / 1048576)) GiB needed in $work, $((free_kib / 1048576)) GiB free" >&2
  exit 1
fi
mkdir "$work/board"
printf 'Stop Board\r\n\r\nbulletin.txt\r\nbulletin.ans\r\n' >"$work/board/callsums.cfg"
"$build/make_bench_log" "$lines" >"$work/unstamped.log"
old_size=$(stat -c %s "$work/unstamped.log")

fresh() {
  rm -f "$work/board/callers.log" "$work/board/callers.bak" "$work/board/callers.tmp"
  cp "$work/unstamped.log" "$work/board/callers.log"
  sync
}

# One whole run first, for its length.
fresh
start=${EPOCHREALTIME/./}
(cd "$work/board" && "$program" </dev/null >/dev/null 2>&1)
whole_us=$((${EPOCHREALTIME/./} - start))
echo "callsums stop latency: a $((old_size / 1048576)) MiB first run takes" \
  "$((whole_us / 1000)) ms whole; $moments stops spread over it"

signals=(TERM INT HUP)
worst=0
printf '  %-8s %-6s %10s %4s  %s\n' "at (ms)" signal "ended (ms)" exit "left"
for ((moment = 0; moment < moments; moment++)); do
  fresh
  signal=${signals[moment % 3]}
  at_us=$((whole_us * (moment + 1) / (moments + 1)))
  # A job put in the background starts with SIGINT ignored, which the
  # program keeps: the signals it stops on are set back to their defaults.
  (cd "$work/board" && exec env --default-signal=INT,TERM,HUP "$program" \
    </dev/null >/dev/null 2>&1) &
  pid=$!
  sleep "$(awk -v us="$at_us" 'BEGIN { printf "%.6f", us / 1e6 }')"
  sent=${EPOCHREALTIME/./}
  kill -s "$signal" "$pid" 2>/dev/null || true
  code=0
  wait "$pid" || code=$?
  ended_us=$((${EPOCHREALTIME/./} - sent))
  ((ended_us > worst)) && worst=$ended_us
  size=$(stat -c %s "$work/board/callers.log")
  if head -c 8 "$work/board/callers.log" | grep -q '>>> This'; then
    left="stamped log ($((size - old_size)) bytes more)"
  elif ((size == old_size)); then
    left="old log as it was"
  else
    left="old log CHANGED ($size bytes)"
  fi
  if ((code == 0)); then left="(the run was over before the signal) $left"; fi
  for extra in callers.bak callers.tmp; do
    if [[ -e $work/board/$extra ]]; then left+=", $extra kept"; fi
  done
  printf '  %-8d %-6s %10.1f %4d  %s\n' $((at_us / 1000)) "$signal" \
    "$(awk -v us="$ended_us" 'BEGIN { print us / 1000 }')" "$code" "$left"
done
awk -v us="$worst" 'BEGIN { printf "  worst stop: %.1f ms   (goal <= 100)   %s\n", us / 1000,
  us <= 100000 ? "goal met" : "goal MISSED" }'
