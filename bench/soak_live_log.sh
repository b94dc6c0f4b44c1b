#!/bin/bash
# Soaks first runs on a board whose nodes write all along: four nodes (lines
# in two pieces 2 ms and 100 us apart, lines ended by a CR alone, whole and
# in pieces) append to a 9 MB log while the run rewrites it, with every CPU
# kept busy by as many spinning shells. After each run every node line must
# be whole, there once, and in the order its node wrote it. Prints the
# failed trials and "N of M first runs whole"; exits 1 on any failure.
#
#   bench/soak_live_log.sh                 # 1,000 trials, a few minutes
#   TRIALS=200 BUSY=0 bench/soak_live_log.sh
#
# The trials are those of the suite's LiveLog test, which makes a few.
set -uo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
trials=${TRIALS:-1000}
busy=${BUSY:-$(nproc)}
build=${BUILD_DIR:-$top/build-soak}

cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target callsums callsums_tests >/dev/null || exit 1

spinners=()
stop_spinners() {
  for pid in "${spinners[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${spinners[@]}"; do wait "$pid" 2>/dev/null; done
}
trap stop_spinners EXIT
for _ in $(seq 1 "$busy"); do
  (while :; do :; done) &
  spinners+=($!)
done

start=$(date +%s)
CALLSUMS_LIVE_LOG_TRIALS=$trials "$build/callsums_tests" \
  --gtest_filter=LiveLog.LinesWrittenInPiecesOrEndedByCrAloneLandWhole 2>&1 |
  grep -E '^trial [0-9]+:|first runs whole|FAILED  \]|PASSED'
code=${PIPESTATUS[0]}
echo "$busy CPUs kept busy; $(($(date +%s) - start)) s"
exit "$code"
