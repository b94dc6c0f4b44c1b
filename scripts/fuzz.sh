#!/bin/sh
# Builds every libFuzzer target (src/**/*_fuzz.cc) with clang and runs them
# all at once, each for FUZZ_SECONDS (default 60) from a copy of its seeds in
# fuzz/corpus/NAME/, so the seeds stay as committed. Fails when any target
# finds a crash, a sanitizer report, a leak or a hang; the input that did it
# is kept in out/fuzz/NAME/ and its log is shown.
#
#   scripts/fuzz.sh                   # 60 s each
#   FUZZ_SECONDS=600 scripts/fuzz.sh  # a longer look
set -e
top=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD_DIR:-$top/build-fuzz}
seconds=${FUZZ_SECONDS:-60}

cmake -S "$top" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCALLSUMS_FUZZ=ON -DCALLSUMS_TESTS=OFF -DCALLSUMS_WERROR=ON >/dev/null
cmake --build "$build" -j "$(nproc)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export UBSAN_OPTIONS=print_stacktrace=1

names=$(cd "$top/src" && find . -name '*_fuzz.cc' | sed 's|.*/||; s|_fuzz\.cc$||' | sort)
for name in $names; do
  mkdir -p "$work/$name" "$top/out/fuzz/$name"
  if [ -d "$top/fuzz/corpus/$name" ]; then cp -R "$top/fuzz/corpus/$name/." "$work/$name/"; fi
  dict=
  if [ -f "$top/fuzz/$name.dict" ]; then dict=-dict=$top/fuzz/$name.dict; fi
  (
    status=0
    "$build/${name}_fuzz" $dict -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$top/out/fuzz/$name/" "$work/$name" \
      >"$work/$name.log" 2>&1 || status=$?
    echo "$status" >"$work/$name.status"
  ) &
done
wait

failed=0
for name in $names; do
  status=$(cat "$work/$name.status")
  runs=$(sed -n 's/^Done \([0-9]*\) runs in \([0-9]*\) second.*/\1 runs in \2 s/p' "$work/$name.log")
  if [ "$status" = 0 ]; then
    echo "fuzz $name: ok, $runs"
  else
    echo "fuzz $name: FAILED with exit code $status; its log ends:"
    tail -n 60 "$work/$name.log"
    echo "the input is in out/fuzz/$name/"
    failed=1
  fi
done
exit $failed
