#!/bin/bash
# The timed part of bench/run.sh. Runs every timed command once a round, for
# RUNS rounds, so that all the figures share the machine's fast and slow
# spells, and writes the best time of each as "name seconds" lines to OUT.
# Started on a terminal (inside tmux, say) it also times the run on it.
#
#   bench/rounds.sh TOP WORK PROGRAM RUNS OUT
set -euo pipefail

top=$1
work=$2
program=$3
runs=$4
out=$5

declare -A best

# timed NAME COMMAND...: runs COMMAND once and keeps its time if it is NAME's best.
timed() {
  local name=$1 start stop elapsed
  shift
  start=${EPOCHREALTIME/./}
  "$@"
  stop=${EPOCHREALTIME/./}
  elapsed=$((stop - start))
  if [[ -z ${best[$name]:-} ]] || ((elapsed < best[$name])); then best[$name]=$elapsed; fi
}

# The program as the nightly batch runs it: no terminal, no input.
run_program_in() {
  (cd "$1" && setsid -w "$program" </dev/null >/dev/null 2>&1) || {
    echo "callsums failed in $1" >&2
    exit 1
  }
}
run_stamped() { run_program_in "$work/stamped"; }
run_big() { run_program_in "$work/big"; }
run_big_threads() { CALLSUMS_THREADS=$1 run_program_in "$work/big"; }
run_first() { run_program_in "$work/first"; }
# Standard error takes the transcript that a run without a terminal leaves,
# so the screen shows only what the terminal drawing drew.
run_on_terminal() { (cd "$work/stamped" && "$program" 2>"$work/terminal.stderr"); }
count_lines() { wc -l <"$work/stamped/callers.log" >/dev/null; }
count_big_lines() { wc -l <"$work/big/callers.log" >/dev/null; }
awk_classify() { LC_ALL=C awk -f "$top/bench/classify.awk" "$work/stamped/callers.log" >/dev/null; }
# What a copy costs that survives a power loss, and what deleting one costs:
# the two things a safe rewrite does that a plain cp does not.
copy_log_synced() { cp "$work/unstamped.log" "$work/copy.log" && sync "$work/copy.log"; }
drop_copy() { rm "$work/copy.log"; }

# The fresh log is synced before the timed run, so that the run's own sync of
# the new log does not also wait for the copy that made the fresh one.
fresh_first() {
  cp "$work/unstamped.log" "$work/first/callers.log"
  rm -f "$work/first/callers.bak"
  sync
}
no_copy() {
  rm -f "$work/copy.log"
  sync
}

on_terminal=false
if [ -t 1 ] && [ -e /dev/tty ]; then on_terminal=true; fi
all=$(nproc)

for ((round = 0; round < runs; round++)); do
  timed wc count_lines
  timed run run_stamped
  if $on_terminal; then timed terminal run_on_terminal; fi
  timed wc_big count_big_lines
  timed run_big run_big
  for threads in 1 2 4 8 "$all"; do timed "threads_$threads" run_big_threads "$threads"; done
  no_copy
  timed cpsync copy_log_synced
  sync
  timed rm drop_copy
  sync
  fresh_first
  timed first run_first
done
# The awk loop takes seconds a run: three are enough to show its order.
for ((round = 0; round < runs && round < 3; round++)); do timed awk awk_classify; done

: >"$out"
for name in "${!best[@]}"; do
  printf '%s %d.%06d\n' "$name" $((best[$name] / 1000000)) $((best[$name] % 1000000)) >>"$out"
done
