#!/bin/sh
# Builds callsums and runs every test, then names each test that was skipped
# and why (a tool it needs is missing, say). CALLSUMS_NO_SKIPS=1, as .ci/run
# sets it, makes a skipped test fail the run.
set -e
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCALLSUMS_WERROR=ON >/dev/null
cmake --build "$build" -j "$(nproc)"
junit=$build/Testing/test-results.xml
status=0
ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$(nproc)" \
  --output-junit "$junit" || status=$?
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
