#!/bin/bash
# The timed part of bench/run.sh. Runs every timed command once a round, for
# RUNS rounds, so that all the figures share the machine's fast and slow
# spells, and writes the best time of each as "name seconds" lines to OUT.
# Started on a terminal (inside tmux, say) it also times the run on it.
#
#   bench/rounds.sh TOP WORK BUILD RUNS OUT [BIG6]
set -euo pipefail

top=$1
work=$2
build=$3
runs=$4
out=$5
big6=${6:-}
program=$build/callsums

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
# kept NAME SECONDS: a time the command measured itself.
kept() {
  local elapsed
  elapsed=$(awk -v s="$2" 'BEGIN { printf "%d", s * 1000000 }')
  if [[ -z ${best[$1]:-} ]] || ((elapsed < best[$1])); then best[$1]=$elapsed; fi
}

# The program as the nightly batch runs it: no terminal, no input.
run_program_in() {
  (cd "$1" && setsid -w "$program" </dev/null >/dev/null 2>&1) || {
    echo "callsums failed in $1" >&2
    exit 1
  }
}
run_big() { run_program_in "$work/big"; }
run_big_one_core() {
  (cd "$work/big" && taskset -c 0 setsid -w "$program" </dev/null >/dev/null 2>&1) || exit 1
}
run_big6() { run_program_in "$work/big6"; }
run_small() { run_program_in "$work/small"; }
run_first() { run_program_in "$work/first"; }
run_true() { setsid -w true </dev/null >/dev/null 2>&1; }
# Standard error takes the transcript that a run without a terminal leaves,
# so the screen shows only what the terminal drawing drew.
run_on_terminal() { (cd "$work/big" && "$program" 2>"$work/terminal.stderr"); }
wc_one_core() { taskset -c 0 wc -l <"$work/big/callers.log" >/dev/null; }
limit() { "$build/cr_reader" "$1" "$2" >/dev/null; }
# The first run's baseline: a copy that survives a power loss, and the
# deletion of the old file, itself on disk: what a safe rewrite must do.
# copy_and_delete [PREFIX...]: PREFIX (taskset -c 0, say) runs it.
copy_and_delete() {
  "$@" sh -c 'cp "$1" "$2" && sync "$2" && rm "$2" && sync -f "$3"' sh \
    "$work/unstamped.log" "$work/copy.log" "$work"
}
run_first_one_core() {
  (cd "$work/first" && taskset -c 0 setsid -w "$program" </dev/null >/dev/null 2>&1) || exit 1
}
run_version() { setsid -w "$program" --version </dev/null >/dev/null 2>&1; }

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
thread_counts=$(printf '%s\n' 1 2 4 8 "$all" 16 | sort -nu)

for ((round = 0; round < runs; round++)); do
  timed wc_one_core wc_one_core
  timed one_core run_big_one_core
  timed all run_big
  for threads in $thread_counts; do timed "limit_$threads" limit "$work/big/callers.log" "$threads"; done
  if $on_terminal; then timed terminal run_on_terminal; fi
  timed small run_small
  timed true run_true
  # The calls by day and hour: the count alone with and without them.
  kept calls_all "$("$build/count_bench" "$work/big/callers.log" "$all" 1 1)"
  kept nocalls_all "$("$build/count_bench" "$work/big/callers.log" "$all" 0 1)"
  kept calls_one "$(taskset -c 0 "$build/count_bench" "$work/big/callers.log" 1 1 1)"
  kept nocalls_one "$(taskset -c 0 "$build/count_bench" "$work/big/callers.log" 1 0 1)"
  kept map_all "$("$build/count_bench" "$work/big/callers.log" "$all" 1 1 map)"
  kept map_one "$(taskset -c 0 "$build/count_bench" "$work/big/callers.log" 1 1 1 map)"
  if [[ -n $big6 ]]; then
    timed all6 run_big6
    for threads in $thread_counts; do timed "limit6_$threads" limit "$work/big6/callers.log" "$threads"; done
  fi
  timed version run_version
  # The first run and its baseline, with every thread and on core 0.
  no_copy
  timed baseline copy_and_delete
  fresh_first
  timed first run_first
  no_copy
  timed baseline_one copy_and_delete taskset -c 0
  fresh_first
  timed first_one run_first_one_core
done

: >"$out"
for name in "${!best[@]}"; do
  printf '%s %d.%06d\n' "$name" $((best[$name] / 1000000)) $((best[$name] % 1000000)) >>"$out"
done
