#!/bin/bash
# Times callsums on a large generated caller log against what the machine
# spends just reading and copying that log, and prints the ratios.
#
#   bench/run.sh            # 3,000,000 lines, best of 5 rounds
#   LINES=500000 RUNS=3 bench/run.sh
#
# Every figure is the best of RUNS runs on the page-cached file, taken in
# rounds (bench/rounds.sh) so that a slow spell of the machine falls on all of
# them alike. Needs /usr/bin/time (Debian package `time`) and tmux or script
# for the terminal run.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
lines=${LINES:-3000000}
runs=${RUNS:-5}
build=${BUILD_DIR:-$top/build-bench}

cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCALLSUMS_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target callsums make_bench_log >/dev/null
program=$build/callsums

work=$(mktemp -d "${TMPDIR:-/tmp}/callsums-bench.XXXXXX")
tmux_socket=callsums-bench-$$
cleanup() {
  tmux -L "$tmux_socket" kill-server 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The board: a configuration, the log as the host left it (no stamp) and the
# same log stamped, as every run after the first one finds it.
"$build/make_bench_log" "$lines" >"$work/unstamped.log"
{
  printf '>>> This callers log was started at 06:30:21 on 01-01-95. <<< *CALLSUMS* v2.6 \r\n'
  cat "$work/unstamped.log"
} >"$work/stamped.log"
make_board() {
  mkdir -p "$1"
  printf 'Benchmark Board\r\n\r\nbulletin.txt\r\nbulletin.ans\r\n' >"$1/callsums.cfg"
}
make_board "$work/stamped"
cp "$work/stamped.log" "$work/stamped/callers.log"
make_board "$work/first"
make_board "$work/small"
"$build/make_bench_log" 1000 >"$work/small/callers.log"
cat "$work/stamped.log" "$work/unstamped.log" >/dev/null  # into the page cache

peak_kib() {  # peak_kib BOARD_DIR: the program's maximum resident set in KiB
  (cd "$1" && /usr/bin/time -f %M -o "$work/peak" setsid -w "$program" </dev/null >/dev/null 2>&1)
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

echo "callsums benchmark: $lines lines, $(($(stat -c %s "$work/stamped.log") / 1048576)) MiB," \
  "best of $runs rounds"
terminal_kind=$(time_rounds)
figure() { awk -v name="$1" '$1 == name { print $2 }' "$work/times"; }
t_wc=$(figure wc)
t_awk=$(figure awk)
t_run=$(figure run)
t_cp=$(figure cp)
t_cpsync=$(figure cpsync)
t_rm=$(figure rm)
t_first=$(figure first)
t_term=$(figure terminal)
t_term=${t_term:-$t_run}
peak_big=$(peak_kib "$work/stamped")
fresh_first
peak_first=$(peak_kib "$work/first")
peak_small=$(peak_kib "$work/small")

# A first run that wrote no stamp, or a terminal run that drew nothing, would
# only repeat the stamped run; say so instead of passing their goals.
notes=""
fresh_first
(cd "$work/first" && setsid -w "$program" </dev/null >/dev/null 2>&1)
if ! head -c 8 "$work/first/callers.log" | grep -q '>>> This'; then
  notes+="  note: the first run wrote no stamp, so its figure shows no rewrite"$'\n'
fi
if ! grep -aq 'Processing Line' "$work/terminal.screen" 2>/dev/null; then
  notes+="  note: nothing was drawn on the terminal, so its figure shows no drawing"$'\n'
fi

awk -v wc="$t_wc" -v awk_="$t_awk" -v run="$t_run" -v cp="$t_cp" -v first="$t_first" \
  -v cpsync="$t_cpsync" -v rm_="$t_rm" \
  -v big="$peak_big" -v firstpeak="$peak_first" -v small="$peak_small" -v term="$t_term" \
  -v kind="$terminal_kind" '
function verdict(ok) { return ok ? "goal met" : "goal MISSED" }
BEGIN {
  printf "  %-44s %8.3f s\n", "wc -l", wc
  printf "  %-44s %8.3f s\n", "awk classifier (bench/classify.awk)", awk_
  printf "  %-44s %8.3f s\n", "callsums, stamped log, no terminal", run
  printf "  %-44s %8.3f s\n", "cp of the log", cp
  printf "  %-44s %8.3f s\n", "cp of the log, then synced to the disk", cpsync
  printf "  %-44s %8.3f s\n", "rm of that copy", rm_
  printf "  %-44s %8.3f s\n", "callsums, first run (stamp included)", first
  printf "  %-44s %8.3f s\n", "callsums, stamped log, terminal (" kind ")", term
  printf "  %-44s %8d KiB / %d KiB / %d KiB\n", "peak memory: big log / first run / 1000 lines", \
    big, firstpeak, small
  print ""
  peak = big > firstpeak ? big : firstpeak
  peak = peak > small ? peak : small
  printf "  run / wc -l                  %6.2f x   (goal <= 4)     %s\n", run / wc, verdict(run <= 4 * wc)
  printf "  awk / run                    %6.2f x\n", awk_ / run
  printf "  (first - run) / cp           %6.2f x   (goal <= 2)     %s\n", (first - run) / cp, \
    verdict(first <= run + 2 * cp)
  printf "  (first - run) / (synced cp + rm) %6.2f x\n", (first - run) / (cpsync + rm_)
  printf "  peak memory                  %6.2f MiB (goal < 8)      %s\n", peak / 1024, \
    verdict(peak < 8192)
  printf "  terminal / no terminal       %6.2f x   (goal < 1.10)   %s\n", term / run, \
    verdict(term < 1.10 * run)
}'
printf '%s' "$notes"
