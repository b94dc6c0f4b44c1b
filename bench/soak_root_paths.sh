#!/bin/bash
# Soaks root against a user who exchanges names on its way as fast as it
# can (renameat2 with RENAME_EXCHANGE in a loop): the RootPaths tests,
# repeated. Each repeat makes 5,000 writes of the bulletin writer through a
# folder exchanged with a link, 400 runs of the program, 1,500 follow-ups of
# a kept callers.bak exchanged with a link to a root-only file, 60
# rewrites of a linked log whose folder is exchanged with a link to root's
# folder, and 1,500 loads of a callsums.cfg exchanged with a link to a
# root-only file. None may read or change anything in the folder only root
# may enter. Needs root and the user nobody.
#
#   bench/soak_root_paths.sh            # 50 repeats: 3,000 linked rewrites
#   REPEATS=200 bench/soak_root_paths.sh
set -uo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
repeats=${REPEATS:-50}
build=${BUILD_DIR:-$top/build-bench-tests}

cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target callsums callsums_tests >/dev/null || exit 1
start=$(date +%s)
"$build/callsums_tests" --gtest_filter='RootPaths.*' --gtest_repeat="$repeats" \
  --gtest_brief=1
status=$?
echo "$repeats repeats in $(( $(date +%s) - start )) s: $(( repeats * 1500 )) follow-ups," \
  "$(( repeats * 60 )) linked rewrites, $(( repeats * 1500 )) configuration loads," \
  "$(( repeats * 400 )) program runs, exit status $status"
exit $status
