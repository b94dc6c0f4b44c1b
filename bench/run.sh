#!/bin/bash
# Times callsums on two large generated caller logs against what the machine
# spends just reading and copying them, and prints the ratios.
#
#   bench/run.sh                                 # 3,000,000 and 31,000,000 lines, best of 5
#   LINES=500000 BIG_LINES=5000000 RUNS=3 bench/run.sh
#
# Every figure is the best of RUNS runs on the page-cached files, taken in
# rounds (bench/rounds.sh) so that a slow spell of the machine falls on all of
# them alike. The logs (about 5 times the big log's size in all) go to
# TMPDIR, /tmp by default, and are deleted at the end. Needs /usr/bin/time
# (Debian package `time`) and tmux or script for the terminal run.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
lines=${LINES:-3000000}
big_lines=${BIG_LINES:-31000000}
runs=${RUNS:-5}
build=${BUILD_DIR:-$top/build-bench}

cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCALLSUMS_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target callsums make_bench_log >/dev/null
program=$build/callsums

work=$(mktemp -d "${TMPDIR:-/tmp}/callsums-bench.XXXXXX")
# The big log is held five times over (unstamped, stamped, the first run's
# old and new logs, the synced copy); about 49 bytes a line.
needed_kib=$(((big_lines + lines) * 49 * 5 / 1024))
free_kib=$(df -Pk "$work" | awk 'NR == 2 { print $4 }')
if ((free_kib < needed_kib)); then
  echo "bench: $((needed_kib / 1048576)) GiB needed in $work, $((free_kib / 1048576)) GiB free" >&2
  rmdir "$work"
  exit 1
