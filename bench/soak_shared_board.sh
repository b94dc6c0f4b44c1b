#!/bin/bash
# Soaks the first run on a shared board: a node appends lines while the run
# rewrites a large log, the run is killed at a random moment in about half
# of the trials, and a second run follows. After each trial the log must be
# the stamp, the old log and every line the node wrote, whole and once
# (lines a cut run kept in callers.bak count), and nothing but the board's
# files may be left. Prints one line per failed trial and a summary; the
# boards of failed trials stay for a look.
#
#   bench/soak_shared_board.sh                  # 200 trials, 300,000 lines
#   TRIALS=1000 MODES="whole bare-cr pieces" bench/soak_shared_board.sh
#
# MODES are the node's ways of writing (see bench/soak_node.cc). The summary
# also counts the trials whose second run left a callers.bak (one that the
# killed run kept without its note of what was carried over).
set -uo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
trials=${TRIALS:-200}
lines=${LINES:-300000}
modes=(${MODES:-whole bare-cr pieces})
build=${BUILD_DIR:-$top/build-bench}

cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCALLSUMS_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target callsums make_bench_log soak_node >/dev/null || exit 1
program=$build/callsums
node=$build/soak_node

work=$(mktemp -d "${TMPDIR:-/tmp}/callsums-soak.XXXXXX")
"$build/make_bench_log" "$lines" >"$work/old.log"

make_board() {
  mkdir -p "$1"
  printf 'Soak Board\r\n\r\nplain.bul\r\nansi.bul\r\n' >"$1/callsums.cfg"
  cp "$work/old.log" "$1/callers.log"
}

# How long a first run takes here, in microseconds, for the kill moments.
make_board "$work/timing"
start=$(date +%s%N)
(cd "$work/timing" && "$program" >/dev/null 2>&1)
run_us=$((($(date +%s%N) - start) / 1000))
rm -rf "$work/timing"

failed=0
kept=0
for trial in $(seq 1 "$trials"); do
  board=$work/trial-$trial
  make_board "$board"
  mode=${modes[$((RANDOM % ${#modes[@]}))]}
  pace=$((RANDOM % 400))
  kill_us=-1
  ((RANDOM % 2 == 0)) && kill_us=$((RANDOM * 32768 + RANDOM))
  ((kill_us >= 0)) && kill_us=$((kill_us % (run_us * 6 / 5 + 1)))
  "$node" write "$board/callers.log" "$mode" "$pace" N1 >"$board/node.out" &
  node_pid=$!
  sleep 0.01
  if ((kill_us >= 0)); then
    (cd "$board" && exec "$program" >/dev/null 2>&1) &
    run_pid=$!
    sleep "$(printf '0.%06d' "$kill_us")"
    kill -KILL "$run_pid" 2>/dev/null
    wait "$run_pid" 2>/dev/null
  fi
  (cd "$board" && "$program" >"$board/run.out" 2>/dev/null)
  code=$?
  sleep 0.1
  kill -TERM "$node_pid"
  wait "$node_pid"
  written=$(cat "$board/node.out")
  backup=()
  [ -e "$board/callers.bak" ] && backup=("$board/callers.bak") && kept=$((kept + 1))
  why=$("$node" check "$board/callers.log" "$work/old.log" "N1=$written" "${backup[@]}")
  ok=$?
  extra=$(cd "$board" && ls | grep -v -x -e callers.log -e callers.bak -e callsums.cfg \
    -e plain.bul -e ansi.bul -e node.out -e run.out)
  if ((ok != 0 || code != 0)) || [ -n "$extra" ]; then
    failed=$((failed + 1))
    echo "trial $trial: mode $mode, a line every ${pace} us, killed at ${kill_us} us:" \
      "exit $code, ${why:-log whole}${extra:+, left: $extra} ($board)"
  else
    rm -rf "$board"
  fi
done
echo "$((trials - failed)) of $trials trials whole (first run ${run_us} us);" \
  "$kept left a callers.bak"
[ "$failed" -eq 0 ] && rm -rf "$work"
[ "$failed" -eq 0 ]
