#!/bin/sh
# Builds callsums and runs it on a copy of the sample board, so that the
# sample stays as shipped. The copy is left in out/board for a look.
set -e
top=$(cd "$(dirname "$0")/.." && pwd)
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$top/build" -j "$(nproc)" --target callsums >/dev/null
rm -rf "$top/out/board"
mkdir -p "$top/out"
cp -R "$top/examples/board" "$top/out/board"
cd "$top/out/board"
status=0
"$top/build/callsums" || status=$?
echo "callsums exited with $status; the bulletins are in out/board"
exit $status