fi
tmux_socket=callsums-bench-$$
cleanup() {
  tmux -L "$tmux_socket" kill-server 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

stamp='>>> This callers log was started at 06:30:21 on 01-01-95. <<< *CALLSUMS* v2.6 '
make_board() {
  mkdir -p "$1"
  printf 'Benchmark Board\r\n\r\nbulletin.txt\r\nbulletin.ans\r\n' >"$1/callsums.cfg"
}
# The boards: the log stamped, as every run after the first one finds it, at
# two sizes; the big log as the host left it (no stamp) for the first run.
make_board "$work/stamped"
{ printf '%s\r\n' "$stamp"; "$build/make_bench_log" "$lines"; } >"$work/stamped/callers.log"
"$build/make_bench_log" "$big_lines" >"$work/unstamped.log"
make_board "$work/big"
{ printf '%s\r\n' "$stamp"; cat "$work/unstamped.log"; } >"$work/big/callers.log"
make_board "$work/first"
make_board "$work/small"
"$build/make_bench_log" 1000 >"$work/small/callers.log"

peak_kib() {  # peak_kib BOARD_DIR [THREADS]: the program's maximum resident set in KiB
  (cd "$1" && CALLSUMS_THREADS=${2:-} /usr/bin/time -f %M -o "$work/peak" setsid -w "$program" \
    </dev/null >/dev/null 2>&1)
  cat "$work/peak"
}
fresh_first() {
  cp "$work/unstamped.log" "$work/first/callers.log"
  rm -f "$work/first/callers.bak"
}

# The timed rounds, on a terminal: inside tmux, or else under script.
time_rounds() {
  local rounds=("$top/bench/rounds.sh" "$top" "$work" "$program" "$runs" "$work/times")
  if command -v tmux >/dev/null; then
    tmux -L "$tmux_socket" new-session -d -x 80 -y 25 \
      "${rounds[*]@Q}; tmux -L $tmux_socket capture-pane -p >$work/terminal.screen;
       tmux -L $tmux_socket wait-for -S bench-done"
    tmux -L "$tmux_socket" wait-for bench-done
    echo "tmux"
  else
    script -qec "${rounds[*]@Q}" /dev/null >"$work/terminal.screen"
    echo "script"
  fi
}

mib() { echo $(($(stat -c %s "$1") / 1048576)); }
echo "callsums benchmark: $lines lines ($(mib "$work/stamped/callers.log") MiB) and" \
  "$big_lines lines ($(mib "$work/big/callers.log") MiB), best of $runs rounds, on" \
  "$(nproc) processors ($(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1))"
terminal_kind=$(time_rounds)
figure() { awk -v name="$1" '$1 == name { print $2 }' "$work/times"; }
all=$(nproc)
peak_big=$(peak_kib "$work/big")
peak_most=$(peak_kib "$work/big" 16)
fresh_first
peak_first=$(peak_kib "$work/first")
peak_small=$(peak_kib "$work/small")

# A first run that wrote no stamp, or a terminal run that drew nothing, would
# only repeat the stamped run; say so instead of passing their goals.
notes=""
if ! head -c 8 "$work/first/callers.log" | grep -q '>>> This'; then
  notes+="  note: the first run wrote no stamp, so its figure shows no rewrite"$'\n'
fi
if ! grep -aq 'Processing Line' "$work/terminal.screen" 2>/dev/null; then
  notes+="  note: nothing was drawn on the terminal, so its figure shows no drawing"$'\n'
fi

awk -v wc="$(figure wc)" -v awk_="$(figure awk)" -v run="$(figure run)" \
  -v wcbig="$(figure wc_big)" -v runbig="$(figure run_big)" -v first="$(figure first)" \
  -v cpsync="$(figure cpsync)" -v rm_="$(figure rm)" -v term="$(figure terminal)" \
  -v t1="$(figure threads_1)" -v t2="$(figure threads_2)" -v t4="$(figure threads_4)" \
  -v t8="$(figure threads_8)" -v tall="$(figure "threads_$all")" -v all="$all" \
  -v big="$peak_big" -v most="$peak_most" -v firstpeak="$peak_first" -v small="$peak_small" \
  -v kind="$terminal_kind" '
function verdict(ok) { return ok ? "goal met" : "goal MISSED" }
BEGIN {
  if (term == "") term = run
  printf "  %-46s %8.3f s\n", "wc -l, small log", wc
  printf "  %-46s %8.3f s\n", "awk classifier (bench/classify.awk), small log", awk_
  printf "  %-46s %8.3f s\n", "callsums, stamped small log", run
  printf "  %-46s %8.3f s\n", "callsums, stamped small log, terminal (" kind ")", term
  printf "  %-46s %8.3f s\n", "wc -l, big log", wcbig
  printf "  %-46s %8.3f s\n", "callsums, stamped big log", runbig
  printf "  %-46s %8.3f / %.3f / %.3f / %.3f / %.3f s\n", \
    "  on 1 / 2 / 4 / 8 / " all " threads", t1, t2, t4, t8, tall
  printf "  %-46s %8.3f s\n", "cp of the big log, then synced to the disk", cpsync
  printf "  %-46s %8.3f s\n", "rm of that copy", rm_
  printf "  %-46s %8.3f s\n", "callsums, first run on the big log", first
  printf "  %-46s %d / %d / %d / %d KiB\n", "peak: big log / 16 threads / first / 1000 lines", \
    big, most, firstpeak, small
  print ""
  peak = big > most ? big : most
  peak = peak > firstpeak ? peak : firstpeak
  peak = peak > small ? peak : small
  printf "  stamped run / wc -l, small   %6.2f x   (goal <= 1.0)   %s\n", run / wc, verdict(run <= wc)
  printf "  stamped run / wc -l, big     %6.2f x   (goal <= 0.5)   %s\n", runbig / wcbig, \
    verdict(runbig <= 0.5 * wcbig)
  printf "  awk / stamped run, small     %6.1f x\n", awk_ / run
  printf "  first run / (synced cp + rm) %6.2f x   (goal <= 1.0)   %s\n", first / (cpsync + rm_), \
    verdict(first <= cpsync + rm_)
  printf "  1 thread / %2d threads        %6.2f x\n", all, t1 / tall
  printf "  peak memory                  %6.2f MiB (goal < 8)      %s\n", peak / 1024, \
    verdict(peak < 8192)
  printf "  terminal / no terminal       %6.2f x   (goal < 1.10)   %s\n", term / run, \
    verdict(term < 1.10 * run)
}'
printf '%s' "$notes"
