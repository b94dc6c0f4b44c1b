#!/bin/bash
# Times callsums on a large generated caller log against what the machine
# spends just reading it, and prints the ratios.
#
#   bench/run.sh                          # 31,000,000 lines (1.5 GB), best of 5
#   BIG_LINES=5000000 RUNS=3 bench/run.sh
#   BIG6=1 bench/run.sh                   # a 6 GB log as well (24 GB more disk)
#
# Every figure is the best of RUNS runs on the page-cached files, taken in
# rounds (bench/rounds.sh) so that a slow spell of the machine falls on all of
# them alike:
#   - the stamped run on one core (taskset -c 0) against wc -l on that core;
#   - the stamped run with every thread against the memory-system limit: a
#     small reader (bench/cr_reader.cc) that counts CR bytes with as many
#     threads, each reading its own range with pread, at its best count;
#   - a run on a 13 KB log against `true`, and what its steps cost: the
#     program's start alone (--version), the page faults and system calls
#     of each (perf and strace, where installed), and the bulletins' syncs;
#   - the calls by day and hour: the count alone (bench/count_bench.cc) with
#     and without them, as a share of the stamped run, and the count alone
#     with the log mapped a window at a time rather than read;
#   - the first run against its baseline (cp, sync of the copy, rm, sync -f),
#     with every thread and on core 0, and the run on a terminal against one
#     without.
# The logs go to TMPDIR, /tmp by default, and are deleted at the end. Needs
# /usr/bin/time (Debian package `time`), taskset, and tmux or script.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
big_lines=${BIG_LINES:-31000000}
runs=${RUNS:-5}
big6=${BIG6:-}
build=${BUILD_DIR:-$top/build-bench}

cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCALLSUMS_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target callsums make_bench_log cr_reader count_bench \
  >/dev/null
program=$build/callsums

work=$(mktemp -d "${TMPDIR:-/tmp}/callsums-bench.XXXXXX")
# The big log is held four times over (unstamped, stamped, the first run's
# old and new logs), the 6 GB one once; about 49 bytes a line.
needed_kib=$((big_lines * 49 * 4 / 1024))
if [[ -n $big6 ]]; then needed_kib=$((needed_kib + big_lines * 49 * 4 / 1024)); fi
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
make_board "$work/big"
"$build/make_bench_log" "$big_lines" >"$work/unstamped.log"
{ printf '%s\r\n' "$stamp"; cat "$work/unstamped.log"; } >"$work/big/callers.log"
make_board "$work/first"
make_board "$work/small"
{ printf '%s\r\n' "$stamp"; "$build/make_bench_log" 270; } >"$work/small/callers.log"
if [[ -n $big6 ]]; then
  make_board "$work/big6"
  { printf '%s\r\n' "$stamp"; for _ in 1 2 3 4; do cat "$work/unstamped.log"; done; } \
    >"$work/big6/callers.log"
fi

peak_kib() {  # peak_kib BOARD_DIR [THREADS]: the program's maximum resident set in KiB
  local setting=()
  if [[ -n ${2:-} ]]; then setting=("CALLSUMS_THREADS=$2"); fi
  (cd "$1" && env "${setting[@]}" /usr/bin/time -f %M -o "$work/peak" setsid -w "$program" \
    </dev/null >/dev/null 2>&1)
  cat "$work/peak"
}

