#!/bin/bash
# Soaks root's bulletin writes against a user who exchanges a folder and a
# link on the way (and a file and a link in that folder) as fast as it can:
# the RootPaths tests, repeated. Each repeat makes 5,000 writes of the
# bulletin writer and 400 runs of the program; none may reach the folder
# only root may enter. Needs root and the user nobody.
#
#   bench/soak_root_paths.sh            # 20 repeats
#   REPEATS=200 bench/soak_root_paths.sh
set -uo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
repeats=${REPEATS:-20}
build=${BUILD_DIR:-$top/build-bench-tests}

cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target callsums callsums_tests >/dev/null || exit 1
start=$(date +%s)
"$build/callsums_tests" --gtest_filter='RootPaths.*' --gtest_repeat="$repeats" \
  --gtest_brief=1
status=$?
echo "$repeats repeats in $(( $(date +%s) - start )) s, exit status $status"
exit $status
