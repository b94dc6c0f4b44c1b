#!/bin/sh
# Builds callsums and runs every test, warnings as errors, then names each
# test that was skipped and why (a tool it needs is missing, say).
#   --sanitize  under AddressSanitizer and UndefinedBehaviorSanitizer, in a
#               Debug build (BUILD_DIR, default ./build-sanitize)
#   --shuffle   then the test binary whole in one process, in a shuffled
#               order, once for each seed of SEEDS ("1 2 3"), all at once
# CALLSUMS_NO_SKIPS=1, as .ci/run sets it, makes a skipped test fail the run.
set -e
top=$(cd "$(dirname "$0")/.." && pwd)
sanitize=0
shuffle=0
for option in "$@"; do
  case $option in
    --sanitize) sanitize=1 ;;
    --shuffle) shuffle=1 ;;
    *) echo "usage: $0 [--sanitize] [--shuffle]" >&2; exit 2 ;;
  esac
done
if [ $sanitize = 1 ]; then
  build=${BUILD_DIR:-$top/build-sanitize}
  cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DCALLSUMS_SANITIZE=ON -DCALLSUMS_WERROR=ON >/dev/null
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
else
  build=${BUILD_DIR:-$top/build}
  cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCALLSUMS_WERROR=ON >/dev/null
fi
cmake --build "$build" -j "$(nproc)"
junit=$build/Testing/test-results.xml
status=0
ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$(nproc)" \
  --output-junit "$junit" || status=$?
if [ $shuffle = 1 ] && [ "$status" -eq 0 ]; then
  # ctest gives each test a process of its own; here no test may lean on what
  # another left behind.
  pids=
  for seed in ${SEEDS:-1 2 3}; do
    "$build/callsums_tests" --gtest_shuffle --gtest_random_seed="$seed" \
      >"$build/shuffled-$seed.log" 2>&1 &
    pids="$pids $!:$seed"
  done
  failed=0
  for entry in $pids; do
    seed=${entry#*:}
    if wait "${entry%%:*}"; then
      echo "shuffled run, seed $seed: $(grep -E '^\[  PASSED  \]' "$build/shuffled-$seed.log")"
    else
      echo "shuffled run, seed $seed failed:" >&2
      grep -E '^\[  FAILED  \]' "$build/shuffled-$seed.log" >&2 || tail -20 "$build/shuffled-$seed.log" >&2
      failed=1
    fi
  done
  [ $failed = 0 ] || status=1
fi

# A skipped test's why: the line after GoogleTest's "Skipped", or else the
# last line of its output, or else ctest's own reason.
skipped=$(awk '
  function unescape(text) {
    gsub(/&lt;/, "<", text); gsub(/&gt;/, ">", text); gsub(/&quot;/, "\"", text)
    gsub(/&apos;/, "\047", text); gsub(/&amp;/, "\\&", text)
    return text
  }
  /<testcase / {
    name = $0; sub(/.*<testcase name="/, "", name); sub(/".*/, "", name)
    skip = $0 ~ /status="(notrun|disabled)"/
    why = ""; last = ""; reason = ""; after = 0; inside = 0
  }
  skip && /<skipped message="/ { reason = $0; sub(/.*<skipped message="/, "", reason); sub(/".*/, "", reason) }
  skip && /<system-out>/ { inside = 1; sub(/.*<system-out>/, "") }
  skip && inside {
    line = $0
    if (sub(/<\/system-out>.*/, "", line)) inside = 0
    if (after && why == "" && line ~ /[^ ]/) why = line
    if (line ~ /: Skipped$/) after = 1
    if (line ~ /[^ ]/) last = line
  }
  skip && /<\/testcase>/ {
    print "  " name ": " unescape(why != "" ? why : last != "" ? last : reason)
    skip = 0
  }
' "$junit")
if [ -n "$skipped" ]; then
  echo "Skipped tests, and why:"
  echo "$skipped"
  if [ "${CALLSUMS_NO_SKIPS:-}" = 1 ]; then
    echo "CALLSUMS_NO_SKIPS=1: a skipped test fails the run"
    [ "$status" -ne 0 ] || status=1
  fi
fi
exit "$status"
