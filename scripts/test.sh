#!/bin/sh
# Builds callsums and runs every test, warnings as errors.
#   --sanitize  under AddressSanitizer and UndefinedBehaviorSanitizer, in a
#               Debug build (BUILD_DIR, default ./build-sanitize)
#   --shuffle   then the test binary whole in one process, in a shuffled
#               order, once for each seed of SEEDS ("1 2 3"), all at once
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
ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$(nproc)"
[ $shuffle = 1 ] || exit 0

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
exit $failed