# The timed rounds, on a terminal: inside tmux, or else under script.
time_rounds() {
  local rounds=("$top/bench/rounds.sh" "$top" "$work" "$build" "$runs" "$work/times" "$big6")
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
kib() { echo $(($(stat -c %s "$1") / 1024)); }
echo "callsums benchmark: $big_lines lines ($(mib "$work/big/callers.log") MiB)," \
  "a $(kib "$work/small/callers.log") KiB log, best of $runs rounds, on $(nproc) processors" \
  "($(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1))"
terminal_kind=$(time_rounds)
figure() { awk -v name="$1" '$1 == name { print $2 }' "$work/times"; }
# The limit at its best thread count.
best_limit() { awk -v prefix="$1" 'index($1, prefix) == 1 && (best == "" || $2 < best) { best = $2 }
  END { print best }' "$work/times"; }
all=$(nproc)
peak_one=$(peak_kib "$work/big" 1)
peak_all=$(peak_kib "$work/big")
peak_most=$(peak_kib "$work/big" 16)
peak_small=$(peak_kib "$work/small")
fresh() { cp "$work/unstamped.log" "$work/first/callers.log"; rm -f "$work/first/callers.bak"; }
fresh
peak_first=$(peak_kib "$work/first")

# What each step of a run on the 13 KB log costs beside `true`: page faults
# and system calls of `true`, of the program's start alone and of the run,
# and the time the run spends in the bulletins' syncs.
step_counts() {  # step_counts NAME COMMAND...: one run in the small board, and what it cost
  local name=$1 faults="-" calls="-"
  shift
  if command -v perf >/dev/null; then
    faults=$(cd "$work/small" && perf stat -x, -e page-faults "$@" </dev/null 2>&1 >/dev/null |
      awk -F, '/page-faults/ { print $1 }')
  fi
  if command -v strace >/dev/null; then
    (cd "$work/small" && strace -f -c -o "$work/strace.out" "$@" </dev/null >/dev/null 2>&1) || true
    calls=$(awk '$NF == "total" { print $4 }' "$work/strace.out")
  fi
  printf '    %-50s %6s page faults, %4s system calls\n' "$name" "${faults:--}" "${calls:--}"
}
small_steps=$(step_counts "true" true; step_counts "callsums --version" "$program" --version;
  step_counts "callsums, 13 KB log" "$program")$'\n'
if command -v strace >/dev/null; then
  syncs=$(cd "$work/small" &&
    strace -f -T -e trace=fsync,fdatasync "$program" </dev/null 2>&1 >/dev/null |
    awk -F'<' '/fsync|fdatasync/ { sum += $NF } END { printf "%.2f", sum * 1000 }')
  small_steps+=$(printf '    %-50s %6s ms' "of which the bulletins' syncs" "$syncs")$'\n'
fi

notes=""
if ! head -c 8 "$work/first/callers.log" | grep -q '>>> This'; then
  notes+="  note: the first run wrote no stamp, so its figure shows no rewrite"$'\n'
fi
if ! grep -aq 'Processing Line' "$work/terminal.screen" 2>/dev/null; then
  notes+="  note: nothing was drawn on the terminal, so its figure shows no drawing"$'\n'
fi

awk -v wc1="$(figure wc_one_core)" -v one="$(figure one_core)" -v all_="$(figure all)" \
  -v limit="$(best_limit limit_)" -v all6="$(figure all6)" -v limit6="$(best_limit limit6_)" \
  -v small="$(figure small)" -v true_="$(figure true)" \
  -v calls_all="$(figure calls_all)" -v nocalls_all="$(figure nocalls_all)" \
  -v calls_one="$(figure calls_one)" -v nocalls_one="$(figure nocalls_one)" \
  -v map_all="$(figure map_all)" -v map_one="$(figure map_one)" \
  -v first="$(figure first)" -v baseline="$(figure baseline)" \
  -v first1="$(figure first_one)" -v baseline1="$(figure baseline_one)" \
  -v version="$(figure version)" -v steps="$small_steps" \
  -v term="$(figure terminal)" -v kind="$terminal_kind" -v threads="$all" \
  -v p1="$peak_one" -v pall="$peak_all" -v p16="$peak_most" -v psmall="$peak_small" \
  -v pfirst="$peak_first" '
function verdict(ok) { return ok ? "goal met" : "goal MISSED" }
BEGIN {
  if (term == "") term = all_
  printf "  %-52s %8.3f s\n", "wc -l on core 0", wc1
  printf "  %-52s %8.3f s\n", "callsums, stamped log, on core 0", one
  printf "  %-52s %8.3f s\n", "CR count with pread, best thread count (the limit)", limit
  printf "  %-52s %8.3f s\n", "callsums, stamped log, " threads " processors", all_
  if (all6 != "") {
    printf "  %-52s %8.3f s\n", "the limit, 6 GB log", limit6
    printf "  %-52s %8.3f s\n", "callsums, stamped 6 GB log", all6
  }
  printf "  %-52s %8.4f s\n", "true", true_
  printf "  %-52s %8.4f s\n", "callsums --version (start-up alone)", version
  printf "  %-52s %8.4f s\n", "callsums, 13 KB log", small
  if (steps != "") printf "%s", steps
  printf "  %-52s %8.3f / %.3f s\n", "count alone, every thread, with / without calls", calls_all, nocalls_all
  printf "  %-52s %8.3f / %.3f s\n", "count alone, core 0, with / without calls", calls_one, nocalls_one
  printf "  %-52s %8.3f / %.3f s\n", "count alone, log mapped, every thread / core 0", map_all, map_one
  printf "  %-52s %8.3f s\n", "cp, sync of the copy, rm, sync -f", baseline
  printf "  %-52s %8.3f s\n", "callsums, first run on the big log", first
  printf "  %-52s %8.3f s\n", "the same baseline on core 0", baseline1
  printf "  %-52s %8.3f s\n", "callsums, first run on core 0", first1
  printf "  %-52s %8.3f s\n", "callsums, stamped log, terminal (" kind ")", term
  printf "  %-52s %d / %d / %d / %d / %d KiB\n", \
    "peak: 1 thread / " threads " / 16 / 13 KB log / first run", p1, pall, p16, psmall, pfirst
  print ""
  peak = p1; if (pall > peak) peak = pall; if (p16 > peak) peak = p16
  if (psmall > peak) peak = psmall; if (pfirst > peak) peak = pfirst
  printf "  one core / wc -l on it           %6.2f x   (goal <= 2.0)   %s\n", one / wc1, verdict(one <= 2 * wc1)
  printf "  every thread / the limit         %6.2f x   (goal <= 1.5)   %s\n", all_ / limit, \
    verdict(all_ <= 1.5 * limit)
  if (all6 != "")
    printf "  every thread / the limit, 6 GB   %6.2f x   (goal <= 1.5)   %s\n", all6 / limit6, \
      verdict(all6 <= 1.5 * limit6)
  printf "  13 KB log / true                 %6.2f x   (goal <= 2.0)   %s\n", small / true_, \
    verdict(small <= 2 * true_)
  cost_all = (calls_all - nocalls_all) / all_
  cost_one = (calls_one - nocalls_one) / one
  printf "  cost of calls, every thread      %6.1f %%   (goal <= 5)     %s\n", 100 * cost_all, \
    verdict(cost_all <= 0.05)
  printf "  cost of calls, one core          %6.1f %%   (goal <= 5)     %s\n", 100 * cost_one, \
    verdict(cost_one <= 0.05)
  printf "  peak memory                      %6.2f MiB (goal < 8)      %s\n", peak / 1024, \
    verdict(peak < 8192)
  printf "  first run / its baseline         %6.2f x   (goal <= 1.0)   %s\n", first / baseline, \
    verdict(first <= baseline)
  printf "  first run / baseline, core 0     %6.2f x   (goal <= 1.2)   %s\n", first1 / baseline1, \
    verdict(first1 <= 1.2 * baseline1)
  printf "  mapped / read, every thread      %6.2f x\n", map_all / calls_all
  printf "  mapped / read, one core          %6.2f x\n", map_one / calls_one
  printf "  terminal / no terminal           %6.2f x\n", term / all_
}'
printf '%s' "$notes"
